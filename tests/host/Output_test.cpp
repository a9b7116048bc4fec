// Where the content goes, as `topshelf` writes it: a regular --output file is replaced only by the
// whole content, other places are written in place, and a standard output a parent left in
// non-blocking mode still takes the whole text.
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

constexpr uid_t kNobody = 65534;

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

std::set<std::string> namesIn(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
  return names;
}

mode_t modeOf(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

ino_t inodeOf(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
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
// replacing leaves nothing of its own in the directory.
TEST_F(TopshelfOutput, AFileIsReplacedOnlyByTheWholeContent) {
  const std::string earlier = "earlier content\n";
  struct Case {
    std::string what;
    std::string output;  // in the case's own directory
    std::function<void(const fs::path&)> make;
    Child child;
    int status;
    std::string file;  // what the file at `content.json` holds afterwards
    mode_t mode;
  };
  const auto earlierFile = [&](mode_t mode) {
    return [&earlier, mode](const fs::path& place) {
      std::ofstream(place / "content.json") << earlier;
      fs::permissions(place / "content.json", fs::perms(mode));
    };
  };
  const std::vector<Case> cases = {
      {"past the file-size limit",
       "content.json",
       earlierFile(0640),
       {.fileSizeLimit = 1024},
       3,
       earlier,
       0640},
      {"an earlier file keeps its permission bits, whatever the umask",
       "content.json",
       earlierFile(0664),
       {.umask = 077},
       0,
       whole,
       0664},
      {"a setgid one too", "content.json", earlierFile(02750), {}, 0, whole, 02750},
      {"a new file, as the umask makes it",
       "content.json",
       [](const fs::path&) {},
       {.umask = 027},
       0,
       whole,
       0640},
      {"a link to the file stays a link",
       "link.json",
       [&](const fs::path& place) {
         earlierFile(0600)(place);
         fs::create_symlink("content.json", place / "link.json");
       },
       {},
       0,
       whole,
       0600},
      {"a link to no file yet makes it",
       "link.json",
       [](const fs::path& place) { fs::create_symlink("content.json", place / "link.json"); },
       {.umask = 022},
       0,
       whole,
       0644},
      {"a link past the file-size limit",
       "link.json",
       [&](const fs::path& place) {
         earlierFile(0640)(place);
         fs::create_symlink(place / "content.json", place / "link.json");
       },
       {.fileSizeLimit = 1024},
       3,
       earlier,
       0640},
  };
  ASSERT_GT(whole.size(), 1024u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path place = dir / "place";
    fs::remove_all(place);
    fs::create_directories(place);
    c.make(place);
    const std::set<std::string> before = namesIn(place);
    const bool link = fs::is_symlink(place / c.output);
    const Ran ran = run({"--output", (place / c.output).string()}, c.child);
    EXPECT_EQ(ran.status, c.status) << "signal " << ran.signal << "\n" << ran.err;
    if (c.status == 3) {
      EXPECT_NE(ran.err.find("topshelf: cannot write the content to " + (place / c.output).string() +
                             ": File too large\n"),
                std::string::npos)
          << ran.err;
    }
    EXPECT_EQ(readFile(place / "content.json"), c.file);
    EXPECT_EQ(modeOf(place / "content.json"), c.mode);
    EXPECT_EQ(fs::is_symlink(place / c.output), link);
    std::set<std::string> after = before;
    after.insert("content.json");
    EXPECT_EQ(namesIn(place), after);
  }
}

// The target's name only ever changes by a rename of a file that is whole and closed, so no moment
// of the run, nor a run killed at any point of its writing, shows a part of the content there.
TEST_F(TopshelfOutput, TheTargetIsNeverWrittenInPlace) {
  const fs::path place = dir / "place";
  fs::create_directories(place);
  std::ofstream(place / "content.json") << "earlier content\n";
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, place.c_str(), IN_ALL_EVENTS), 0);
  const Ran ran = run({"--output", (place / "content.json").string()});
  EXPECT_EQ(ran.status, 0) << ran.err;

  std::map<std::string, std::vector<std::uint32_t>> events;  // by name, in order
  std::map<std::uint32_t, std::string> movedFrom;            // by cookie
  std::optional<std::string> renamed;                        // what became the target
  alignas(inotify_event) char buffer[64 * 1024];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* p = buffer; p < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(p);
      const std::string name = event->len > 0 ? event->name : "";
      events[name].push_back(event->mask);
      if ((event->mask & IN_MOVED_FROM) != 0) movedFrom[event->cookie] = name;
      if ((event->mask & IN_MOVED_TO) != 0 && name == "content.json") renamed = movedFrom[event->cookie];
      p += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  EXPECT_EQ(readFile(place / "content.json"), whole);
  for (const std::uint32_t mask : events["content.json"]) {
    EXPECT_EQ(mask & (IN_OPEN | IN_MODIFY | IN_CLOSE_WRITE), 0u) << std::hex << mask;
  }
  ASSERT_TRUE(renamed);
  ASSERT_FALSE(renamed->empty());
  const std::vector<std::uint32_t>& temporary = events[*renamed];
  ASSERT_GE(temporary.size(), 2u);
  // Closed after its last write, then renamed.
  EXPECT_NE(temporary[temporary.size() - 2] & IN_CLOSE_WRITE, 0u);
  EXPECT_NE(temporary.back() & IN_MOVED_FROM, 0u);
}

