// The console of a whole `topshelf` run: one nobody drains never holds the run, and the access token
// stands in no line, whoever sent the text that carried it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/LoopbackServer.hpp"
#include "../support/Processes.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::FakeCatalogue;
using testing_support::kBin;
using testing_support::readFile;

const fs::path kDemo = fs::path(QUILLMERE_SOURCE_DIR) / "tools" / "fake-catalogue" / "demo";

// The exit status of `pid`, or none when it was still running after `limit`; it is killed then.
std::optional<int> exitWithin(pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? std::optional(WEXITSTATUS(status)) : std::optional(-1);
    }
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(20ms);
  }
}

// A pipe nobody reads during the run, with only `room` bytes of it left. It is filled through a
// description of its own, so the end the run gets stays blocking, as a parent's pipe is.
class UndrainedPipe {
 public:
  explicit UndrainedPipe(std::size_t room) {
    if (::pipe2(fds_, O_CLOEXEC) != 0) return;
    const int filler = ::open(("/proc/self/fd/" + std::to_string(fds_[1])).c_str(), O_WRONLY | O_NONBLOCK);
    const int size = ::fcntl(fds_[1], F_GETPIPE_SZ);
    if (filler < 0 || size <= 0) return;
    const std::string bytes(static_cast<std::size_t>(size) - std::min(room, static_cast<std::size_t>(size)),
                            'x');
    filled_ =
        bytes.empty() || ::write(filler, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(filler);
    ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);  // the reading end is this process's alone
  }
  ~UndrainedPipe() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  UndrainedPipe(const UndrainedPipe&) = delete;
  UndrainedPipe& operator=(const UndrainedPipe&) = delete;

  bool filled() const { return filled_; }
  int writeEnd() const { return fds_[1]; }
  // What the run wrote, after the filling.
  std::string lines() {
    std::string all;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fds_[0], buffer, sizeof buffer)) > 0;)
      all.append(buffer, static_cast<std::size_t>(n));
    return all.substr(std::min(all.find_first_not_of('x'), all.size()));
  }

 private:
  int fds_[2] = {-1, -1};
  bool filled_ = false;
};

std::string temporaryPath(const std::string& name) {
  return (fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()))).string();
}

TEST(ConsoleOfTheRun, AConsoleNobodyDrainsHoldsNeitherTheContentNorTheDeadline) {
  FakeCatalogue prompt(kDemo);
  FakeCatalogue silent(kDemo, {"--delay", "5000"});
  ASSERT_GT(prompt.port(), 0);
  ASSERT_GT(silent.port(), 0);
  const int pipeSize = [] {
    int fds[2];
    if (::pipe(fds) != 0) return 0;
    const int size = ::fcntl(fds[1], F_GETPIPE_SZ);
    ::close(fds[0]);
    ::close(fds[1]);
    return size;
  }();
  ASSERT_GT(pipeSize, 0);
  struct Room {
    std::string what;
    std::size_t bytes;
  };
  const std::vector<Room> rooms = {
      {"none", 0}, {"a little", 50}, {"some", 900}, {"enough", static_cast<std::size_t>(pipeSize)}};
  struct Catalogue {
    std::string what;
    const FakeCatalogue* server;
    std::string timeout;
    int status;
    std::string ownLine;  // what the run says when the console has room for it
  };
  const std::vector<Catalogue> catalogues = {
      {"prompt", &prompt, "20", 0, "Network: "},
      {"silent", &silent, "1", 2, "topshelf: the extension did not answer within 1 seconds\n"},
  };
  const std::string output = temporaryPath("topshelf-undrained-console");
  for (const auto& catalogue : catalogues) {
    for (const auto& room : rooms) {
      SCOPED_TRACE(catalogue.what + " catalogue, " + room.what + " room");
      UndrainedPipe console(room.bytes);
      ASSERT_TRUE(console.filled());
      fs::remove(output);
      const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
      const pid_t pid = testing_support::spawn(
          {(kBin / "topshelf").string(), "--info", "KVRCatalogueBaseURL=" + catalogue.server->baseURL(),
           "--output", output, "--timeout", catalogue.timeout},
          null, {"LANGUAGE=en", "LC_ALL=C.UTF-8"}, console.writeEnd());
      ::close(null);
      ASSERT_GT(pid, 0);
      // A run that ends is one the console let go.
      const auto status = exitWithin(pid, 40s);
      ASSERT_TRUE(status) << "still running after 40 s";
      EXPECT_EQ(*status, catalogue.status);
      if (catalogue.status == 0) {
        EXPECT_TRUE(readFile(output).starts_with(R"({"sections":[)")) << readFile(output);
      }
      if (room.bytes == static_cast<std::size_t>(pipeSize)) {
        EXPECT_NE(console.lines().find(catalogue.ownLine), std::string::npos);
      }
    }
  }
  fs::remove(output);
}

