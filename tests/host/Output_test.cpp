// Where the content goes, as `topshelf` writes it: a standard output a parent left in non-blocking
// mode still takes the whole text.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/Processes.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::FakeCatalogue;
using testing_support::kBin;
using testing_support::readFile;

// What the child is made before it becomes topshelf.
struct Child {
  std::optional<rlim_t> fileSizeLimit;
  std::optional<mode_t> umask;
  std::optional<uid_t> user;  // with the group of the same number
  // A file mounted on another's name, in a mount namespace of the child's own.
  std::optional<std::pair<std::string, std::string>> bind;
};

struct Ran {
  int status = -1;  // -1 when a signal ended the run
  int signal = 0;
  std::string err;
};

// Starts `args` with standard output `out` and standard error the write end of `err`.
pid_t start(const std::vector<std::string>& args, const Child& child, int out, int err) {
  std::vector<std::string> text = args;
  std::vector<char*> argv;
  for (auto& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText = {"LANGUAGE=en", "LC_ALL=C.UTF-8"};
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (!entry.starts_with("LANGUAGE=") && !entry.starts_with("LC_ALL=")) envText.push_back(entry);
  }
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // Only calls a forked child may make from here on.
  ::dup2(out, STDOUT_FILENO);
  ::dup2(err, STDERR_FILENO);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &defaults, nullptr);
  if (child.fileSizeLimit) {
    const rlimit limit{*child.fileSizeLimit, *child.fileSizeLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
  }
  if (child.umask) ::umask(*child.umask);
  if (child.bind &&
      (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
       ::mount(child.bind->first.c_str(), child.bind->second.c_str(), nullptr, MS_BIND, nullptr) != 0)) {
    ::_exit(125);
  }
  if (child.user &&
      (::setgroups(0, nullptr) != 0 || ::setgid(*child.user) != 0 || ::setuid(*child.user) != 0)) {
    ::_exit(125);
  }
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

// Reads standard error to its end and waits for the child, unless it was waited for already.
Ran finish(pid_t pid, int errRead, std::optional<int> ended = std::nullopt) {
  Ran ran;
  char buffer[4096];
  for (ssize_t n; (n = ::read(errRead, buffer, sizeof buffer)) > 0;) ran.err.append(buffer, std::size_t(n));
  ::close(errRead);
  int status = 0;
  if (ended) {
    status = *ended;
  } else if (::waitpid(pid, &status, 0) != pid) {
    return ran;
  }
  if (WIFEXITED(status)) ran.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ran.signal = WTERMSIG(status);
  return ran;
}

class TopshelfOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("topshelf-output-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms(0755));
    bundle = dir / "Quillmere.appex";
    fs::copy(kBin / "Quillmere.appex", bundle, fs::copy_options::recursive);
    catalogue.emplace(fs::path(QUILLMERE_SOURCE_DIR) / "tools" / "fake-catalogue" / "demo");
    ASSERT_GT(catalogue->port(), 0);
    // The content as standard output takes it, to compare with what lands in a file.
    const Ran ran = run({}, {}, outputFile(dir / "reference.json"));
    ASSERT_EQ(ran.status, 0) << ran.err;
    whole = readFile(dir / "reference.json");
    ASSERT_TRUE(whole.ends_with("}\n")) << whole;
  }
  void TearDown() override { fs::remove_all(dir); }

  static int outputFile(const fs::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }

  std::vector<std::string> command(const std::vector<std::string>& extra) const {
    std::vector<std::string> args = {(kBin / "topshelf").string(), "--bundle", bundle.string(), "--info",
                                     "KVRCatalogueBaseURL=" + catalogue->baseURL()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // One run to its end; standard output is `out` (taken), /dev/null when -1.
  Ran run(const std::vector<std::string>& extra, const Child& child = {}, int out = -1) {
    if (out == -1) out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) return {};
    const pid_t pid = start(command(extra), child, out, err[1]);
    ::close(err[1]);
    ::close(out);
    return finish(pid, err[0]);
  }

  fs::path dir, bundle;
  std::optional<FakeCatalogue> catalogue;
  std::string whole;
};

// What --output names holds the earlier content or the whole new one, never a cut of it, and the
// The target's name only ever changes by a rename of a file that is whole and closed, so no moment
// A descriptor's link names what the descriptor is open on, which is written as it is: here the
// The run may do to the file what an open for writing may: where the directory takes no new file
// from it, the file is written in place; a file it may not write is refused, not replaced; and
// A standard output in non-blocking mode, as a parent may leave a pipe, whose reader comes late: the
// writer waits for it rather than give up, and leaves the descriptor's flags as they were.
TEST_F(TopshelfOutput, ANonBlockingStandardOutputTakesTheWholeText) {
  struct Case {
    std::string what;
    std::vector<std::string> extra;
    std::function<bool(const std::string&)> whole;
  };
  const std::vector<Case> cases = {
      {"the content", {}, [&](const std::string& text) { return text == whole; }},
      {"the help",
       {"--help"},
       [](const std::string& text) {
         return text.starts_with("Runs a Top Shelf extension bundle") && text.ends_with("\n");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int out[2], err[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(out[1], F_SETFL, ::fcntl(out[1], F_GETFL) | O_NONBLOCK), 0);
    // Full before the run starts, so that its first write finds no room.
    std::string filler;
    for (const std::string block(4096, '.'); ::write(out[1], block.data(), block.size()) > 0;)
      filler += block;
    while (::write(out[1], ".", 1) == 1) filler += '.';
    const pid_t pid = start(command(c.extra), {}, out[1], err[1]);
    ::close(err[1]);
    // The reader comes a second after the run has had its answer.
    std::optional<int> ended;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
         !ended && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (int status = 0; ::waitpid(pid, &status, WNOHANG) == pid) ended = status;
    }
    std::string received;
    std::thread reader([&] {
      char buffer[4096];
      for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        received.append(buffer, std::size_t(n));
    });
    const Ran ran = finish(pid, err[0], ended);
    const int flags = ::fcntl(out[1], F_GETFL);
    ::close(out[1]);
    reader.join();
    ::close(out[0]);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(received.substr(0, filler.size()), filler);
    EXPECT_TRUE(c.whole(received.substr(std::min(filler.size(), received.size()))))
        << received.size() - filler.size() << " bytes after the filler";
    EXPECT_NE(flags & O_NONBLOCK, 0);
  }
}

}  // namespace
