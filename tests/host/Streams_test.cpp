// `topshelf` as a process: standard output carries the content alone, everything the extension
// prints goes to standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../support/Processes.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::FakeCatalogue;
using testing_support::kBin;

using testing_support::readFile;

struct Streams {
  int status = -1;  // -1 when a signal ended the run
  std::string out, err;
};

// The lines topshelf itself wrote among the extension's console.
std::vector<std::string> ownLines(const std::string& err) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("topshelf: ")) lines.push_back(line);
  return lines;
}

// A pipe whose reading end is closed already, as after `| head -n1` has read its line.
struct ClosedPipe {
  int fds[2] = {-1, -1};
  ClosedPipe() {
    if (::pipe2(fds, O_CLOEXEC) == 0) ::close(fds[0]);
  }
  ~ClosedPipe() { ::close(fds[1]); }
  ClosedPipe(const ClosedPipe&) = delete;
  ClosedPipe& operator=(const ClosedPipe&) = delete;
  int writeEnd() const { return fds[1]; }
};

class TopshelfStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("topshelf-streams-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The built bundle, with an English table that has no "TvShows", so the run prints a
    // missing-translation line besides the request log.
    bundle = dir / "Quillmere.appex";
    fs::copy(kBin / "Quillmere.appex", bundle, fs::copy_options::recursive);
    std::ofstream(bundle / "iKVRCore_iKVRCore.bundle" / "en.lproj" / "Localizable.strings", std::ios::trunc)
        << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
        << "<key>Movies</key><string>Films</string></dict></plist>";
  }
  void TearDown() override { fs::remove_all(dir); }

  // Standard output and standard error are files read back afterwards, unless `outFd` or `errFd`
  // gives a descriptor (or testing_support::kClosed) instead.
  Streams run(std::vector<std::string> args, int outFd = -1, int errFd = -1) {
    args.insert(args.begin(), {(kBin / "topshelf").string(), "--bundle", bundle.string()});
    const fs::path outPath = dir / "stdout", errPath = dir / "stderr";
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = testing_support::spawn(args, outFd == -1 ? out : outFd,
                                             {"LANGUAGE=en", "LC_ALL=C.UTF-8"}, errFd == -1 ? err : errFd);
    ::close(out);
    ::close(err);
    Streams s;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) s.status = WEXITSTATUS(status);
    s.out = readFile(outPath);
    s.err = readFile(errPath);
    return s;
  }

  fs::path dir, bundle;
};

TEST_F(TopshelfStreams, ContentAloneOnStandardOutputConsoleOnStandardError) {
  FakeCatalogue catalogue(fs::path(QUILLMERE_SOURCE_DIR) / "tools" / "fake-catalogue" / "demo");
  ASSERT_GT(catalogue.port(), 0);
  const std::vector<std::string> common = {"--info", "KVRCatalogueBaseURL=" + catalogue.baseURL()};
  const fs::path file = dir / "content.json";
  struct Case {
    std::string name;
    std::vector<std::string> extra;
    bool toFile;
  };
  const std::vector<Case> cases = {
      {"standard output", {}, false},
      {"dash", {"--output", "-"}, false},
      {"file", {"--output", file.string()}, true},
  };
  std::vector<std::string> contents;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = common;
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Streams s = run(args);
    ASSERT_EQ(s.status, 0) << s.err;

    const std::string content = c.toFile ? readFile(file) : s.out;
    if (c.toFile) {
      EXPECT_EQ(s.out, "");
    }
    // One line of JSON and nothing else.
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 1) << content;
    EXPECT_TRUE(content.ends_with("}\n")) << content;
    boost::system::error_code ec;
    const boost::json::value json = boost::json::parse(content, ec);
    ASSERT_FALSE(ec) << ec.message() << "\n" << content;
    std::vector<std::string> titles;
    for (const auto& section : json.at("sections").as_array())
      titles.emplace_back(section.at("title").as_string());
    EXPECT_EQ(titles, (std::vector<std::string>{"Films", "TvShows"}));
    contents.push_back(content);

    std::vector<std::string> lines;
    std::istringstream err(s.err);
    for (std::string line; std::getline(err, line);) lines.push_back(line);
    const std::string request = "Request: " + catalogue.baseURL() + "/media/filter/v2/newsDubbed?";
    for (const std::string type : {"movie", "tvshow"}) {
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                              [&](const std::string& line) {
                                return line.starts_with("Network: ") &&
                                       line.find(request) != std::string::npos &&
                                       line.ends_with("&type=" + type + "&value=");
                              }))
          << type << "\n"
          << s.err;
    }
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(), R"(WARRNING: Missed localization: "tvShows"="TvShows";)"), 1)
        << s.err;
  }
  EXPECT_EQ(contents[0], contents[1]);
  EXPECT_EQ(contents[0], contents[2]);
}

// Help is what was asked for, so it goes to standard output; a bad option is an error.
TEST_F(TopshelfStreams, HelpOnStandardOutputOptionErrorsOnStandardError) {
  Streams s = run({"--help"});
  EXPECT_EQ(s.status, 0);
  EXPECT_TRUE(s.out.starts_with("Runs a Top Shelf extension bundle")) << s.out;
  EXPECT_NE(s.out.find("--output"), std::string::npos) << s.out;
  EXPECT_EQ(s.err, "");

  s = run({"--nope"});
  EXPECT_EQ(s.status, 64);
  EXPECT_EQ(s.out, "");
  EXPECT_NE(s.err.find("--nope"), std::string::npos) << s.err;
}