// Standard output and standard error on one pipe, as `topshelf 2>&1 | ...` has them, read only
// late: a request log line of heavy heads is given up part way, and the content that follows
// still stands on a line of its own, the last one, so that `tail -n 1 | jq .` reads it.
TEST(ConsoleOfTheRun, OnAMergedPipeTheContentIsALineOfItsOwn) {
  const std::string films = readFile(kDemo / "movie.json");
  const std::string series = readFile(kDemo / "tvshow.json");
  testing_support::LoopbackServer server;
  server.server().Get(
      "/api/media/filter/v2/newsDubbed", [&](const httplib::Request& req, httplib::Response& res) {
        for (int i = 0; i < 300; ++i) res.set_header("X-Fill-" + std::to_string(i), std::string(200, 'h'));
        res.set_content(req.get_param_value("type") == "movie" ? films : series, "application/json");
      });
  server.start();
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const pid_t pid =
      testing_support::spawn({(kBin / "topshelf").string(), "--info",
                              "KVRCatalogueBaseURL=" + server.base() + "/api", "--timeout", "20"},
                             ends[1], {"LANGUAGE=en", "LC_ALL=C.UTF-8"}, ends[1]);
  ::close(ends[1]);
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(2500ms);
  std::string all;
  char buffer[65536];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
    all.append(buffer, static_cast<std::size_t>(n));
  ::close(ends[0]);
  EXPECT_EQ(exitWithin(pid, 40s), 0);
  ASSERT_TRUE(all.ends_with("\n"));
  const std::string last = all.substr(all.rfind('\n', all.size() - 2) + 1);
  EXPECT_TRUE(last.starts_with(R"({"sections":[)")) << last.substr(0, 200);
  boost::system::error_code ec;
  const auto content = boost::json::parse(last, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(content.at("sections").as_array().size(), 2u);
  // The line before it is a response line of the request log, given up part way.
  const std::string_view before(all.data(), all.size() - last.size() - 1);
  const std::string_view cutLine = before.substr(before.rfind('\n') + 1);
  EXPECT_TRUE(cutLine.starts_with("Network: ") && cutLine.find("Response: ") != std::string::npos &&
              !cutLine.ends_with(" more bytes)"))
      << cutLine.substr(0, 200);
}

// A catalogue may echo the token it received in any text: in a genre word, which the run names
// when it has no translation for it, in one cut where the token starts, or in a key whose failure
// names it. No console line shows any of it, while the content keeps what the catalogue sent.
TEST(ConsoleOfTheRun, TheTokenStandsInNoLineWhoeverSentIt) {
  const std::string token = "Qv7rXq2Zx93Kw1pLm8";
  const fs::path dir = temporaryPath("topshelf-echoed-token");
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
    return text;
  };
  const std::string films = readFile(kDemo / "movie.json");
  const std::string series = readFile(kDemo / "tvshow.json");
  struct Case {
    std::string what, films, series;
    std::vector<std::string> sections;
  };
  const std::vector<Case> cases = {
      {"a genre word and a title",
       replaced(replaced(films, "\"Drama\"", '"' + token + '"'), "The Last Summer in Šumava", token),
       series,
       {"Films", "TV Shows"}},
      {"a genre word cut where the token starts",
       replaced(films, "\"Drama\"", '"' + std::string(250, 'g') + token + std::string(100, 'h') + '"'),
       series,
       {"Films", "TV Shows"}},
      {"a key whose failure names it",
       films,
       replaced(series, "\"ratings\": {", "\"ratings\": {\"" + token + "\": {\"rating\": \"high\"}, "),
       {"Films"}},
      {"a key whose failure names it where the line is cut",
       films,
       replaced(series, "\"ratings\": {",
                "\"ratings\": {\"" + std::string(205, 'k') + token + "\": {\"rating\": \"high\"}, "),
       {"Films"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(dir / "movie.json", std::ios::trunc) << c.films;
    std::ofstream(dir / "tvshow.json", std::ios::trunc) << c.series;
    FakeCatalogue catalogue(dir);
    ASSERT_GT(catalogue.port(), 0);
    const fs::path output = dir / "content.json", console = dir / "stderr";
    const int err = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = testing_support::spawn(
        {(kBin / "topshelf").string(), "--info", "KVRCatalogueBaseURL=" + catalogue.baseURL(), "--info",
         "CFBundleKVR=" + token, "--output", output.string(), "--timeout", "20"},
        null, {"LANGUAGE=en", "LC_ALL=C.UTF-8"}, err);
    ::close(err);
    ::close(null);
    ASSERT_EQ(exitWithin(pid, 60s), 0);
    const std::string lines = readFile(console);
    EXPECT_NE(lines.find("<masked>"), std::string::npos) << lines;
    for (std::size_t at = 0; at + 4 <= token.size(); ++at)
      EXPECT_EQ(lines.find(token.substr(at, 4)), std::string::npos) << token.substr(at, 4) << " in\n"
                                                                    << lines;
    const std::string content = readFile(output);
    for (const auto& section : c.sections) EXPECT_NE(content.find('"' + section + '"'), std::string::npos);
    if (c.what.find("title") != std::string::npos) {
      EXPECT_NE(content.find(token), std::string::npos);
    }
  }
  fs::remove_all(dir);
}

}  // namespace
