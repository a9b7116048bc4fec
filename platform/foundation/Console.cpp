#include "foundation/Console.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <compare>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "foundation/String.hpp"

namespace Foundation {

namespace {

constexpr std::string_view tokenName = "access_token";

// Standard error's own buffer, before anyone could point std::cerr elsewhere.
std::streambuf* const standardErrorBuffer = std::cerr.rdbuf();

std::mutex secretSourceMutex;
std::shared_ptr<const SecretSource> secretSource;  // under secretSourceMutex
std::vector<std::string> addedSecrets;             // under secretSourceMutex
// Room kept at the end of a full line for saying what it left out.
constexpr std::size_t kTailRoom = 64;

// An escaped control character starts with "\", so it ends a value as the raw one did.
bool endsValue(char c) {
  return c == '&' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>' || c == ',' || c == ')' ||
         c == ']' || c == '}' || c == '\\' || static_cast<unsigned char>(c) <= ' ';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int hexValue(unsigned char c) {
  return hexValue(static_cast<char>(c));
}

unsigned char lower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

// Every way a byte is spelled in a text, at each place: as itself, as the console's escape of it,
// or percent-encoded as "%HH", where the "%" and each hex digit may be spelled so in turn (the text
// decoded again and again, in any mix). A spelling of "%" starts with a literal "%", so the spellings
// from a place are built from those of the places after it, and those of "%" grow as a fixpoint.
class Spellings {
 public:
  explicit Spellings(std::string_view text) : text_(text), start_(text.size()) {
    // The ends of the spellings of "%" from a place, in the order found and in order.
    std::vector<std::size_t> percentEnds, seen;
    // A "%" or "\\" starts a spelling or two of its own, mostly.
    entries_.reserve(2 * static_cast<std::size_t>(std::count_if(
                             text.begin(), text.end(), [](char c) { return c == '%' || c == '\\'; })));
    for (std::size_t at = text.size(); at-- > 0;) {
      start_[at] = static_cast<std::uint32_t>(entries_.size());
      if (text[at] == '\\') addEscapes(at);
      if (text[at] != '%') continue;
      const std::size_t first = entries_.size();
      percentEnds.assign(1, at + 1);
      seen.assign(1, at + 1);
      for (std::size_t k = 0; k < percentEnds.size(); ++k) {
        each(percentEnds[k], [&](std::size_t end1, unsigned char high) {
          if (hexValue(high) < 0) return;
          each(end1, [&](std::size_t end2, unsigned char low) {
            if (hexValue(low) < 0) return;
            const auto b = static_cast<unsigned char>(hexValue(high) * 16 + hexValue(low));
            entries_.push_back({end2, b});
            if (b != '%') return;
            const auto known = std::lower_bound(seen.begin(), seen.end(), end2);
            if (known != seen.end() && *known == end2) return;
            seen.insert(known, end2);
            percentEnds.push_back(end2);
          });
        });
      }
      if (entries_.size() - first > 1) {
        const auto from = entries_.begin() + static_cast<std::ptrdiff_t>(first);
        std::sort(from, entries_.end());
        entries_.erase(std::unique(from, entries_.end()), entries_.end());
      }
    }
  }

  std::string_view text() const { return text_; }

  // Calls f(end, byte) for each spelling from `at`.
  template <typename F>
  void each(std::size_t at, F&& f) const {
    if (at >= text_.size()) return;
    f(at + 1, static_cast<unsigned char>(text_[at]));
    const std::size_t last = at == 0 ? entries_.size() : start_[at - 1];
    for (std::size_t k = start_[at]; k < last; ++k) f(entries_[k].end, entries_[k].byte);
  }

 private:
  struct Entry {
    std::size_t end;
    unsigned char byte;
    auto operator<=>(const Entry&) const = default;
  };

  // The console's escapes of the bytes it escapes: "\n", "\r", "\t", "\\" and "\xHH".
  void addEscapes(std::size_t at) {
    const std::string_view rest = text_.substr(at);
    if (rest.size() < 2) return;
    static constexpr std::array<std::pair<char, unsigned char>, 4> named{
        {{'n', '\n'}, {'r', '\r'}, {'t', '\t'}, {'\\', '\\'}}};
    for (const auto& [name, b] : named)
      if (rest[1] == name) entries_.push_back({at + 2, b});
    if (rest.size() >= 4 && rest[1] == 'x' && hexValue(rest[2]) >= 0 && hexValue(rest[3]) >= 0) {
      const auto b = static_cast<unsigned char>(hexValue(rest[2]) * 16 + hexValue(rest[3]));
      if (isEscaped(b)) entries_.push_back({at + 4, b});
    }
  }

