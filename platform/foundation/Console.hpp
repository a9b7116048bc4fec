#pragma once
// The console of the process: standard output, where print() writes, and the one way a line gets
// there. Text from outside (a catalogue, a server, a bundle, the command line) is quoted into a
// line, never pasted: escaped, and cut to a short prefix that says how much it left out, so that no
// input can make a line long, break it in two or send the terminal an escape.
#include <fmt/format.h>

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Foundation {

// What one quoted text may take of a line once escaped (escaping makes a C1 control or DEL four
// times as long, so the prefix is counted as written).
inline constexpr std::size_t kQuotedTextLimit = 256;
// The longest console line, what it left out included: a thousand header fields of a response fit.
inline constexpr std::size_t kConsoleLineLimit = 64 * 1024;
// What a masked line writes in place of a secret.
inline constexpr std::string_view secretMask = "<masked>";

// `text` with every "access_token=" value masked (the value up to "&", a blank or the end), and
// every non-empty text of `secrets` masked wherever it stands. Either is found in any ASCII case,
// each byte as is, as `escapeControls` writes it, "+" for a blank, or percent-encoded any number of
// times over, where the "%" and each hex digit of an encoding may be percent-encoded in turn, to
// any depth and in any mix ("%53", "%2553", "%25%35%33" and "%%35%33" are all "S").
std::string maskSecrets(std::string_view text, const std::vector<std::string>& secrets = {});

// The secrets of the process's configuration (the access token), which every console line masks in
// each of its pieces, whoever sent the text: a catalogue may echo the token back. The source is
// asked anew for each line, so a changed setting is honoured; none masks only "access_token" values.
using SecretSource = std::function<std::vector<std::string>()>;
void setConsoleSecrets(SecretSource source);
std::vector<std::string> consoleSecrets();

// `text` itself when it is at most `limit` bytes, else its first characters within `limit` bytes
// and "… (N more bytes)": for a text that quotes outside text and is kept, such as an error's
// message, which a console line would cut anyway. The cut leaves no part of a console secret.
std::string shortened(std::string_view text, std::size_t limit = kQuotedTextLimit);

// One console line, built within kConsoleLineLimit: a piece that does not fit any more is left
// out and counted, as is everything after it, and the line ends by saying how many bytes that was.
// Every piece is masked with the console secrets (see maskSecrets), and a cut never leaves a part of
// one standing.
class ConsoleLine {
 public:
  ConsoleLine();
  // A line that masks `secrets` as well.
  static ConsoleLine masked(std::vector<std::string> secrets);

  // The line's own words, escaped and masked as well.
  ConsoleLine& append(std::string_view own);
  template <typename... Args>
  ConsoleLine& format(fmt::format_string<Args...> form, Args&&... args) {
    return append(fmt::format(form, std::forward<Args>(args)...));
  }
  // Outside text: escaped, at most kQuotedTextLimit bytes of it, then "… (N more bytes)" for the
  // bytes it left out. A text within the prefix stands exactly as escapeControls writes it.
  ConsoleLine& quote(std::string_view outside);

  // Whether the line has stopped taking pieces: what comes now is only counted.
  bool full() const { return leftOut_ > 0; }
  // The line as written.
  std::string str() const;

 private:
  void put(std::string&& piece, std::size_t inputBytes);

  std::string line_;
  std::size_t leftOut_ = 0;
  std::vector<std::string> secrets_;
};

// What waiting for a console may cost a run in all. A console that stays full, or a reader too slow
// to keep up, then counts as gone: its later lines are dropped unless it has room for them at once.
inline constexpr int kConsoleWaitMilliseconds = 500;

// Whether a console line on the file `fd` writes to stopped part way (see printLine): it counts as
// ended from now, as the caller starts what it writes there with a line break. Under the console lock.
bool closeOpenConsoleLine(int fd);

// For tests: called with the console's descriptor after poll() has shown room there and before the
// write, where another writer of the same file may take that room. None by default.
void setConsoleWriteHook(void (*hook)(int fd));

// Writes `line` and a line break to standard output, flushed, never interleaved with another
// thread's line. A line waits for room only within kConsoleWaitMilliseconds of the whole run, and is
// written in pieces no larger than the room there is, through a non-blocking description of its
// own where one opens, so a console nobody drains never holds the run; a console nobody reads any
// more drops it. A line that goes out only in part is left open: the next one starts on a line of
// its own.
void printLine(std::string_view line);
void printLine(const ConsoleLine& line);
// The same to another stream of the console, under the same lock: standard error (std::cerr, unless
// it was pointed elsewhere) as standard output, any other stream as it takes it.
void printLine(std::ostream& stream, std::string_view line);
void printLine(std::ostream& stream, const ConsoleLine& line);

// A secret every console line masks besides those of the source, which may not know it yet (a
// token on the command line, before the configuration is read) or no longer (one a later setting
// replaced); consoleSecrets() holds it too. Each call adds it once more, and each removal takes one
// of them away again, so what a run added can go with it.
void addConsoleSecret(std::string secret);
void removeConsoleSecret(const std::string& secret);

}  // namespace Foundation
