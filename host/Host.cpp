#include "host/Host.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/Bundle.hpp"
#include "foundation/Console.hpp"
#include "foundation/DispatchQueue.hpp"
#include "http/Client.hpp"
#include "tvservices/ContentJSON.hpp"
#include "tvservices/PrincipalClass.hpp"
#include "tvservices/TVServices.hpp"

namespace topshelf {

namespace {

using Clock = std::chrono::steady_clock;

// What the completion handler received, and what the run made of it. The handler may be called
// from any thread, and only its first answer counts. The answer counts when it came by the deadline
// and the run took it before the watchdog gave up on it; once taken it is written whole, once given
// up nothing is written.
struct Answer {
  enum class Outcome { open, taken, none };

  std::mutex mutex;
  std::condition_variable settled;
  bool called = false;
  Clock::time_point arrival;
  // An answer given before the load operation returns needs no wait, so --timeout 0 takes it too.
  bool loading = false;
  bool givenDuringLoad = false;
  std::shared_ptr<TVServices::TVTopShelfContent> content;
  Outcome outcome = Outcome::open;
};

// The main queue looks at the deadline only between tasks, so a task that runs on (a costly decode)
// would hold the run past it. This thread ends the wait at `fireAt` if the run has not settled by
// then: the main thread may be stuck, so it does not wait for it.
class Watchdog {
 public:
  Watchdog(Answer& answer, Clock::time_point fireAt, std::function<void()> fire)
      : answer_(answer), thread_([this, fireAt, fire = std::move(fire)] {
          {
            std::unique_lock lock(answer_.mutex);
            answer_.settled.wait_until(
                lock, fireAt, [this] { return disarmed_ || answer_.outcome != Answer::Outcome::open; });
            if (disarmed_ || answer_.outcome != Answer::Outcome::open) return;
            answer_.outcome = Answer::Outcome::none;
          }
          // Decided: the main thread takes no answer now, whenever it is back. The line is said
          // outside the lock, which a main thread that comes back must be able to take.
          fire();
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(answer_.mutex);
      disarmed_ = true;
    }
    answer_.settled.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  Answer& answer_;
  bool disarmed_ = false;  // under answer_.mutex
  std::thread thread_;
};

// How long past the deadline the watchdog leaves the main thread to take an answer that came in
// time, so that it never races a main thread that is merely a moment late.
constexpr std::chrono::milliseconds kWatchdogGrace{500};

// Puts the previous main bundle back when the run ends, so runs in one process stay apart.
struct MainBundleScope {
  std::shared_ptr<Foundation::Bundle> previous = Foundation::Bundle::main();
  ~MainBundleScope() { Foundation::Bundle::setMain(previous); }
};

std::optional<std::string> principalClassName(const Foundation::Bundle& bundle) {
  const Foundation::PropertyList* extension = bundle.infoValue("NSExtension");
  if (extension == nullptr || extension->dictionary() == nullptr) return std::nullopt;
  auto it = extension->dictionary()->find("NSExtensionPrincipalClass");
  if (it == extension->dictionary()->end() || it->second.text() == nullptr || it->second.text()->empty()) {
    return std::nullopt;
  }
  return *it->second.text();
}

// The Info.plist key of the access token.
constexpr std::string_view kTokenKey = "CFBundleKVR";

// Secrets the run knows before the extension's configuration does, masked in every console line
// until the run ends, so that runs in one process stay apart.
class RunSecrets {
 public:
  RunSecrets() = default;
  RunSecrets(const RunSecrets&) = delete;
  RunSecrets& operator=(const RunSecrets&) = delete;
  ~RunSecrets() {
    for (const auto& secret : added_) Foundation::removeConsoleSecret(secret);
  }
  void add(std::string secret) {
    if (secret.empty()) return;
    Foundation::addConsoleSecret(secret);
    added_.push_back(std::move(secret));
  }

