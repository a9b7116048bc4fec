// Where the content goes, as `topshelf` writes it: a regular --output file is replaced only by the
// whole content where a rename changes nothing else of it, other places are written in place, a
// path to standard output reaches it, and a standard output a parent left in non-blocking mode
// still takes the whole text.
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
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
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
  std::optional<int> ignored;            // a signal the child starts with ignored, as nohup leaves SIGHUP
  std::vector<std::string> environment;  // NAME=VALUE, over what the child would have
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
  envText.insert(envText.end(), child.environment.begin(), child.environment.end());
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& given : envText)
      replaced = replaced || entry.starts_with(given.substr(0, given.find('=') + 1));
    if (!replaced) envText.push_back(entry);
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
  if (child.ignored) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(*child.ignored, &ignore, nullptr);
  }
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

// An access ACL (or a directory's default one) that gives nobody what the owner has, as the kernel
// keeps it: a version, then tag, permissions and id for each entry, in the order of their tags.
std::string userACL() {
  std::string value;
  const auto put = [&value](auto number) {
    value.append(reinterpret_cast<const char*>(&number), sizeof number);
  };
  put(std::uint32_t{2});
  const std::uint32_t none = ~0u;
  for (const auto& [tag, permissions, id] :
       std::vector<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>>{
           {0x01, 6, none}, {0x02, 6, kNobody}, {0x04, 4, none}, {0x10, 6, none}, {0x20, 4, none}}) {
    put(tag);
    put(permissions);
    put(id);
  }
  return value;
}

std::string aclOf(const fs::path& path, const char* name) {
  std::string value(256, '\0');
  const ssize_t size = ::getxattr(path.c_str(), name, value.data(), value.size());
  value.resize(size < 0 ? 0 : std::size_t(size));
  return value;
}

// Skips the test where the file system keeps no ACLs.
void setACL(const fs::path& path, const char* name) {
  const std::string value = userACL();
  if (::setxattr(path.c_str(), name, value.data(), value.size(), 0) != 0 && errno == ENOTSUP) {
    GTEST_SKIP() << "the file system of " << path << " keeps no ACLs";
  }
  ASSERT_EQ(aclOf(path, name), value);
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

  // For runs as nobody: topshelf and its bundle (whose Info.plist is its owner's alone) where nobody
  // may reach and read them, as the build may sit in a directory only root may enter.
  void reachableByNobody() {
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    fs::copy_file(kBin / "topshelf", bin / "topshelf");
    topshelf = bin / "topshelf";
    for (const auto& entry : fs::recursive_directory_iterator(bundle))
      ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(bundle.c_str(), kNobody, kNobody), 0);
  }

  static int outputFile(const fs::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }

  std::vector<std::string> command(const std::vector<std::string>& extra) const {
    std::vector<std::string> args = {topshelf.string(), "--bundle", bundle.string(), "--info",
                                     "KVRCatalogueBaseURL=" + catalogue->baseURL()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // One run to its end; standard output is `out` (taken), /dev/null when -1.
  Ran run(const std::vector<std::string>& extra, const Child& child = {}, int out = -1) {
    return runArgs(command(extra), child, out);
  }

  // The same with `script` a shell's, which ends by starting topshelf as "$@".
  Ran runShell(const std::string& script, int out) {
    std::vector<std::string> args = {"/bin/sh", "-c", script, "sh"};
    const std::vector<std::string> topshelfArgs = command({});
    args.insert(args.end(), topshelfArgs.begin(), topshelfArgs.end());
    return runArgs(args, {}, out);
  }

  Ran runArgs(const std::vector<std::string>& args, const Child& child, int out) {
    if (out == -1) out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) return {};
    const pid_t pid = start(args, child, out, err[1]);
    ::close(err[1]);
    ::close(out);
    return finish(pid, err[0]);
  }

  fs::path dir, bundle, topshelf = kBin / "topshelf";
  std::optional<FakeCatalogue> catalogue;
  std::string whole;
};

