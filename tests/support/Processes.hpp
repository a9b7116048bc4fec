#pragma once
// The fake catalogue and `topshelf` as separate processes, as a person runs them.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;

inline const fs::path kBin = fs::path(QUILLMERE_BINARY_DIR) / "bin";

inline std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// For spawn(): the child starts with that descriptor closed.
inline constexpr int kClosed = -2;

// The child starts with SIGPIPE at its default, as a shell starts a command, whatever this process
// does with it.
inline pid_t spawn(std::vector<std::string> args, int stdoutFd, const std::vector<std::string>& extraEnv = {},
                   int stderrFd = -1) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const auto& x : extraEnv) replaced = replaced || entry.starts_with(x.substr(0, x.find('=') + 1));
    if (!replaced) envText.push_back(entry);
  }
  for (const auto& x : extraEnv) envText.push_back(x);
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (const auto& [from, to] : {std::pair{stdoutFd, STDOUT_FILENO}, std::pair{stderrFd, STDERR_FILENO}}) {
    if (from >= 0) posix_spawn_file_actions_adddup2(&actions, from, to);
    if (from == kClosed) posix_spawn_file_actions_addclose(&actions, to);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The fake catalogue as a process; it prints its port first and runs until stopped.
class FakeCatalogue {
 public:
  // Runs fake-catalogue with exactly these arguments.
  explicit FakeCatalogue(std::vector<std::string> args) {
    args.insert(args.begin(), (kBin / "fake-catalogue").string());
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = spawn(args, fds[1]);
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    if (!line.empty()) port_ = std::stoi(line);
  }
  // Serves a catalogue directory on a free loopback port.
  FakeCatalogue(const fs::path& catalogue, std::vector<std::string> options)
      : FakeCatalogue(withCatalogue(catalogue, std::move(options))) {}
  explicit FakeCatalogue(const fs::path& catalogue) : FakeCatalogue(catalogue, {}) {}
  ~FakeCatalogue() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  FakeCatalogue(const FakeCatalogue&) = delete;
  FakeCatalogue& operator=(const FakeCatalogue&) = delete;

  int port() const { return port_; }
  std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api"; }

  // The exit status once the process has ended by itself (bad options).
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

 private:
  static std::vector<std::string> withCatalogue(const fs::path& catalogue, std::vector<std::string> options) {
    std::vector<std::string> args{"--catalogue", catalogue.string(), "--port", "0"};
    args.insert(args.end(), options.begin(), options.end());
    return args;
  }

  pid_t pid_ = -1;
  int port_ = 0;
  bool exited_ = false;
};

struct TopshelfRun {
  int status = -1;
  std::string content;  // what --output received
};

// One `topshelf` run against the catalogue, in English.
inline TopshelfRun runTopshelf(const FakeCatalogue& catalogue, std::vector<std::string> extra = {}) {
  std::string pattern = (fs::temp_directory_path() / "topshelf-output-XXXXXX").string();
  int fd = mkstemp(pattern.data());
  if (fd >= 0) close(fd);
  std::vector<std::string> args{(kBin / "topshelf").string(),
                                "--info",
                                "KVRCatalogueBaseURL=" + catalogue.baseURL(),
                                "--output",
                                pattern,
                                "--timeout",
                                "20"};
  args.insert(args.end(), extra.begin(), extra.end());
  // The extension's console, the request log among it, goes to standard error; keep it out of the
  // test's own output.
  int devnull = open("/dev/null", O_WRONLY);
  pid_t pid = spawn(args, devnull, {"LANGUAGE=en", "LC_ALL=C.UTF-8"}, devnull);
  if (devnull >= 0) close(devnull);
  TopshelfRun run;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  std::ifstream in(pattern, std::ios::binary);
  run.content.assign(std::istreambuf_iterator<char>(in), {});
  fs::remove(pattern);
  return run;
}

}  // namespace testing_support