 private:
  std::vector<std::string> added_;
};

// A token given on the command line is a secret from the first line on, wherever it stands: after
// a mistake, or where CLI11 would take it as one more --info value. A look-alike is masked too.
void addTokenArguments(int argc, const char* const* argv, RunSecrets& secrets) {
  const std::string assignment = std::string(kTokenKey) + "=";
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument.starts_with("--info=")) argument.remove_prefix(std::string_view("--info=").size());
    if (argument.starts_with(assignment)) secrets.add(std::string(argument.substr(assignment.size())));
  }
}

constexpr int kLongestTimeoutSeconds = 86400;

// Where the one text of a run goes: it takes the text piece by piece and is closed after it, each
// step giving 0 or the errno that kept the text from arriving.
struct Destination {
  std::function<int(std::string_view)> write;
  std::function<int()> close;
  // The descriptor it writes to, which a path may name too (/dev/stdout); none for a stream.
  std::optional<int> fd;
};

// Text from outside in one of topshelf's lines (an argument, a path, a class name a bundle names):
// quoted as every console line quotes it, so it can neither make the line long nor reach the
// terminal raw.
struct Quoted {
  std::string_view text;
};

void addPart(Foundation::ConsoleLine& line, const Quoted& outside) {
  line.quote(outside.text);
}

template <typename Own>
void addPart(Foundation::ConsoleLine& line, const Own& own) {
  line.format("{}", own);
}

// One line of topshelf's own, written in one piece; a stream that failed before (a log nobody reads
// any more) does not silence it.
template <typename... Parts>
void say(std::ostream& err, const Parts&... parts) {
  Foundation::ConsoleLine line;
  line.append("topshelf: ");
  (addPart(line, parts), ...);
  Foundation::printLine(err, line);
}

// Until `fd` takes bytes again. A descriptor a parent left in non-blocking mode says EAGAIN while
// its reader is behind, which is no failure; its flags are the parent's too, so they stay as they are.
int waitWritable(int fd) {
  pollfd ready{fd, POLLOUT, 0};
  while (::poll(&ready, 1, -1) < 0) {
    if (errno != EINTR) return errno;
  }
  // An error or a hang-up is said by the write that follows.
  return (ready.revents & POLLNVAL) != 0 ? EBADF : 0;
}

int writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (const int error = waitWritable(fd); error != 0) return error;
      continue;
    }
    if (written < 0) return errno;
    if (written == 0) return EIO;  // a write that takes nothing would never end
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// A disk may report a failed write only when the file is closed, so the close counts too.
Destination descriptor(int fd) {
  return {[fd](std::string_view piece) { return writeAll(fd, piece); },
          [fd] { return ::close(fd) == 0 ? 0 : errno; }, fd};
}

// Closes `to` after a write that ended with `error`; the first error counts.
int closeAfter(const Destination& to, int error) {
  const int closed = to.close();
  return error != 0 ? error : closed;
}

int writeAndClose(const Destination& to, std::string_view text) {
  return closeAfter(to, to.write(text));
}

// The content is written as it is serialised, never held whole: two full pages may make megabytes.
int writeContent(const Destination& to, const TVServices::TVTopShelfContent* content) {
  int error = 0;
  // A console line left part way on the same file (standard error on the same pipe) is ended
  // first, so the content stands on a line of its own.
  if (to.fd && *to.fd >= 0 && Foundation::closeOpenConsoleLine(*to.fd)) error = to.write("\n");
  if (error != 0) return closeAfter(to, error);
  TVServices::writeContentJSON(content,
                               [&](std::string_view piece) { return (error = to.write(piece)) == 0; });
  if (error == 0) error = to.write("\n");
  return closeAfter(to, error);
}

// A number as a descriptor's name in a proc file system: decimal, with no sign and no leading zero.
std::optional<int> descriptorNumber(const std::string& name) {
  if (name.empty() || (name.size() > 1 && name.front() == '0')) return std::nullopt;
  unsigned number = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), number);
  if (ec != std::errc() || end != name.data() + name.size() || number > INT_MAX) return std::nullopt;
  return static_cast<int>(number);
}

// Whether `directory`, a canonical path, lists this process's descriptors: <proc>/<pid>/fd or
// <proc>/<pid>/task/<tid>/fd on a proc file system, <pid> being the one <proc>/self names there.
bool ownDescriptorDirectory(const std::filesystem::path& directory) {
  struct statfs status {};
  if (directory.filename() != "fd" || ::statfs(directory.c_str(), &status) != 0 ||
      status.f_type != PROC_SUPER_MAGIC) {
    return false;
  }
  const auto isSelf = [](const std::filesystem::path& process) {
    if (!descriptorNumber(process.filename().string())) return false;
    std::error_code ec;
    return std::filesystem::canonical(process.parent_path() / "self", ec) == process && !ec;
  };
  const std::filesystem::path owner = directory.parent_path();
  if (isSelf(owner)) return true;
  return owner.parent_path().filename() == "task" && descriptorNumber(owner.filename().string()) &&
         isSelf(owner.parent_path().parent_path());
}