// A regular file --output names holds the earlier content or the whole new one, never a cut of it,
// and the replacing leaves nothing of its own in the directory; a link stays a link, and the file
// it leads to is written in place.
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
      // As a write in place leaves it: the kernel clears the setgid bit of a group-executable file
      // that a user without CAP_FSETID writes.
      {"a setgid one too",
       "content.json",
       earlierFile(02750),
       {},
       0,
       whole,
       static_cast<mode_t>(::geteuid() == 0 ? 02750 : 0750)},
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
      // The file behind a link is written in place, as far as it goes.
      {"a link past the file-size limit",
       "link.json",
       [&](const fs::path& place) {
         earlierFile(0640)(place);
         fs::create_symlink(place / "content.json", place / "link.json");
       },
       {.fileSizeLimit = 1024},
       3,
       whole.substr(0, 1024),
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

// The run's line for a file it may not write.
void expectDenied(const Ran& ran, const fs::path& file) {
  EXPECT_NE(ran.err.find("topshelf: cannot write the content to " + file.string() + ": Permission denied\n"),
            std::string::npos)
      << ran.err;
}

// The run may do to the file what an open for writing may: where the directory takes no new file
// from it, the file is written in place; a file it may not write is refused, not replaced; and a
// file is replaced only where the new one takes its owner and group, else written in place.
TEST_F(TopshelfOutput, PermissionsAreThoseOfWritingTheFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "runs topshelf as another user";
  reachableByNobody();
  const std::string earlier = "earlier content\n";
  struct Case {
    std::string what;
    std::optional<uid_t> user;
    mode_t directoryMode;
    uid_t directoryOwner;
    gid_t directoryGroup;
    uid_t fileOwner;
    gid_t fileGroup;
    mode_t fileMode;
    int status;
    std::string file;
    bool inPlace;
  };
  const std::vector<Case> cases = {
      {"a directory the user may not write", kNobody, 0755, 0, 0, kNobody, kNobody, 0644, 0, whole, true},
      {"a sticky directory and another's file", kNobody, 01777, 0, 0, 0, 0, 0666, 0, whole, true},
      {"a file the user may not write", kNobody, 0755, kNobody, kNobody, 0, 0, 0444, 3, earlier, true},
      {"another's file, replaced", std::nullopt, 0755, 0, 0, kNobody, kNobody, 0640, 0, whole, false},
      {"the user's file of another's group", kNobody, 0755, kNobody, kNobody, kNobody, 0, 0640, 0, whole,
       true},
      {"another's file the user may write", kNobody, 0755, kNobody, kNobody, 0, 0, 0666, 0, whole, true},
      {"a setgid directory of another's group, the user's file of its own", kNobody, 02775, kNobody, 0,
       kNobody, kNobody, 0644, 0, whole, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path place = dir / "place", file = place / "content.json";
    fs::remove_all(place);
    fs::create_directories(place);
    std::ofstream(file) << earlier;
    ASSERT_EQ(::chown(file.c_str(), c.fileOwner, c.fileGroup), 0);
    ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
    ASSERT_EQ(::chown(place.c_str(), c.directoryOwner, c.directoryGroup), 0);
    ASSERT_EQ(::chmod(place.c_str(), c.directoryMode), 0);
    const ino_t inode = inodeOf(file);
    const Ran ran = run({"--output", file.string()}, {.user = c.user});
    EXPECT_EQ(ran.status, c.status) << ran.err;
    if (c.status == 3) expectDenied(ran, file);
    EXPECT_EQ(readFile(file), c.file);
    EXPECT_EQ(inodeOf(file) == inode, c.inPlace);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.fileMode);
    EXPECT_EQ(status.st_uid, c.fileOwner);
    EXPECT_EQ(status.st_gid, c.fileGroup);
    EXPECT_EQ(namesIn(place), std::set<std::string>{"content.json"});
  }
}

// A rename makes the name another file, which a write never does: a file of several names, one with
// an ACL and what a symlink leads to are written in place, so they keep their inode and what it has.
TEST_F(TopshelfOutput, WhatARenameWouldChangeIsWrittenInPlace) {
  const std::string earlier = "earlier content\n";
  const fs::path place = dir / "place", file = place / "content.json", elsewhere = dir / "elsewhere.json";
  const bool protectedSymlinks = readFile("/proc/sys/fs/protected_symlinks") != "0\n";
  struct Case {
    std::string what;
    bool asRoot;  // needs root to set up
    std::function<void()> make;
    fs::path target;  // the file that holds the earlier content
    int status;
    std::function<void()> check;
  };
  const std::vector<Case> cases = {
      {"a file of two names", false, [&] { fs::create_hard_link(file, place / "other.json"); }, file, 0,
       [&] {
         EXPECT_EQ(readFile(place / "other.json"), whole);
         EXPECT_EQ(inodeOf(place / "other.json"), inodeOf(file));
       }},
      // The kernel follows a link in a sticky world-writable directory only for the link's owner or
      // the directory's, where fs.protected_symlinks is on.
      {"another's link in a sticky world-writable directory", true,
       [&] {
         fs::rename(file, elsewhere);
         fs::create_symlink(elsewhere, file);
         ASSERT_EQ(::lchown(file.c_str(), kNobody, kNobody), 0);
         fs::permissions(place, fs::perms(01777));
       },
       elsewhere, protectedSymlinks ? 3 : 0,
       [&] {
         EXPECT_TRUE(fs::is_symlink(file));
         EXPECT_EQ(readFile(elsewhere), protectedSymlinks ? earlier : whole);
       }},
      {"a file with an access ACL", false, [&] { setACL(file, "system.posix_acl_access"); }, file, 0,
       [&] { EXPECT_EQ(aclOf(file, "system.posix_acl_access"), userACL()); }},
      {"a directory whose default ACL a new file would take", false,
       [&] { setACL(place, "system.posix_acl_default"); }, file, 0,
       [&] { EXPECT_EQ(aclOf(file, "system.posix_acl_access"), ""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.asRoot && ::geteuid() != 0) continue;
    fs::remove_all(place);
    fs::remove(elsewhere);
    fs::create_directories(place);
    std::ofstream(file) << earlier;
    c.make();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::set<std::string> names = namesIn(place);
    const ino_t inode = inodeOf(c.target);
    const Ran ran = run({"--output", file.string()});
    EXPECT_EQ(ran.status, c.status) << ran.err;
    if (c.status == 3) expectDenied(ran, file);
    EXPECT_EQ(readFile(c.target), c.status == 0 ? whole : earlier);
    EXPECT_EQ(inodeOf(c.target), inode);
    c.check();
    EXPECT_EQ(namesIn(place), names);
  }
}

// A signal that ends the run while the new file is written removes that file first, and the run
// still ends by the signal, the earlier file as it was; a signal the run started with ignored is
// ignored still. The write is held at its fsync by strace.
TEST_F(TopshelfOutput, ASignalDuringTheWriteLeavesTheEarlierFile) {
  const fs::path strace = "/usr/bin/strace";
  if (!fs::exists(strace)) GTEST_SKIP() << "holds the write up with strace, which scripts/setup installs";
  const std::string earlier = "earlier content\n";
  struct Case {
    std::string what;
    int signal;
    std::optional<int> ignored;
  };
  const std::vector<Case> cases = {
      {"SIGTERM", SIGTERM, std::nullopt},
      {"SIGINT", SIGINT, std::nullopt},
      {"SIGHUP", SIGHUP, std::nullopt},
      {"SIGHUP, ignored as nohup leaves it", SIGHUP, SIGHUP},
  };
  // The tracer keeps LeakSanitizer from stopping the threads of a run that ends by itself.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string noLeakCheck =
      "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path place = dir / "place", file = place / "content.json";
    fs::remove_all(place);
    fs::create_directories(place);
    std::ofstream(file) << earlier;
    const ino_t inode = inodeOf(file);
    // -D keeps topshelf the child, so the signal and the status are its own.
    std::vector<std::string> args = {strace.string(),
                                     "-D",
                                     "-o",
                                     "/dev/null",
                                     "-e",
                                     "trace=fsync",
                                     "-e",
                                     "inject=fsync:delay_enter=3000000"};
    const std::vector<std::string> topshelfArgs = command({"--output", file.string()});
    args.insert(args.end(), topshelfArgs.begin(), topshelfArgs.end());
    int err[2];
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = start(args, {.ignored = c.ignored, .environment = {noLeakCheck}}, out, err[1]);
    ::close(err[1]);
    ::close(out);
    // The new file is whole when the write reaches its fsync.
    bool held = false;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !held && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(place, ec)) {
        held = held || (entry.path().filename().string().starts_with(".topshelf-") &&
                        fs::file_size(entry.path(), ec) == whole.size());
      }
    }
    EXPECT_TRUE(held);
    ::kill(pid, c.signal);
    const Ran ran = finish(pid, err[0]);
    if (c.ignored) {
      EXPECT_EQ(ran.status, 0) << ran.err;
      EXPECT_EQ(readFile(file), whole);
    } else {
      EXPECT_EQ(ran.signal, c.signal) << "status " << ran.status << "\n" << ran.err;
      EXPECT_EQ(readFile(file), earlier);
      EXPECT_EQ(inodeOf(file), inode);
    }
    EXPECT_EQ(namesIn(place), std::set<std::string>{"content.json"});
  }
}

