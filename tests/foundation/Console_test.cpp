// Console lines: outside text is quoted as a short escaped prefix that says what it left out, and a
// line never grows past its bound, whatever the text is made of.
#include "foundation/Console.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/String.hpp"

namespace {

using Foundation::ConsoleLine;
using Foundation::kConsoleLineLimit;
using Foundation::kQuotedTextLimit;

std::string repeated(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

std::string quotedLine(std::string_view text) {
  return ConsoleLine().quote(text).str();
}

// The costliest units to write: C1 controls and DEL take four bytes a byte, a broken sequence four a
// byte as well; a plain letter one.
const std::vector<std::pair<std::string, std::string>> kUnits{
    {"a", "a"},        {"\x7f", "\\x7f"},          {"\xc2\x85", "\\xc2\\x85"}, {"\xc2\x80", "\\xc2\\x80"},
    {"\x80", "\\x80"}, {"\xe2\x82", "\\xe2\\x82"}, {"\xcc\x81", "\xcc\x81"},   {"\n", "\\n"},
};

TEST(ConsoleLine, TextWithinThePrefixStandsAsEscaped) {
  for (const auto& [unit, written] : kUnits) {
    const std::size_t fits = kQuotedTextLimit / written.size();
    const std::string text = std::string("x").append(repeated(unit, fits - 1));
    EXPECT_EQ(quotedLine(text), Foundation::escapeControls(text)) << written;
  }
  EXPECT_EQ(ConsoleLine().append("a: ").quote("\x1b[2J").append(" b").str(), "a: \\x1b[2J b");
}

TEST(ConsoleLine, LongTextIsCutToItsPrefixAndSaysWhatItLeftOut) {
  for (const auto& [unit, written] : kUnits) {
    const std::size_t count = 1'000'000 / unit.size();
    const std::string text = repeated(unit, count);
    const std::string line = quotedLine(text);
    const std::size_t kept = kQuotedTextLimit / written.size();
    EXPECT_EQ(line, repeated(written, kept) + "… (" + std::to_string(text.size() - kept * unit.size()) +
                        " more bytes)")
        << written;
  }
}

TEST(ConsoleLine, ACutNeverSplitsAnEscapeOrACharacter) {
  // Three bytes of "€" or four of an escape do not divide what is left of the prefix after "ab": the
  // cut falls before the unit that would not fit whole.
  for (const auto& [unit, written] :
       {std::pair<std::string, std::string>{"\xe2\x82\xac", "\xe2\x82\xac"}, {"\x01", "\\x01"}}) {
    const std::string line = quotedLine("ab" + repeated(unit, 1000));
    const std::size_t kept = (kQuotedTextLimit - 2) / written.size();
    EXPECT_EQ(line.substr(0, line.find("… (")), "ab" + repeated(written, kept));
    EXPECT_TRUE(Foundation::isValidUTF8(line));
  }
}

// The number a full line ends with: every input byte it did not show.
std::size_t leftOutNumber(const std::string& line) {
  const std::string_view mark = " … (the line leaves out ";
  const auto at = line.rfind(mark);
  return at == std::string::npos ? 0 : std::stoul(line.substr(at + mark.size()));
}

TEST(ConsoleLine, ALineStopsAtItsBoundAndEndsWithWhatItLeftOut) {
  for (const auto& [unit, written] : kUnits) {
    // A thousand header fields of 300 bytes each, of the costliest kind.
    ConsoleLine line;
    line.append("Response: {");
    const std::string value = repeated(unit, 300 / unit.size());
    std::size_t shown = 0;
    for (int i = 0; i < 1000; ++i) {
      line.append(", \"").quote(value).append("\"");
      if (!line.full()) ++shown;
    }
    const std::string text = line.str();
    EXPECT_LE(text.size(), kConsoleLineLimit) << written;
    EXPECT_TRUE(line.full()) << written;
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // The fields after the last whole one, each of its pieces counted as it came in, whether it
    // was the piece that did not fit or one after it.
    std::size_t pieces = 0;
    const std::string shownPart = text.substr(0, text.rfind(" … (the line leaves out "));
    const std::string whole = ", \"" + ConsoleLine().quote(value).str() + "\"";
    if (shownPart.size() > 11 + shown * whole.size()) pieces = 3;  // the opening quote of the next field
    EXPECT_EQ(leftOutNumber(text), (1000 - shown) * (value.size() + 4) - pieces) << written;
  }
  // Own words too long for the line are only counted, never escaped.
  ConsoleLine own;
  own.append("head ").append(std::string(kConsoleLineLimit, '\x01'));
  EXPECT_EQ(own.str(), "head  … (the line leaves out " + std::to_string(kConsoleLineLimit) + " more bytes)");
}

// `text` with each byte percent-encoded `depth` times over: "S" is "%53", then "%2553", ...
std::string percentEncoded(std::string_view text, int depth) {
  std::string out;
  for (const char c : text) {
    out += '%';
    for (int level = 1; level < depth; ++level) out += "25";
    out += fmt::format("{:02X}", static_cast<unsigned char>(c));
  }
  return out;
}

// `text` percent-decoded until nothing is left to decode.
std::string fullyDecoded(std::string text) {
  for (bool decoded = true; decoded;) {
    decoded = false;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
        decoded = true;
      } else {
        out += text[i];
      }
    }
    text = out;
  }
  return text;
}