// One of this process's descriptors, as a path names it through a proc file system.
struct NamedDescriptor {
  std::filesystem::path directory;
  int number;
};

// The descriptor `output` names, past any symlinks (/dev/stdout, /dev/fd/1, /proc/thread-self/fd/1,
// a link to one of them); none when it names no descriptor of this process.
std::optional<NamedDescriptor> namedDescriptor(const std::string& output) {
  std::filesystem::path path = output;
  for (int links = 0; links <= 40 && path.has_filename(); ++links) {
    std::error_code ec;
    const std::filesystem::path directory =
        std::filesystem::canonical(path.has_parent_path() ? path.parent_path() : ".", ec);
    if (ec) return std::nullopt;
    const auto number = descriptorNumber(path.filename().string());
    if (number && ownDescriptorDirectory(directory)) return NamedDescriptor{directory, *number};
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return std::nullopt;
    const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (ec) return std::nullopt;
    path = directory / target;  // an absolute target stands alone
  }
  return std::nullopt;
}

// A regular file --output names, or the path where none is yet: it is replaced by a new file that
// holds the whole content, never cut in place.
struct Replaced {
  std::filesystem::path path;
  std::optional<struct stat> earlier;  // none for a new file
};

constexpr const char* kAccessACL = "system.posix_acl_access";

// An access ACL is more than a new file takes from its mode; what cannot be told counts as one.
bool hasAccessACL(ssize_t lookedUp) {
  return lookedUp >= 0 || (errno != ENODATA && errno != ENOTSUP);
}

// None when the path is written in place, as anything but a lone regular file of that very name is:
// a rename would make it another file where a write keeps it the same. So a symlink stays a link
// and the file behind it keeps its inode, the kernel's checks for following it applied; a file of
// several names keeps them all; a file with an ACL keeps it. So is what is no regular file (a FIFO,
// a device, a descriptor's link), a file the run may not write and what cannot be looked at: the
// open then says why.
std::optional<Replaced> replaceable(const std::string& output) {
  struct stat status {};
  if (::lstat(output.c_str(), &status) != 0) {
    if (errno == ENOENT) return Replaced{output, std::nullopt};
    return std::nullopt;
  }
  if (!S_ISREG(status.st_mode) || status.st_nlink != 1) return std::nullopt;
  if (::faccessat(AT_FDCWD, output.c_str(), W_OK, AT_EACCESS) != 0) return std::nullopt;
  if (hasAccessACL(::lgetxattr(output.c_str(), kAccessACL, nullptr, 0))) return std::nullopt;
  return Replaced{output, status};
}

// Hidden, as what a killed run leaves behind is no content.
std::string temporaryName() {
  static constexpr std::string_view letters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
  std::string name = ".topshelf-";
  for (int i = 0; i < 8; ++i) name += letters[pick(random)];
  return name;
}

// The new file while it is written, for a signal that ends the run then: a handler may look at
// nothing but these.
char newFile[PATH_MAX];
std::atomic<bool> newFileMade{false};
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr std::array kEndingSignals{SIGTERM, SIGINT, SIGHUP};

void removeNewFileAndEnd(int signal) {
  if (newFileMade.load()) ::unlink(newFile);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  ::sigaction(signal, &defaults, nullptr);
  // Pending until the handler returns, and then the run ends as the signal would have ended it.
  ::raise(signal);
}