// A path that names the caller's standard output (/dev/stdout, reached through any links) takes the
// content there, as the kernel opens it: a regular file anew and cut, a pipe as the same pipe. The
// run's own copy of it is no descriptor the caller has, and one the caller opened is its own.
TEST_F(TopshelfOutput, APathToStandardOutputReachesIt) {
  fs::create_symlink("/dev/stdout", dir / "stdout");
  fs::create_symlink("/proc/self/fd", dir / "fds");
  const std::string caller = (dir / "caller.json").string();
  struct Case {
    std::string what;
    std::string script;  // before topshelf is started with its output
    std::string output;
    int status;
    bool toStandardOutput;
  };
  const std::vector<Case> cases = {
      {"/dev/stdout", "", "/dev/stdout", 0, true},
      {"/dev/fd/1", "", "/dev/fd/1", 0, true},
      {"/proc/self/fd/1", "", "/proc/self/fd/1", 0, true},
      {"by the process's number", "", "/proc/$$/fd/1", 0, true},
      {"/proc/thread-self/fd/1", "", "/proc/thread-self/fd/1", 0, true},
      {"by the thread's number", "", "/proc/$$/task/$$/fd/1", 0, true},
      {"a link to /dev/stdout", "", (dir / "stdout").string(), 0, true},
      {"through a link to the descriptor directory", "", (dir / "fds" / "1").string(), 0, true},
      // The copy takes the lowest free number, 3 here.
      {"the run's own copy", "exec 3>&-;", "/dev/fd/3", 3, false},
      {"a closed standard output", "exec >&-;", "/dev/stdout", 3, false},
      {"a descriptor of the caller's", "exec 3>" + caller + ";", "/dev/fd/3", 0, false},
  };
  for (const bool pipe : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what + (pipe ? ", a pipe" : ", a file"));
      fs::remove(caller);
      const fs::path standardOutput = dir / "stdout.json";
      std::ofstream(standardOutput) << std::string(2 * whole.size(), '.');
      int ends[2] = {-1, -1};
      if (pipe) {
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      }
      std::string received;
      std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; pipe && (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
          received.append(buffer, std::size_t(n));
      });
      const int out = pipe ? ends[1] : ::open(standardOutput.c_str(), O_WRONLY | O_CLOEXEC);
      const Ran ran = runShell(c.script + " exec \"$@\" --output " + c.output, out);
      reader.join();
      if (pipe) {
        ::close(ends[0]);
      } else {
        received = readFile(standardOutput);
      }
      EXPECT_EQ(ran.status, c.status) << ran.err;
      if (c.toStandardOutput) {
        EXPECT_EQ(received, whole);
      } else {
        EXPECT_EQ(received.find(whole), std::string::npos);
      }
      EXPECT_EQ(ran.err.find(whole.substr(0, 64)), std::string::npos) << ran.err;
      if (c.status == 3) {
        EXPECT_NE(ran.err.find("topshelf: cannot write the content to " + c.output +
                               ": No such file or directory\n"),
                  std::string::npos)
            << ran.err;
      }
      if (c.script.starts_with("exec 3>" + caller)) {
        EXPECT_EQ(readFile(caller), whole);
      }
    }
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