// The help is the one text of its run as the content is of its own: a help that does not arrive is
// said in one line with the reason, and is no success.
TEST_F(TopshelfStreams, HelpThatCannotBeWrittenIsExitThreeWithTheReason) {
  const ClosedPipe pipe;
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  const std::vector<std::pair<int, std::string>> cases = {
      {full, "No space left on device"},
      {testing_support::kClosed, "Bad file descriptor"},
      {pipe.writeEnd(), "Broken pipe"},
  };
  for (const auto& [fd, reason] : cases) {
    SCOPED_TRACE(reason);
    const Streams s = run({"--help"}, fd);
    EXPECT_EQ(s.status, 3);
    EXPECT_EQ(s.err, "topshelf: cannot write the help to standard output: " + reason + "\n");
  }
  ::close(full);
}

// What a descriptor of a running process is, as /proc shows it; empty when it has none.
std::string descriptorTarget(pid_t pid, const std::string& fd) {
  std::error_code ec;
  const auto target = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "fd" / fd, ec);
  return ec ? std::string() : target.string();
}

bool hasSocket(pid_t pid) {
  std::error_code ec;
  for (fs::directory_iterator it(fs::path("/proc") / std::to_string(pid) / "fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    if (descriptorTarget(pid, it->path().filename().string()).starts_with("socket:")) return true;
  }
  return false;
}

// A standard descriptor that comes closed is /dev/null for the whole run, so the HTTP client's
// sockets and the files the run opens never take its place, and nothing meant for it lands in them.
TEST_F(TopshelfStreams, AClosedStandardDescriptorIsTakenByDevNull) {
  FakeCatalogue catalogue(fs::path(QUILLMERE_SOURCE_DIR) / "tools" / "fake-catalogue" / "demo",
                          {"--delay", "1500"});
  ASSERT_GT(catalogue.port(), 0);
  const fs::path file = dir / "content.json";
  const std::vector<std::pair<std::string, std::string>> cases = {{"2>&-", "2"}, {"<&-", "0"}};
  for (const auto& [redirection, fd] : cases) {
    SCOPED_TRACE(redirection);
    fs::remove(file);
    // The shell closes it as a command line does, and becomes topshelf.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = testing_support::spawn(
        {"/bin/sh", "-c", "exec \"$0\" \"$@\" " + redirection, (kBin / "topshelf").string(), "--bundle",
         bundle.string(), "--info", "KVRCatalogueBaseURL=" + catalogue.baseURL(), "--output", file.string()},
        null, {"LANGUAGE=en", "LC_ALL=C.UTF-8"}, null);
    ::close(null);
    ASSERT_GT(pid, 0);
    // Looked at while the client has a socket open: the page is held back for a while.
    std::string target = "(no socket seen)";
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
      if (hasSocket(pid)) {
        target = descriptorTarget(pid, fd);
        break;
      }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(target, "/dev/null");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(readFile(file).ends_with("}\n")) << readFile(file);
  }
}

// The log is the extension's console and nothing the run depends on: once it cannot be written, it is
// dropped, and the content still goes where --output says.
TEST_F(TopshelfStreams, ALogThatCannotBeWrittenIsDropped) {
  FakeCatalogue catalogue(fs::path(QUILLMERE_SOURCE_DIR) / "tools" / "fake-catalogue" / "demo");
  ASSERT_GT(catalogue.port(), 0);
  const fs::path file = dir / "content.json";
  const std::vector<std::string> args = {"--info", "KVRCatalogueBaseURL=" + catalogue.baseURL(), "--output",
                                         file.string()};
  Streams s = run(args);
  ASSERT_EQ(s.status, 0) << s.err;
  const std::string expected = readFile(file);
  ASSERT_TRUE(expected.ends_with("}\n")) << expected;

  const ClosedPipe pipe;
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  const std::vector<std::pair<std::string, int>> logs = {
      {"a pipe nobody reads", pipe.writeEnd()},
      {"a full device", full},
      {"closed", testing_support::kClosed},
  };
  for (const auto& [what, fd] : logs) {
    SCOPED_TRACE(what);
    fs::remove(file);
    s = run(args, -1, fd);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.out, "");
    EXPECT_EQ(readFile(file), expected);
  }
  ::close(full);
}

// Content that does not arrive is a failure of its own, said in one line with the place and the
// reason; a closed standard output ends the run as it ends any filter, but never as a success.
TEST_F(TopshelfStreams, ContentThatCannotBeWrittenIsExitThreeWithTheReason) {
  FakeCatalogue catalogue(fs::path(QUILLMERE_SOURCE_DIR) / "tools" / "fake-catalogue" / "demo");
  ASSERT_GT(catalogue.port(), 0);
  const ClosedPipe pipe;
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  const fs::path directory = dir / "a-directory";
  fs::create_directories(directory);
  struct Case {
    std::string what;
    std::vector<std::string> extra;
    int outFd;
    std::string message;
  };
  const std::string standardOutput = "topshelf: cannot write the content to standard output: ";
  const std::vector<Case> cases = {
      {"standard output full", {}, full, standardOutput + "No space left on device"},
      {"standard output closed", {}, testing_support::kClosed, standardOutput + "Bad file descriptor"},
      {"standard output a pipe nobody reads", {}, pipe.writeEnd(), standardOutput + "Broken pipe"},
      {"--output full",
       {"--output", "/dev/full"},
       -1,
       "topshelf: cannot write the content to /dev/full: No space left on device"},
      {"--output a directory",
       {"--output", directory.string()},
       -1,
       "topshelf: cannot write the content to " + directory.string() + ": Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"--info", "KVRCatalogueBaseURL=" + catalogue.baseURL()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Streams s = run(args, c.outFd);
    EXPECT_EQ(s.status, 3);
    EXPECT_EQ(ownLines(s.err), std::vector<std::string>{c.message}) << s.err;
  }
  ::close(full);
}

}  // namespace