  std::string_view text_;
  std::vector<Entry> entries_;
  // Where the spellings from each place start in entries_; those from the place before end there.
  std::vector<std::uint32_t> start_;
};

// Whether byte `b` spells `wanted` of a secret or name: in any ASCII case, and a blank also as "+".
bool spells(unsigned char b, unsigned char wanted) {
  return lower(b) == lower(wanted) || (wanted == ' ' && b == '+');
}

// The furthest end of `pattern` spelled from `at`, one byte after another, or none. `here` and
// `next` are room for the places reached, kept from one call to the next.
std::optional<std::size_t> spelled(const Spellings& spellings, std::size_t at, std::string_view pattern,
                                   std::vector<std::size_t>& here, std::vector<std::size_t>& next) {
  const std::string_view text = spellings.text();
  here.assign(1, at);
  for (const char b : pattern) {
    const auto wanted = static_cast<unsigned char>(b);
    // Most places spell only their own byte.
    if (here.size() == 1 && here[0] < text.size() && text[here[0]] != '%' && text[here[0]] != '\\') {
      if (!spells(static_cast<unsigned char>(text[here[0]]), wanted)) return std::nullopt;
      ++here[0];
      continue;
    }
    next.clear();
    for (const std::size_t p : here)
      spellings.each(p, [&](std::size_t end, unsigned char c) {
        if (spells(c, wanted)) next.push_back(end);
      });
    if (next.empty()) return std::nullopt;
    if (next.size() > 1) {
      std::sort(next.begin(), next.end());
      next.erase(std::unique(next.begin(), next.end()), next.end());
    }
    here.swap(next);
  }
  return here.back();
}

// One unit of the console's escaping from `at`: a byte, or a whole UTF-8 sequence (or the maximal
// part of a broken one), and how long it is written.
struct Unit {
  std::size_t end;
  std::size_t written;
};

Unit unitAt(std::string_view text, std::size_t at) {
  const auto* const start = reinterpret_cast<const unsigned char*>(text.data()) + at;
  const auto* const end = reinterpret_cast<const unsigned char*>(text.data()) + text.size();
  const unsigned char* p = start;
  const unsigned char b0 = *p++;
  if (b0 < 0x80) {
    if (!isEscaped(b0)) return {at + 1, 1};
    const bool named = b0 == '\n' || b0 == '\r' || b0 == '\t' || b0 == '\\';
    return {at + 1, named ? 2u : 4u};
  }
  const auto scalar = continueUTF8(b0, p, end);
  const auto length = static_cast<std::size_t>(p - start);
  return {at + length, scalar && *scalar >= 0xA0 ? length : 4 * length};
}

// Moves a cut through `text` back before any spelling of a secret that the part before the cut
// starts and leaves unfinished, so that no part of a secret is shown. Only the part before the cut
// is looked at: where a secret would go on past the cut is unknown, so a start of one counts, at
// any depth of percent-encoding and in any mix.
std::size_t cutClearOfSecrets(std::string_view text, std::size_t cut,
                              const std::vector<std::string>& secrets) {
  const std::string_view shown = text.substr(0, cut);
  const Spellings spellings(shown);
  // Whether the shown text from each place to the cut is a spelling of a byte that the cut leaves
  // unfinished: "\\", "\\x" or "\\x" and a hex digit (an escape), or a spelling of "%" with the
  // start of a spelling of two hex digits after it, none of it or part (a percent-encoding).
  std::vector<bool> open(cut + 1, false);
  for (std::size_t at = cut; at-- > 0;) {
    const std::string_view rest = shown.substr(at);
    if (rest.front() == '\\') {
      open[at] = rest.size() == 1 ||
                 (rest[1] == 'x' && (rest.size() == 2 || (rest.size() == 3 && hexValue(rest[2]) >= 0)));
    }
    if (rest.front() != '%') continue;
    spellings.each(at, [&](std::size_t percentEnd, unsigned char percent) {
      if (percent != '%' || open[at]) return;
      open[at] = percentEnd == cut || open[percentEnd];
      spellings.each(percentEnd, [&](std::size_t digitEnd, unsigned char digit) {
        if (hexValue(digit) >= 0) open[at] = open[at] || digitEnd == cut || open[digitEnd];
      });
    });
  }
  std::vector<std::size_t> here, next;
  for (std::size_t i = 0; i < cut; ++i) {
    for (const auto& secret : secrets) {
      if (secret.empty()) continue;
      here.assign(1, i);
      bool started = false;
      for (std::size_t j = 0; j < secret.size() && !here.empty() && !started; ++j) {
        next.clear();
        for (const std::size_t p : here) {
          // A spelling that reaches the cut with bytes of the secret still to come, or one whose
          // byte the cut splits.
          if ((j > 0 && p == cut) || open[p]) {
            started = true;
            break;
          }
          spellings.each(p, [&](std::size_t end, unsigned char c) {
            if (spells(c, static_cast<unsigned char>(secret[j]))) next.push_back(end);
          });
        }
        std::sort(next.begin(), next.end());
        next.erase(std::unique(next.begin(), next.end()), next.end());
        here.swap(next);
      }
      if (started) return i;
    }
  }
  return cut;
}

// What the console has cost the run so far, and whether it counts as gone: kept for the last
// consoles written to, each known by its file (standard output and standard error are often one
// pipe), under the console lock.
struct ConsoleState {
  dev_t device = 0;
  ino_t inode = 0;
  std::chrono::steady_clock::duration waited{};
  bool gone = false;
  bool cut = false;  // a line stopped part way: the next one starts on a line of its own
};

std::array<ConsoleState, 4> consoleStates{};  // under the console lock

ConsoleState* knownState(const struct stat& file) {
  for (auto& state : consoleStates)
    if (state.device == file.st_dev && state.inode == file.st_ino) return &state;
  return nullptr;
}

ConsoleState& stateOf(const struct stat& file) {
  static std::size_t next = 0;
  if (ConsoleState* known = knownState(file)) return *known;
  ConsoleState& fresh = consoleStates[next++ % consoleStates.size()];
  fresh = ConsoleState{file.st_dev, file.st_ino};
  return fresh;
}

std::atomic<void (*)(int)> writeHook{nullptr};

// A description of the console `fd` of this line's own, which never blocks: poll() may show room
// that another writer of the same pipe or terminal takes before the write. Opened for each line and
// closed after it, as a description kept open would keep the pipe's reader from ever seeing its end.
class OwnDescription {
 public:
  explicit OwnDescription(int fd)
      : fd_(::open(("/proc/self/fd/" + std::to_string(fd)).c_str(),
                   O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)),
        error_(fd_ < 0 ? errno : 0) {}
  ~OwnDescription() {
    if (fd_ >= 0) ::close(fd_);
  }
  OwnDescription(const OwnDescription&) = delete;
  OwnDescription& operator=(const OwnDescription&) = delete;