// While it lives, a signal that would end the run removes the new file first; one the run ignores
// (nohup's SIGHUP) is still ignored.
class RemovedOnSignal {
 public:
  RemovedOnSignal() {
    struct sigaction removing {};
    removing.sa_handler = removeNewFileAndEnd;
    removing.sa_flags = SA_RESTART;
    sigemptyset(&removing.sa_mask);
    for (const int signal : kEndingSignals) sigaddset(&removing.sa_mask, signal);
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
      installed_[i] = ::sigaction(kEndingSignals[i], nullptr, &earlier_[i]) == 0 &&
                      earlier_[i].sa_handler == SIG_DFL &&
                      ::sigaction(kEndingSignals[i], &removing, nullptr) == 0;
    }
  }
  ~RemovedOnSignal() {
    newFileMade = false;
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
      if (installed_[i]) ::sigaction(kEndingSignals[i], &earlier_[i], nullptr);
    }
  }
  RemovedOnSignal(const RemovedOnSignal&) = delete;
  RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

  // The name the file is about to be made with; a name too long to keep is one no open takes.
  void naming(const std::string& path) {
    fits_ = path.size() < sizeof newFile;
    if (fits_) newFile[path.copy(newFile, path.size())] = '\0';
  }
  // The file is there: from now on it is this run's to remove.
  void made() { newFileMade = fits_; }
  // Renamed: it is the target now.
  void renamed() { newFileMade = false; }

 private:
  std::array<struct sigaction, kEndingSignals.size()> earlier_{};
  std::array<bool, kEndingSignals.size()> installed_{};
  bool fits_ = false;
};

// Gives the new file the earlier one's owner, group and permission bits; false where it does not
// take the owner and group, or has an ACL the earlier one lacks (from a directory's default ACL). A
// new file gets the directory's group where that is setgid, and a user may give a file only itself
// as owner and a group of its own: the earlier file is then written in place.
bool madeLike(int fd, const struct stat& earlier) {
  struct stat made {};
  if (::fstat(fd, &made) != 0) return false;
  // The owner first, as a change of owner clears the set-ID bits.
  if ((made.st_uid != earlier.st_uid || made.st_gid != earlier.st_gid) &&
      ::fchown(fd, earlier.st_uid, earlier.st_gid) != 0) {
    return false;
  }
  if (::fchmod(fd, earlier.st_mode & 07777) != 0) {
    // A file system that keeps no such bits: the file has at most the earlier ones.
  }
  return !hasAccessACL(::fgetxattr(fd, kAccessACL, nullptr, 0));
}

// The content into a new file beside the target, renamed over it once it is whole and on the disk:
// the target holds the earlier content or the new one, whatever ends the run, and a signal that
// ends it removes the new file. None when the directory takes no file from this run (no write
// permission, or a sticky directory and another's file), the new file cannot be made the earlier
// one, or the name cannot be renamed over (a file mounted on it), which leaves writing in place.
std::optional<int> replaceWith(const Replaced& target, const TVServices::TVTopShelfContent* content) {
  const std::filesystem::path directory = target.path.parent_path();
  RemovedOnSignal removedOnSignal;
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = (directory / temporaryName()).string();
    removedOnSignal.naming(temporary);
    // Made as the open in place makes a new file, the umask applied, and never with more
    // permissions than the earlier one had.
    const mode_t mode = target.earlier ? target.earlier->st_mode & 0777 : 0666;
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  const auto orInPlace = [](int error) {
    return error == EACCES || error == EPERM || error == EBUSY ? std::nullopt : std::optional(error);
  };
  if (fd < 0) return orInPlace(errno);
  removedOnSignal.made();
  struct Leftover {
    const std::string& path;
    bool renamed = false;
    ~Leftover() {
      if (!renamed) ::unlink(path.c_str());
    }
  } leftover{temporary};
  if (target.earlier && !madeLike(fd, *target.earlier)) {
    ::close(fd);
    return std::nullopt;
  }
  const Destination file{[fd](std::string_view piece) { return writeAll(fd, piece); },
                         [fd] {
                           const int flushed = ::fsync(fd) == 0 ? 0 : errno;
                           const int closed = ::close(fd) == 0 ? 0 : errno;
                           return flushed != 0 ? flushed : closed;
                         }};
  if (const int error = writeContent(file, content); error != 0) return error;
  if (::rename(temporary.c_str(), target.path.c_str()) != 0) return orInPlace(errno);
  removedOnSignal.renamed();
  leftover.renamed = true;
  return 0;
}