// `text` with each byte percent-encoded once and then the "%" and the hex digits of that encoded
// again: "S" is "%25%35%33".
std::string digitsEncoded(std::string_view text) {
  std::string out;
  for (const char c : text) {
    for (const char digit : fmt::format("%{:02X}", static_cast<unsigned char>(c)))
      out += fmt::format("%{:02X}", static_cast<unsigned char>(digit));
  }
  return out;
}

std::string lowerCased(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string caseSwapped(std::string text) {
  for (char& c : text) {
    const auto u = static_cast<unsigned char>(c);
    c = static_cast<char>(std::islower(u) ? std::toupper(u) : std::tolower(u));
  }
  return text;
}

TEST(ConsoleLine, MaskedLinesShowNoPartOfASecretWhereTheCutFalls) {
  const std::string secret = "S3cr3tT0k3nValue";
  const std::size_t none = std::string::npos;
  struct Case {
    std::string name, text;
    std::size_t cutAt = std::string::npos;  // where the shown part must end, when the case says
  } cases[] = {
      {"raw, across the cut", std::string(kQuotedTextLimit - 4, 'a') + secret + std::string(5000, 'b')},
      {"percent-encoded, across the cut",
       std::string(kQuotedTextLimit - 10, 'a') + "%53%33cr3tT0k3nValue" + std::string(5000, 'b')},
      {"named value, across the cut",
       std::string(kQuotedTextLimit - 16, 'a') + "&access_token=" + secret + std::string(5000, 'b')},
      {"within the prefix", "x " + secret + " y" + std::string(5000, 'b')},
      // Deeper than any look past the cut would reach: the start of the spelling is cut off.
      {"percent-encoded ten times over, across the cut",
       std::string(kQuotedTextLimit - 60, 'a') + percentEncoded(secret, 10) + std::string(5000, 'b')},
      {"percent-encoded fifty times over, starting in the prefix",
       std::string(kQuotedTextLimit - 150, 'a') + percentEncoded(secret, 50) + std::string(5000, 'b')},
      {"a cut inside an encoded byte",
       std::string(kQuotedTextLimit - 2, 'a') + "%2553" + std::string(5000, 'b')},
      {"upper-cased, across the cut",
       std::string(kQuotedTextLimit - 4, 'a') + "S3CR3TT0K3NVALUE" + std::string(5000, 'b'),
       kQuotedTextLimit - 4},
      {"case-swapped, across the cut",
       std::string(kQuotedTextLimit - 4, 'a') + caseSwapped(secret) + std::string(5000, 'b'),
       kQuotedTextLimit - 4},
      // Two bytes whole, "%25%35%33%25%33%33", and the cut inside the third's encoded "%".
      {"hex digits encoded too, across the cut",
       std::string(kQuotedTextLimit - 23, 'a') + digitsEncoded(secret) + std::string(5000, 'b'),
       kQuotedTextLimit - 23},
      // "%25%32%35%35%33" is "S" three times encoded, the "%" and each digit at its own depth; the cut
      // leaves "%25%32%" of the next byte, the start of an encoded "2".
      {"three times encoded in a mix, the cut inside a digit",
       std::string(kQuotedTextLimit - 22, 'a') + "%25%32%35%35%33%25%32%35%33%33" + std::string(5000, 'b'),
       kQuotedTextLimit - 22},
      // "%%35%33" is "S" with only its digits encoded; the cut leaves "%%3".
      {"a literal \"%\" and encoded digits, the cut inside the first digit",
       std::string(kQuotedTextLimit - 3, 'a') + "%%35%33%%33%33cr3tT0k3nValue" + std::string(5000, 'b'),
       kQuotedTextLimit - 3},
  };
  for (const auto& c : cases) {
    const std::string line = ConsoleLine::masked({secret}).quote(c.text).str();
    for (const char* part : {"s3c", "cr3t", "value"})
      EXPECT_EQ(lowerCased(fullyDecoded(line)).find(part), std::string::npos) << c.name << ": " << line;
    EXPECT_EQ(fullyDecoded(line).find("S3"), std::string::npos) << c.name << ": " << line;
    EXPECT_NE(line.find(" more bytes)"), std::string::npos) << c.name;
    if (c.cutAt != none) {
      EXPECT_EQ(line,
                c.text.substr(0, c.cutAt) + "… (" + std::to_string(c.text.size() - c.cutAt) + " more bytes)")
          << c.name;
    }
  }
  EXPECT_EQ(ConsoleLine::masked({secret}).quote("u?access_token=" + secret + "&x=1").str(),
            "u?access_token=<masked>&x=1");
}

// A line of noise that could start many spellings at every place, each spelling at many depths:
// masking still takes it whole, and finds a secret after it. (A parse that tried each spelling
// afresh would never end here.)
TEST(ConsoleLine, NoiseOfEncodingsIsMaskedWhole) {
  const std::string secret = "S3cr3tT0k3nValue";
  std::mt19937 random(7);
  std::string mixed;
  while (mixed.size() < kConsoleLineLimit) mixed += "%2534"[random() % 5];
  const std::vector<std::pair<std::string, std::string>> noises{
      {"encoded encodings", repeated("%25%35%32", kConsoleLineLimit / 9)},
      {"percent signs", std::string(kConsoleLineLimit, '%')},
      {"one encoding at every depth", "%" + repeated("25", kConsoleLineLimit / 2)},
      {"percent signs before digits",
       std::string(kConsoleLineLimit / 2, '%') + repeated("35", kConsoleLineLimit / 4)},
      {"a random mix", mixed},
  };
  for (const auto& [name, noise] : noises) {
    EXPECT_EQ(Foundation::maskSecrets(noise, {secret}), noise) << name;
    EXPECT_EQ(Foundation::maskSecrets(noise + secret, {secret}), noise + "<masked>") << name;
    EXPECT_TRUE(ConsoleLine::masked({secret}).quote(noise).str().ends_with(" more bytes)")) << name;
  }
}

// Once the configuration names a secret, every line masks it, in its own words and its quoted
// texts alike, and a text shortened for a message is cut clear of it too.
TEST(ConsoleLine, EveryLineMasksTheConfiguredSecrets) {
  const std::string secret = "Zq8Secret4Wn";
  Foundation::setConsoleSecrets([&] { return std::vector<std::string>{secret}; });
  EXPECT_EQ(ConsoleLine().append("own " + secret + " words ").quote("quoted " + secret).str(),
            "own <masked> words quoted <masked>");
  const std::string cut = Foundation::shortened(std::string(kQuotedTextLimit - 4, 'k') + secret);
  EXPECT_EQ(cut,
            std::string(kQuotedTextLimit - 4, 'k') + "… (" + std::to_string(secret.size()) + " more bytes)");
  Foundation::setConsoleSecrets({});
  EXPECT_EQ(ConsoleLine().append(secret).str(), secret);
}

TEST(ConsoleLine, AKeptTextIsShortenedAtACharacter) {
  struct Case {
    std::string text, shortened;
  } cases[] = {
      {std::string(kQuotedTextLimit, 'a'), std::string(kQuotedTextLimit, 'a')},
      {std::string(kQuotedTextLimit + 1, 'a'), std::string(kQuotedTextLimit, 'a').append("… (1 more bytes)")},
      // "€" is three bytes: the cut falls before the one that would not fit whole.
      {std::string("a").append(repeated("\xe2\x82\xac", 1000)),
       std::string("a").append(repeated("\xe2\x82\xac", 85)).append("… (2745 more bytes)")},
  };
  for (const auto& c : cases) EXPECT_EQ(Foundation::shortened(c.text), c.shortened);
}

TEST(ConsoleLine, PrintLineWritesTheLineAndItsBreakInOnePiece) {
  testing::internal::CaptureStdout();
  Foundation::printLine(ConsoleLine().append("one ").quote("t\x1b"));
  Foundation::printLine("two");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "one t\\x1b\ntwo\n");
}