// What is no regular file is written as it is: a FIFO stays a FIFO and its reader gets the content.
TEST_F(TopshelfOutput, AFifoIsWrittenInPlace) {
  const fs::path fifo = dir / "content.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Open for reading before the run, so that its open never waits for a reader; the content fits in
  // the pipe.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const Ran ran = run({"--output", fifo.string()});
  std::string received;
  char buffer[4096];
  for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) received.append(buffer, std::size_t(n));
  ::close(reader);
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(received, whole);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(namesIn(dir), (std::set<std::string>{"Quillmere.appex", "content.fifo", "reference.json"}));
}

// A descriptor's link names what the descriptor is open on, which is written as it is: here the
// pipe standard error is.
TEST_F(TopshelfOutput, ADescriptorsLinkIsWrittenInPlace) {
  for (const std::string link : {"/dev/stderr", "/proc/self/fd/2"}) {
    SCOPED_TRACE(link);
    const Ran ran = run({"--output", link});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_TRUE(ran.err.ends_with(whole)) << ran.err;
  }
}

// The run may do to the file what an open for writing may: where the directory takes no new file
// from it, the file is written in place; a file it may not write is refused, not replaced; and
// what it replaces keeps its owner where the run may give it.
TEST_F(TopshelfOutput, PermissionsAreThoseOfWritingTheFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "runs topshelf as another user";
  const std::string earlier = "earlier content\n";
  for (const auto& entry : fs::recursive_directory_iterator(bundle))
    ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chown(bundle.c_str(), kNobody, kNobody), 0);
  struct Case {
    std::string what;
    std::optional<uid_t> user;
    mode_t directoryMode;
    uid_t directoryOwner, fileOwner;
    mode_t fileMode;
    int status;
    std::string file;
    bool inPlace;
  };
  const std::vector<Case> cases = {
      {"a directory the user may not write", kNobody, 0755, 0, kNobody, 0644, 0, whole, true},
      {"a sticky directory and another's file", kNobody, 01777, 0, 0, 0666, 0, whole, true},
      {"a file the user may not write", kNobody, 0755, kNobody, 0, 0444, 3, earlier, true},
      {"another's file, replaced", std::nullopt, 0755, 0, kNobody, 0640, 0, whole, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path place = dir / "place", file = place / "content.json";
    fs::remove_all(place);
    fs::create_directories(place);
    std::ofstream(file) << earlier;
    ASSERT_EQ(::chown(file.c_str(), c.fileOwner, c.fileOwner), 0);
    ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
    ASSERT_EQ(::chown(place.c_str(), c.directoryOwner, c.directoryOwner), 0);
    ASSERT_EQ(::chmod(place.c_str(), c.directoryMode), 0);
    const ino_t inode = inodeOf(file);
    const Ran ran = run({"--output", file.string()}, {.user = c.user});
    EXPECT_EQ(ran.status, c.status) << ran.err;
    if (c.status == 3) {
      EXPECT_NE(
          ran.err.find("topshelf: cannot write the content to " + file.string() + ": Permission denied\n"),
          std::string::npos)
          << ran.err;
    }
    EXPECT_EQ(readFile(file), c.file);
    EXPECT_EQ(inodeOf(file) == inode, c.inPlace);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.fileMode);
    EXPECT_EQ(status.st_uid, c.fileOwner);
    EXPECT_EQ(status.st_gid, c.fileOwner);
    EXPECT_EQ(namesIn(place), std::set<std::string>{"content.json"});
  }
}

// A name that cannot be renamed over, as a file mounted on it, is written in place.
TEST_F(TopshelfOutput, AFileMountedOnTheNameIsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounts a file in a mount namespace of its own";
  const fs::path place = dir / "place", mounted = place / "mounted.json", file = place / "content.json";
  fs::create_directories(place);
  std::ofstream(mounted) << "mounted\n";
  std::ofstream(file) << "under the mount\n";
  const Ran ran = run({"--output", file.string()}, {.bind = std::pair{mounted.string(), file.string()}});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(readFile(mounted), whole);
  EXPECT_EQ(readFile(file), "under the mount\n");
  EXPECT_EQ(namesIn(place), (std::set<std::string>{"content.json", "mounted.json"}));
}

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