// The content into the file --output names, once the content is known, as it is written last.
// `standardOutput` is the descriptor the caller's standard output now is, -1 when it was closed,
// none when the run has none of its own (a path names what it names then).
int writeFile(const std::string& output, const TVServices::TVTopShelfContent* content,
              std::optional<int> standardOutput) {
  std::string path = output;
  if (const auto named = standardOutput ? namedDescriptor(output) : std::nullopt) {
    if (named->number == STDOUT_FILENO) {
      // Descriptor 1 takes the console now: the caller's standard output is opened as the kernel
      // opens /dev/stdout, a regular file anew and cut, a pipe as the same pipe.
      if (*standardOutput < 0) return ENOENT;
      path = (named->directory / std::to_string(*standardOutput)).string();
    } else if (named->number == *standardOutput) {
      return ENOENT;  // the run's own copy, no descriptor the caller has
    }
  } else if (const auto target = replaceable(output)) {
    if (const auto error = replaceWith(*target, content)) return *error;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  return writeContent(descriptor(fd), content);
}

// The seconds of a --timeout text; none when it is no number (NaN is none either). A number too
// large or too small for a double comes out as an infinity or next to zero.
std::optional<double> seconds(const std::string& text) {
  std::string_view number = text;
  if (number.starts_with('+')) number.remove_prefix(1);  // from_chars takes no sign but "-"
  if (number.empty() || (number.size() < text.size() && number.starts_with('-'))) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (end != number.data() + number.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    value = std::strtod(text.c_str(), nullptr);
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  if (std::isnan(value)) return std::nullopt;
  return value;
}

// The command line as a run takes it.
struct Options {
  std::string bundle = defaultBundle().string();
  std::vector<std::pair<std::string, std::string>> overrides;
  std::string output = "-";
  std::string timeoutText;
  double timeoutSeconds = 0;
};

}  // namespace

std::chrono::milliseconds defaultTimeout() {
  // The catalogue service sends a page at most twice (it resends once after a transport failure),
  // and the HTTP client ends each attempt within its transfer limit, which already covers a slow
  // connection and a full stall; the margin is for decoding and delivery on the main queue.
  constexpr int attempts = 2;
  constexpr std::chrono::seconds margin{10};
  return attempts * http::Configuration{}.transferTimeout + margin;
}

std::filesystem::path defaultBundle() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "Quillmere.appex";
  return self.parent_path() / "Quillmere.appex";
}

namespace {

// The command line into `options`; nothing when the run goes on, else the status to end it with,
// after the help or the one line that says what is wrong.
std::optional<int> parseOptions(int argc, const char* const* argv, Options& options, const Destination& out,
                                std::ostream& err) {
  CLI::App app{"Runs a Top Shelf extension bundle and writes the content it answers as JSON", "topshelf"};
  // What CLI11 does not take is said below in topshelf's words, as is a value that is missing or
  // given twice.
  app.allow_extras();
  std::ostringstream defaultSeconds;
  defaultSeconds << std::chrono::duration<double>(defaultTimeout()).count();
  options.timeoutText = defaultSeconds.str();
  std::vector<std::string> infos;
  const auto policy = CLI::MultiOptionPolicy::TakeLast;
  CLI::Option* bundle = app.add_option("--bundle", options.bundle, "The extension bundle directory")
                            ->capture_default_str()
                            ->multi_option_policy(policy);
  CLI::Option* info =
      app.add_option("--info", infos, "KEY=VALUE: overrides one key of the bundle's Info.plist (repeatable)");
  CLI::Option* output =
      app.add_option("--output", options.output, "Where to write the content; - is standard output")
          ->capture_default_str()
          ->multi_option_policy(policy);
  CLI::Option* timeout = app.add_option("--timeout", options.timeoutText,
                                        "Seconds to wait for the completion handler (0 to " +
                                            std::to_string(kLongestTimeoutSeconds) + ")")
                             ->type_name("SECONDS")
                             ->capture_default_str()
                             ->multi_option_policy(policy);
  const std::vector<CLI::Option*> all = {bundle, info, output, timeout};

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    std::ostringstream help;
    app.exit(e, help, err);
    if (const int error = writeAndClose(out, help.str()); error != 0) {
      say(err, "cannot write the help to standard output: ", std::generic_category().message(error));
      return kOutputFailed;
    }
    return kContentWritten;
  } catch (const CLI::ArgumentMismatch& e) {
    // With these options CLI11 throws it only where the command line ends before a value.
    const std::string_view last = argc > 1 ? argv[argc - 1] : "";
    for (const CLI::Option* option : all) {
      const std::string name = option->get_name();
      if (last == name || last == name + "=") {
        say(err, name, " needs a value");
        return kUsage;
      }
    }
    say(err, Quoted{e.what()});
    return kUsage;
  } catch (const CLI::ParseError& e) {
    say(err, Quoted{e.what()});
    return kUsage;
  }