// Standard output and standard error on one pipe, as topshelf's console is: a line written to
// either stream by one thread never has another thread's line inside it.
TEST(ConsoleLine, LinesOfTwoThreadsAndTwoStreamsNeverInterleave) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::fflush(stdout);
  const int savedOut = ::dup(STDOUT_FILENO), savedErr = ::dup(STDERR_FILENO);
  ::dup2(ends[1], STDOUT_FILENO);
  ::dup2(ends[1], STDERR_FILENO);
  ::close(ends[1]);
  std::string received;
  std::thread reader([&] {
    char buffer[65536];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
      received.append(buffer, static_cast<std::size_t>(n));
  });
  const std::string a(20'000, 'a'), b(20'000, 'b');
  std::thread toErr([&] {
    for (int i = 0; i < 100; ++i) Foundation::printLine(std::cerr, ConsoleLine().append(a));
  });
  for (int i = 0; i < 100; ++i) Foundation::printLine(ConsoleLine().append(b));
  toErr.join();
  ::dup2(savedOut, STDOUT_FILENO);
  ::dup2(savedErr, STDERR_FILENO);
  ::close(savedOut);
  ::close(savedErr);
  reader.join();
  ::close(ends[0]);
  std::size_t lines = 0;
  for (std::size_t start = 0; start < received.size(); ++lines) {
    const std::size_t end = received.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string_view line(received.data() + start, end - start);
    EXPECT_TRUE(line == a || line == b) << "line " << lines << " is mixed";
    if (line != a && line != b) break;
    start = end + 1;
  }
  EXPECT_EQ(lines, 200u);
}

