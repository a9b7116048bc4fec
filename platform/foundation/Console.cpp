#include "foundation/Console.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>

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

unsigned char lower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

// Every end at which byte `b` can stand in `text` from `at`: as itself, as the escape of it, as
// "%XX" percent-encoded once or more ("%25XX", ...), or a blank as "+".
void byteEnds(std::string_view text, std::size_t at, unsigned char b, bool ignoreCase,
              std::vector<std::size_t>& ends) {
  if (at >= text.size()) return;
  auto same = [&](unsigned char c) { return ignoreCase ? lower(c) == lower(b) : c == b; };
  const auto c = static_cast<unsigned char>(text[at]);
  if (same(c)) ends.push_back(at + 1);
  if (b == ' ' && c == '+') ends.push_back(at + 1);
  if (c == '\\' && isEscaped(b)) {
    std::string form;
    appendEscaped(form, b);
    if (text.substr(at).starts_with(form)) ends.push_back(at + form.size());
    if (at + 3 < text.size() && text[at + 1] == 'x') {
      const int hi = hexValue(text[at + 2]), lo = hexValue(text[at + 3]);
      if (hi >= 0 && lo >= 0 && hi * 16 + lo == b) ends.push_back(at + 4);
    }
  }
  if (c == '%') {
    for (std::size_t p = at + 1; p + 1 < text.size(); p += 2) {
      const int hi = hexValue(text[p]), lo = hexValue(text[p + 1]);
      if (hi < 0 || lo < 0) break;
      if (same(static_cast<unsigned char>(hi * 16 + lo))) ends.push_back(p + 2);
      if (hi * 16 + lo != '%') break;  // "%25" may encode the "%" of a further level
    }
  }
}

// The furthest end of `pattern` spelled in `text` from `at` (see byteEnds), or none.
std::optional<std::size_t> spelled(std::string_view text, std::size_t at, std::string_view pattern,
                                   bool ignoreCase) {
  // Every spelling of a byte begins with it, "\\", "%" or (for a blank) "+": most places start none.
  if (at >= text.size() || pattern.empty()) return pattern.empty() ? std::optional(at) : std::nullopt;
  const auto first = static_cast<unsigned char>(text[at]);
  const auto wanted = static_cast<unsigned char>(pattern.front());
  if (first != '\\' && first != '%' && !(wanted == ' ' && first == '+') &&
      (ignoreCase ? lower(first) != lower(wanted) : first != wanted))
    return std::nullopt;
  std::vector<std::size_t> here{at};
  std::vector<std::size_t> next;
  for (char b : pattern) {
    next.clear();
    for (std::size_t p : here) byteEnds(text, p, static_cast<unsigned char>(b), ignoreCase, next);
    if (next.empty()) return std::nullopt;
    std::sort(next.begin(), next.end());
    next.erase(std::unique(next.begin(), next.end()), next.end());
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

// Whether `part`, which runs up to a cut, is a spelling of a byte that the cut leaves unfinished:
// "%", or "%25" once or more, with or without one more hex digit (a percent-encoding at any depth),
// or "\\", "\\x" or "\\x" and one hex digit (an escape).
bool unfinishedSpelling(std::string_view part) {
  if (part.empty()) return false;
  if (part.front() == '\\') {
    return part.size() == 1 ||
           (part[1] == 'x' && (part.size() == 2 || (part.size() == 3 && hexValue(part[2]) >= 0)));
  }
  if (part.front() != '%') return false;
  part.remove_prefix(1);
  while (part.starts_with("25")) part.remove_prefix(2);
  return part.empty() || (part.size() == 1 && hexValue(part[0]) >= 0);
}

// Moves a cut through `text` back before any spelling of a secret that the part before the cut
// starts and leaves unfinished, so that no part of a secret is shown. Only the part before the cut
// is looked at: where a secret would go on past the cut is unknown, so a start of one counts, at
// any depth of percent-encoding.
std::size_t cutClearOfSecrets(std::string_view text, std::size_t cut,
                              const std::vector<std::string>& secrets) {
  const std::string_view shown = text.substr(0, cut);
  std::vector<std::size_t> here, next;
  for (std::size_t i = 0; i < cut; ++i) {
    for (const auto& secret : secrets) {
      if (secret.empty()) continue;
      here.assign(1, i);
      bool started = false;
      for (std::size_t j = 0; j < secret.size() && !here.empty() && !started; ++j) {
        next.clear();
        for (std::size_t p : here) {
          // A spelling that reaches the cut with bytes of the secret still to come, or one whose
          // byte the cut splits.
          if ((j > 0 && p == cut) || unfinishedSpelling(shown.substr(p))) {
            started = true;
            break;
          }
          byteEnds(shown, p, static_cast<unsigned char>(secret[j]), false, next);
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

ConsoleState& stateOf(const struct stat& file) {
  static std::array<ConsoleState, 4> states{};
  static std::size_t next = 0;
  for (auto& state : states)
    if (state.device == file.st_dev && state.inode == file.st_ino) return state;
  ConsoleState& fresh = states[next++ % states.size()];
  fresh = ConsoleState{file.st_dev, file.st_ino};
  return fresh;
}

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
    const ssize_t written = S_ISSOCK(file.st_mode)
                                ? ::send(fd, text.data(), piece, MSG_DONTWAIT | MSG_NOSIGNAL)
                                : ::write(fd, text.data(), piece);
    if (written < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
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
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (auto name = spelled(text, i, tokenName, true)) {
      if (auto valueStart = spelled(text, *name, "=", false)) {
        std::size_t valueEnd = *valueStart;
        while (valueEnd < text.size() && !endsValue(text[valueEnd])) ++valueEnd;
        out.append(text.substr(i, *valueStart - i));
        out.append(secretMask);
        i = valueEnd;
        continue;
      }
    }
    std::optional<std::size_t> secretEnd;
    for (const auto& secret : secrets) {
      if (secret.empty()) continue;
      if (auto e = spelled(text, i, secret, false); e && (!secretEnd || *e > *secretEnd)) secretEnd = e;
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