  auto extras = app.remaining();
  // "--" only says that what follows is no option.
  const bool marked = !extras.empty() && extras.front() == "--";
  if (marked) extras.erase(extras.begin());
  if (!extras.empty()) {
    const std::string& first = extras.front();
    if (!marked && first.size() > 1 && first.front() == '-') {
      say(err, "unknown option ", Quoted{first});
    } else {
      say(err, "unexpected argument ", Quoted{first});
    }
    return kUsage;
  }
  for (const CLI::Option* option : all) {
    const std::string name = option->get_name();
    if (option != info && option->count() > 1) {
      say(err, name, " given more than once");
      return kUsage;
    }
    for (const auto& value : option->results()) {
      if (value.empty()) {
        say(err, name, " needs a value");
        return kUsage;
      }
    }
  }

  const auto timeoutSeconds = seconds(options.timeoutText);
  if (!timeoutSeconds) {
    say(err, "--timeout: ", Quoted{options.timeoutText}, " is not a number of seconds");
    return kUsage;
  }
  if (!(*timeoutSeconds >= 0 && *timeoutSeconds <= kLongestTimeoutSeconds)) {
    say(err, "--timeout: ", Quoted{options.timeoutText}, " is out of range (0 to ", kLongestTimeoutSeconds,
        " seconds)");
    return kUsage;
  }
  options.timeoutSeconds = *timeoutSeconds;

  // The text is not said back: a value may be a secret (the access token) with a typo in it.
  for (const auto& text : infos) {
    const auto eq = text.find('=');
    if (eq == std::string::npos) {
      say(err, "--info: an argument is not KEY=VALUE");
      return kUsage;
    }
    if (eq == 0) {
      say(err, "--info: an argument names no key (KEY=VALUE)");
      return kUsage;
    }
    options.overrides.emplace_back(text.substr(0, eq), text.substr(eq + 1));
  }
  return std::nullopt;
}