// A line stuck in a stream nobody drains holds the console only: another thread still flushes
// standard output, as ThreadSanitizer's _exit does.
TEST(ConsoleLine, ALineStuckInAStreamLeavesStandardOutputToOtherThreads) {
  struct Stuck : std::streambuf {
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false, released = false;
    std::streamsize xsputn(const char*, std::streamsize n) override {
      std::unique_lock lock(mutex);
      inside = true;
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
      return n;
    }
  } stuck;
  std::ostream stream(&stuck);
  std::thread writer([&] { Foundation::printLine(stream, "stuck"); });
  {
    std::unique_lock lock(stuck.mutex);
    stuck.changed.wait(lock, [&] { return stuck.inside; });
  }
  auto flushed = std::async(std::launch::async, [] { std::fflush(stdout); });
  const bool free = flushed.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  {
    std::lock_guard lock(stuck.mutex);
    stuck.released = true;
  }
  stuck.changed.notify_all();
  writer.join();
  flushed.wait();
  EXPECT_TRUE(free);
}

// The console's file, filled through a description of its own by another writer.
int otherWriter = -1;

// To the last byte it takes.
void fillWhatIsLeft(int) {
  const std::string bytes(4096, 'o');
  while (::write(otherWriter, bytes.data(), bytes.size()) > 0) {
  }
  while (::write(otherWriter, bytes.data(), 1) > 0) {
  }
}

// Another writer of the console's pipe or terminal takes the room poll() showed, each time, before
// the line is written: the write finds none and the line waits no longer than the console's budget,
// never for as long as nobody reads, nor for as long as poll() shows room the write cannot take (a
// terminal frees room of its own accord, a little at a time). A write that blocks is let go once
// the test stops filling and drains the file.
TEST(ConsoleLine, ALineWhoseRoomAnotherWriterTookWaitsNoLongerThanTheBudget) {
  struct Console {
    std::string name;
    int write = -1, read = -1;
  };
  std::vector<Console> consoles;
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  consoles.push_back({"a pipe", ends[1], ends[0]});
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  termios raw{};
  ASSERT_EQ(::tcgetattr(terminal, &raw), 0);
  ::cfmakeraw(&raw);
  ASSERT_EQ(::tcsetattr(terminal, TCSANOW, &raw), 0);
  consoles.push_back({"a terminal", terminal, master});
  for (const auto& console : consoles) {
    otherWriter =
        ::open(("/proc/self/fd/" + std::to_string(console.write)).c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY);
    ASSERT_GE(otherWriter, 0) << console.name;
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(console.write, STDOUT_FILENO);
    Foundation::setConsoleWriteHook(fillWhatIsLeft);
    auto printed = std::async(std::launch::async, [] { Foundation::printLine("a line"); });
    const bool returned = printed.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    Foundation::setConsoleWriteHook(nullptr);
    ::fcntl(console.read, F_SETFL, O_NONBLOCK);
    char buffer[65536];
    while (printed.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      while (::read(console.read, buffer, sizeof buffer) > 0) {
      }
    }
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(otherWriter);
    EXPECT_TRUE(returned) << console.name;
  }
  for (const auto& console : consoles) {
    ::close(console.write);
    ::close(console.read);
  }
}

}  // namespace
