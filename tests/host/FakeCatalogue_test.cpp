// The fake catalogue as tests and ./run use it: a process that prints its port first.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path kBinary = fs::path(QUILLMERE_BINARY_DIR) / "bin" / "fake-catalogue";
const fs::path kDemo = fs::path(QUILLMERE_SOURCE_DIR) / "tools" / "fake-catalogue" / "demo";

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class Server {
 public:
  explicit Server(std::vector<std::string> args) {
    args.insert(args.begin(), kBinary.string());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    if (!line.empty()) port_ = std::stoi(line);
  }
  ~Server() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }
  // The exit status after the process ended by itself (bad options).
  int exitStatus() {
    int status = 0;
    waitpid(pid_, &status, 0);
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int stop() {
    kill(pid_, SIGTERM);
    return exitStatus();
  }

  httplib::Result get(const std::string& type) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(10, 0);
    return client.Get("/api/media/filter/v2/newsDubbed?days=730&type=" + type + "&value=");
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  bool exited_ = false;
};

TEST(FakeCatalogue, ServesTheRecordedResponseOfTheType) {
  Server server({"--catalogue", kDemo.string(), "--port", "0"});
  ASSERT_GT(server.port(), 0);
  for (const std::string type : {"movie", "tvshow"}) {
    auto res = server.get(type);
    ASSERT_TRUE(res) << type;
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(res->body, readFile(kDemo / (type + ".json")));
  }
  // Types without a recording, and ones that would reach outside the directory.
  for (const std::string type : {"season", "..%2Fmovie", "%2A", ""}) {
    auto res = server.get(type);
    ASSERT_TRUE(res) << type;
    EXPECT_EQ(res->status, 404) << type;
  }
  EXPECT_EQ(server.stop(), 0);
}

TEST(FakeCatalogue, FailsOnPurposePerType) {
  Server server({"--catalogue", kDemo.string(), "--status", "503", "--status", "tvshow=403", "--drop", "episode",
                 "--delay", "movie=300"});
  ASSERT_GT(server.port(), 0);

  auto start = std::chrono::steady_clock::now();
  auto movie = server.get("movie");
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(movie);
  EXPECT_EQ(movie->status, 503);
  EXPECT_GE(waited, std::chrono::milliseconds(300));

  auto tvshow = server.get("tvshow");
  ASSERT_TRUE(tvshow);
  EXPECT_EQ(tvshow->status, 403);

  auto episode = server.get("episode");
  EXPECT_FALSE(episode);  // the connection closed without an answer
}

TEST(FakeCatalogue, DropWithoutTypeDropsEverything) {
  Server server({"--catalogue", kDemo.string(), "--drop"});
  ASSERT_GT(server.port(), 0);
  EXPECT_FALSE(server.get("movie"));
  EXPECT_FALSE(server.get("tvshow"));
}

TEST(FakeCatalogue, BadOptionsExitSixtyFour) {
  const std::vector<std::vector<std::string>> cases = {
      {"--status", "abc"},    {"--status", "movie=99"},        {"--delay", "movie=-1"},
      {"--drop", "../x"},     {"--catalogue", "/no/such/dir"}, {"--port", "70000"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    Server server(args);
    EXPECT_EQ(server.port(), 0);
    EXPECT_EQ(server.exitStatus(), 64);
  }
}

}  // namespace