int runWith(int argc, const char* const* argv, const Destination& out, std::ostream& err,
            const DeadlineAction& atDeadline) {
  RunSecrets secrets;  // outlives every line of the run
  addTokenArguments(argc, argv, secrets);
  Options options;
  if (const auto status = parseOptions(argc, argv, options, out, err)) return *status;
  const std::string& bundlePath = options.bundle;

  auto bundle = Foundation::Bundle::open(bundlePath);
  if (!bundle) {
    say(err, "cannot open the bundle ", Quoted{bundlePath});
    return kFailed;
  }
  // The bundle's own token stays one when an --info replaces it.
  if (auto token = bundle->infoString(kTokenKey)) secrets.add(std::move(*token));
  using Fault = Foundation::Bundle::InfoPlistFault;
  switch (bundle->infoPlistFault()) {
    case Fault::none:
      break;
    case Fault::missing:
      say(err, "the bundle ", Quoted{bundlePath}, " has no Info.plist");
      return kFailed;
    case Fault::unreadable:
      say(err, "cannot read the Info.plist of ", Quoted{bundlePath}, ": ",
          std::generic_category().message(bundle->infoPlistError()));
      return kFailed;
    case Fault::notARegularFile:
      say(err, "cannot read the Info.plist of ", Quoted{bundlePath}, ": not a regular file");
      return kFailed;
    case Fault::notADictionary:
      say(err, "the Info.plist of ", Quoted{bundlePath}, " is no property list dictionary");
      return kFailed;
  }
  for (const auto& [key, value] : options.overrides)
    bundle->setInfoValue(key, Foundation::PropertyList(value));
  MainBundleScope scope;
  Foundation::Bundle::setMain(bundle);

  auto className = principalClassName(*bundle);
  if (!className) {
    say(err, Quoted{bundlePath}, " names no NSExtension/NSExtensionPrincipalClass in its Info.plist");
    return kFailed;
  }

  const auto sayNoAnswer = [&err, &options] {
    say(err, "the extension did not answer within ", options.timeoutSeconds, " seconds");
  };
  auto answer = std::make_shared<Answer>();
  // The deadline is watched from the moment the extension is asked, so that a load operation that
  // itself takes long is bounded too.
  const auto timeout =
      std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(options.timeoutSeconds * 1000)));
  const Clock::time_point deadline = Clock::now() + timeout;
  std::optional<Watchdog> watchdog;  // outlives the provider: its release may hold the run too
  watchdog.emplace(*answer, deadline + kWatchdogGrace, [&sayNoAnswer, &atDeadline] {
    if (!atDeadline) {
      sayNoAnswer();
      return;
    }
    // The line may never get out (a console nobody drains, or a task stuck writing to it holds
    // the console): the process ends a moment later all the same.
    auto said = std::make_shared<std::promise<void>>();
    std::future<void> done = said->get_future();
    std::thread([&sayNoAnswer, said] {
      sayNoAnswer();
      said->set_value();
    }).detach();
    done.wait_for(kWatchdogGrace);
    atDeadline();
    // An action that returns leaves the run going on: the line must be out before its stream goes.
    done.wait();
  });
  {
    auto provider = TVServices::makePrincipalObject(*className);
    if (!provider) {
      say(err, "no known class \"", Quoted{*className}, "\" (the principal class of ", Quoted{bundlePath},
          ")");
      return kFailed;
    }

    auto& mainQueue = Foundation::DispatchQueue::main();
    const auto loading = [&answer](bool now) {
      std::lock_guard lock(answer->mutex);
      answer->loading = now;
    };
    loading(true);
    provider->loadTopShelfContent(
        [answer, &mainQueue](std::shared_ptr<TVServices::TVTopShelfContent> content) {
          {
            std::lock_guard lock(answer->mutex);
            if (answer->called) return;
            answer->called = true;
            answer->arrival = Clock::now();
            answer->givenDuringLoad = answer->loading;
            answer->content = std::move(content);
          }
          mainQueue.async([] {});  // wakes the queue when the answer came from another thread
        });
    loading(false);
    mainQueue.runUntil(
        [&answer] {
          std::lock_guard lock(answer->mutex);
          return answer->called;
        },
        std::max(std::chrono::milliseconds::zero(),
                 std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now())));
  }  // the provider goes before the content is written, as the platform releases it

  std::shared_ptr<TVServices::TVTopShelfContent> content;
  bool taken = false;
  bool decidedHere = false;
  {
    // Only the outcome is decided under the lock: a line may take long to write.
    std::lock_guard lock(answer->mutex);
    if (answer->outcome == Answer::Outcome::open) {
      // An answer that came after the deadline is none, however soon the main thread saw it.
      taken = answer->called && (answer->arrival <= deadline || answer->givenDuringLoad);
      answer->outcome = taken ? Answer::Outcome::taken : Answer::Outcome::none;
      decidedHere = true;
    }
    if (taken) content = answer->content;
  }
  if (decidedHere && !taken) sayNoAnswer();
  watchdog.reset();
  if (!taken) return kNoAnswer;
  const bool toStandardOutput = options.output == "-";
  int error = 0;
  if (toStandardOutput) {
    error = writeContent(out, content.get());
  } else {
    error = writeFile(options.output, content.get(), out.fd);
  }
  if (error != 0) {
    const std::string reason = std::generic_category().message(error);
    if (toStandardOutput) {
      say(err, "cannot write the content to standard output: ", reason);
    } else {
      say(err, "cannot write the content to ", Quoted{options.output}, ": ", reason);
    }
    return kOutputFailed;
  }
  return kContentWritten;
}

}  // namespace

int run(int argc, const char* const* argv, int out, std::ostream& err, const DeadlineAction& atDeadline) {
  return runWith(argc, argv, descriptor(out), err, atDeadline);
}

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
        const DeadlineAction& atDeadline) {
  const Destination stream{[&out](std::string_view piece) {
                             out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
                             return out ? 0 : EIO;
                           },
                           [&out] { return out.flush() ? 0 : EIO; }};
  return runWith(argc, argv, stream, err, atDeadline);
}

}  // namespace topshelf
