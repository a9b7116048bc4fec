#include "foundation/Console.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "foundation/String.hpp"

namespace Foundation {

namespace {

constexpr std::string_view tokenName = "access_token";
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

// Moves a cut through `text` back before any secret that would stand across it, so that the part
// before the cut shows none of it. Spellings are looked for a little past the cut only.
std::size_t cutClearOfSecrets(std::string_view text, std::size_t cut,
                              const std::vector<std::string>& secrets) {
  std::size_t longest = 0;
  for (const auto& secret : secrets) longest = std::max(longest, secret.size());
  if (longest == 0) return cut;
  const std::string_view window = text.substr(0, std::min(text.size(), cut + 16 * (longest + 1)));
  for (bool moved = true; moved;) {
    moved = false;
    for (std::size_t i = 0; i < cut && !moved; ++i) {
      for (const auto& secret : secrets) {
        if (secret.empty()) continue;
        if (auto e = spelled(window, i, secret, false); e && *e > cut) {
          cut = i;
          moved = true;
          break;
        }
      }
    }
  }
  return cut;
}

void writeWhole(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // a console nobody reads: the line is dropped
    text.remove_prefix(static_cast<std::size_t>(written));
  }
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
  return fmt::format("{}… ({} more bytes)", text.substr(0, cut), text.size() - cut);
}

ConsoleLine ConsoleLine::masked(std::vector<std::string> secrets) {
  ConsoleLine line;
  line.masking_ = true;
  line.secrets_ = std::move(secrets);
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
  // Escaping never shortens a text: one that is longer than the room left is not escaped at all.
  if (full() || own.size() > kConsoleLineLimit - kTailRoom - line_.size()) {
    leftOut_ += own.size();
    return *this;
  }
  put(escapeControls(own), own.size());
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
  if (masking_ && cut < outside.size()) cut = cutClearOfSecrets(outside, cut, secrets_);
  std::string piece = escapeControls(outside.substr(0, cut));
  if (masking_) piece = maskSecrets(piece, secrets_);
  if (cut < outside.size()) piece += fmt::format("… ({} more bytes)", outside.size() - cut);
  put(std::move(piece), outside.size());
  return *this;
}

std::string ConsoleLine::str() const {
  if (!full()) return line_;
  return line_ + fmt::format(" … (the line leaves out {} more bytes)", leftOut_);
}

void printLine(std::string_view line) {
  // One write for the line and its break, under the lock every console line takes, so no other
  // thread's line lands inside it; what stdio still holds goes first.
  const std::string whole = withBreak(line);
  flockfile(stdout);
  std::fflush(stdout);
  writeWhole(fileno(stdout), whole);
  funlockfile(stdout);
}

void printLine(const ConsoleLine& line) {
  printLine(line.str());
}

void printLine(std::ostream& stream, std::string_view line) {
  const std::string whole = withBreak(line);
  flockfile(stdout);
  // A stream that failed before (a log nobody reads any more) must not silence the lines after it.
  stream.clear();
  stream.write(whole.data(), static_cast<std::streamsize>(whole.size()));
  stream.flush();
  funlockfile(stdout);
}

void printLine(std::ostream& stream, const ConsoleLine& line) {
  printLine(stream, line.str());
}

}  // namespace Foundation