  // None where /proc is missing or the file does not open so (a socket, a terminal this user may
  // not open): the shared description is written then.
  int fd() const { return fd_; }
  // A pipe or FIFO nobody reads any more opens so.
  bool readerGone() const { return error_ == ENXIO; }

 private:
  int fd_;
  int error_;
};

// How many bytes `fd` takes now without blocking, once poll() said it has room: up to a page for a
// pipe (a pipe with a free slot takes that much whole) and no more than it has free, a little for a
// terminal, whose writers wake below 256 queued bytes.
std::size_t roomNow(int fd, const struct stat& file) {
  if (S_ISFIFO(file.st_mode)) {
    const int size = ::fcntl(fd, F_GETPIPE_SZ);
    int queued = 0;
    if (size > 0 && ::ioctl(fd, FIONREAD, &queued) == 0 && queued < size) {
      return std::min<std::size_t>(PIPE_BUF, static_cast<std::size_t>(size - queued));
    }
    return PIPE_BUF;
  }
  return 256;
}

// Writes `text` to the console `fd` without ever blocking on it for long: a pipe, socket or terminal
// is written only where poll() shows room, in pieces it takes at once, within what is left of the
// run's kConsoleWaitMilliseconds. A regular file or a device that never waits is written as it is.
void writeToConsole(int fd, std::string_view text) {
  struct stat file {};
  if (::fstat(fd, &file) != 0) return;
  const bool waits =
      S_ISFIFO(file.st_mode) || S_ISSOCK(file.st_mode) || (S_ISCHR(file.st_mode) && ::isatty(fd));
  if (!waits) {
    while (!text.empty()) {
      const ssize_t written = ::write(fd, text.data(), text.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return;  // a console nobody reads: the line is dropped
      text.remove_prefix(static_cast<std::size_t>(written));
    }
    return;
  }
  using Clock = std::chrono::steady_clock;
  ConsoleState& state = stateOf(file);
  std::optional<OwnDescription> own;
  if (!S_ISSOCK(file.st_mode)) {
    own.emplace(fd);
    if (own->readerGone()) {
      state.gone = true;
      return;  // the line is dropped
    }
  }
  const auto budget = std::chrono::milliseconds(kConsoleWaitMilliseconds);
  std::string broken;
  if (state.cut) {
    broken.reserve(text.size() + 1);
    broken.append("\n").append(text);
    text = broken;
  }
  bool started = false;
  while (!text.empty()) {
    // A console that is gone takes a line only when it has room at once.
    const auto left = state.gone ? Clock::duration::zero() : budget - state.waited;
    pollfd ready{fd, POLLOUT, 0};
    const auto before = Clock::now();
    const int polled =
        ::poll(&ready, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    if (!state.gone) state.waited += Clock::now() - before;
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0 || (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 ||
        (ready.revents & POLLOUT) == 0) {
      if (polled == 0 || state.waited >= budget) state.gone = true;
      state.cut = state.cut || started;
      return;  // full for the rest of the budget, or closed: the line is dropped
    }
    const std::size_t piece = std::min(text.size(), roomNow(fd, file));
    if (auto* hook = writeHook.load()) hook(fd);
    const ssize_t written = S_ISSOCK(file.st_mode)
                                ? ::send(fd, text.data(), piece, MSG_DONTWAIT | MSG_NOSIGNAL)
                            : own && own->fd() >= 0 ? ::write(own->fd(), text.data(), piece)
                                                    : ::write(fd, text.data(), piece);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !state.gone) {
      // Room that poll() showed and the write did not find: another writer took it, or a terminal
      // has less than a piece needs. poll() would say the same at once, so the run waits a little,
      // counted as waiting for room is.
      const auto paused = Clock::now();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      state.waited += Clock::now() - paused;
      if (state.waited < budget) continue;
      state.gone = true;
    }
    if (written <= 0) {
      state.cut = state.cut || started;
      return;
    }
    if (!started) state.cut = false;
    started = true;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  state.cut = false;
}

std::string withBreak(std::string_view line) {
  std::string out;
  out.reserve(line.size() + 1);
  out.append(line);
  out += '\n';
  return out;
}

}  // namespace

std::string maskSecrets(std::string_view text, const std::vector<std::string>& secrets) {
  static const std::string named = std::string(tokenName) + "=";
  const Spellings spellings(text);
  std::vector<std::size_t> here, next;
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (auto valueStart = spelled(spellings, i, named, here, next)) {
      std::size_t valueEnd = *valueStart;
      while (valueEnd < text.size() && !endsValue(text[valueEnd])) ++valueEnd;
      out.append(text.substr(i, *valueStart - i));
      out.append(secretMask);
      i = valueEnd;
      continue;
    }
    std::optional<std::size_t> secretEnd;
    for (const auto& secret : secrets) {
      if (secret.empty()) continue;
      if (auto e = spelled(spellings, i, secret, here, next); e && (!secretEnd || *e > *secretEnd))
        secretEnd = e;
    }
    if (secretEnd) {
      out.append(secretMask);
      i = *secretEnd;
      continue;
    }
    out += text[i++];
  }
  return out;
}

std::string shortened(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t cut = limit;
  // Back to the start of a character: at most three continuation bytes.
  for (int k = 0; k < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++k) --cut;
  cut = cutClearOfSecrets(text, cut, consoleSecrets());
  return fmt::format("{}… ({} more bytes)", text.substr(0, cut), text.size() - cut);
}

void setConsoleSecrets(SecretSource source) {
  auto shared = source ? std::make_shared<const SecretSource>(std::move(source)) : nullptr;
  std::lock_guard lock(secretSourceMutex);
  secretSource = std::move(shared);
}

std::vector<std::string> consoleSecrets() {
  std::shared_ptr<const SecretSource> source;
  std::vector<std::string> secrets;
  {
    std::lock_guard lock(secretSourceMutex);
    source = secretSource;
    secrets = addedSecrets;
  }
  if (source) {
    for (auto& secret : (*source)())
      if (!secret.empty()) secrets.push_back(std::move(secret));
  }
  return secrets;
}

ConsoleLine::ConsoleLine() : secrets_(consoleSecrets()) {}

ConsoleLine ConsoleLine::masked(std::vector<std::string> secrets) {
  ConsoleLine line;
  for (auto& secret : secrets) {
    if (!secret.empty() &&
        std::find(line.secrets_.begin(), line.secrets_.end(), secret) == line.secrets_.end())
      line.secrets_.push_back(std::move(secret));
  }
  return line;
}

void ConsoleLine::put(std::string&& piece, std::size_t inputBytes) {
  if (full() || line_.size() + piece.size() > kConsoleLineLimit - kTailRoom) {
    leftOut_ += inputBytes;
    return;
  }
  line_ += piece;
}

ConsoleLine& ConsoleLine::append(std::string_view own) {
  // Escaping never shortens a text, nor masking by more than a secret's length: one that is longer
  // than the room left is not escaped at all.
  if (full() || own.size() > kConsoleLineLimit - kTailRoom - line_.size()) {
    leftOut_ += own.size();
    return *this;
  }
  put(maskSecrets(escapeControls(own), secrets_), own.size());
  return *this;
}

ConsoleLine& ConsoleLine::quote(std::string_view outside) {
  if (full()) {
    leftOut_ += outside.size();
    return *this;
  }
  std::size_t cut = 0;
  for (std::size_t written = 0; cut < outside.size();) {
    const Unit unit = unitAt(outside, cut);
    if (written + unit.written > kQuotedTextLimit) break;
    written += unit.written;
    cut = unit.end;
  }
  if (cut < outside.size()) cut = cutClearOfSecrets(outside, cut, secrets_);
  std::string piece = maskSecrets(escapeControls(outside.substr(0, cut)), secrets_);
  if (cut < outside.size()) piece += fmt::format("… ({} more bytes)", outside.size() - cut);
  put(std::move(piece), outside.size());
  return *this;
}

std::string ConsoleLine::str() const {
  if (!full()) return line_;
  return line_ + fmt::format(" … (the line leaves out {} more bytes)", leftOut_);
}

namespace {

// The lock every console line takes, and the console's state with it. It is the console's own, not
// stdio's lock of stdout: a line stuck in a stream nobody drains must not keep another thread from
// flushing standard output (ThreadSanitizer's _exit does, to end a run at its deadline).
std::mutex consoleMutex;

}  // namespace

bool closeOpenConsoleLine(int fd) {
  struct stat file {};
  if (::fstat(fd, &file) != 0) return false;
  std::lock_guard lock(consoleMutex);
  ConsoleState* const state = knownState(file);
  const bool open = state != nullptr && state->cut;
  if (open) state->cut = false;
  return open;
}

void setConsoleWriteHook(void (*hook)(int fd)) {
  writeHook = hook;
}

void printLine(std::string_view line) {
  // The line and its break as one text, under the console lock, so no other thread's line lands
  // inside it; what stdio still holds goes first.
  const std::string whole = withBreak(line);
  std::lock_guard lock(consoleMutex);
  std::fflush(stdout);
  writeToConsole(fileno(stdout), whole);
}

void printLine(const ConsoleLine& line) {
  printLine(line.str());
}

void printLine(std::ostream& stream, std::string_view line) {
  const std::string whole = withBreak(line);
  std::lock_guard lock(consoleMutex);
  if (stream.rdbuf() == standardErrorBuffer) {
    // std::cerr as the process starts it, unbuffered: its descriptor is written as standard
    // output's is. A stream sent elsewhere (a test's capture) takes the line as any stream does.
    stream.flush();
    writeToConsole(STDERR_FILENO, whole);
  } else {
    // A stream that failed before (a log nobody reads any more) must not silence the lines after it.
    stream.clear();
    stream.write(whole.data(), static_cast<std::streamsize>(whole.size()));
    stream.flush();
  }
}

void printLine(std::ostream& stream, const ConsoleLine& line) {
  printLine(stream, line.str());
}

void addConsoleSecret(std::string secret) {
  if (secret.empty()) return;
  std::lock_guard lock(secretSourceMutex);
  addedSecrets.push_back(std::move(secret));
}

void removeConsoleSecret(const std::string& secret) {
  std::lock_guard lock(secretSourceMutex);
  if (auto it = std::find(addedSecrets.begin(), addedSecrets.end(), secret); it != addedSecrets.end())
    addedSecrets.erase(it);
}

}  // namespace Foundation
