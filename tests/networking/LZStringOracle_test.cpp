// Our compressor against the published lz-string 1.5.0 under node, on a generated corpus.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Quillmere/networking/LZString.hpp"
#include "foundation/String.hpp"

namespace {

namespace fs = std::filesystem;

struct Text {
  std::string name;
  std::string bytes;
};

class Corpus {
 public:
  std::vector<Text> texts;

  // `units` UTF-16 code units drawn by `pick` (a scalar outside the BMP counts two).
  template <class Pick>
  void random(const std::string& name, std::size_t units, Pick pick) {
    std::string s;
    for (std::size_t n = 0; n < units;) {
      const char32_t cp = pick();
      Foundation::appendUTF8(s, cp);
      n += cp >= 0x10000 ? 2 : 1;
    }
    add(name + " units=" + std::to_string(units), std::move(s));
  }

  void add(std::string name, std::string bytes) { texts.push_back({std::move(name), std::move(bytes)}); }

  std::mt19937 rng{20240517};
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }
  char32_t in(char32_t lo, char32_t hi) { return std::uniform_int_distribution<char32_t>(lo, hi)(rng); }
  char32_t bmp() {
    for (;;) {
      char32_t cp = in(0x100, 0xFFFF);
      if (cp < 0xD800 || cp > 0xDFFF) return cp;
    }
  }
};

Corpus makeCorpus() {
  Corpus c;
  for (int i = 0; i < 150; ++i) c.random("ascii", 1 + c.below(300), [&] { return c.in(0, 0x7F); });
  for (int i = 0; i < 80; ++i) c.random("latin-1", 1 + c.below(300), [&] { return c.in(0x20, 0xFF); });
  for (int i = 0; i < 80; ++i) c.random("bmp", 1 + c.below(300), [&] { return c.bmp(); });
  for (int i = 0; i < 40; ++i) c.random("astral", 2 + c.below(300), [&] { return c.in(0x10000, 0x10FFFF); });
  for (int i = 0; i < 40; ++i)
    c.random("mixed", 1 + c.below(2000), [&]() -> char32_t {
      switch (c.below(4)) {
        case 0:
          return c.in(0x61, 0x66);
        case 1:
          return c.in(0x80, 0xFF);
        case 2:
          return c.bmp();
        default:
          return c.in(0x10000, 0x10FFFF);
      }
    });

  for (char32_t cp : {0x0u, 0x7Fu, 0x80u, 0xFFu, 0x100u, 0xFFFDu, 0xFFFEu, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    std::string s;
    Foundation::appendUTF8(s, cp);
    c.add("single", s);
    c.add("double", s + s);
  }

  // Runs of distinct units move the code width across its steps at every length.
  for (std::size_t n = 1; n <= 600; ++n) {
    std::string low, high;
    for (std::size_t i = 0; i < n; ++i) {
      Foundation::appendUTF8(low, static_cast<char32_t>(0x20 + i % 0xE0));
      Foundation::appendUTF8(high, static_cast<char32_t>(0x4E00 + i));
    }
    c.add("distinct-low n=" + std::to_string(n), low);
    c.add("distinct-high n=" + std::to_string(n), high);
  }
  for (std::size_t step = 4; step <= (1u << 17); step *= 2)
    for (std::size_t units = step - 2; units <= step + 2; ++units)
      c.random("binary near step", units, [&] { return c.in(0x61, 0x62); });

  std::string json, values, a(100000, 'a'), ab;
  for (int i = 0; json.size() < 100000; ++i)
    json += R"({"_id":")" + std::to_string(9000 + i * 37) + R"(","title":"Film )" + std::to_string(i % 97) +
            R"(","year":)" + std::to_string(1950 + i % 70) + R"(,"lang":["cs","sk"]},)";
  for (int i = 0; values.size() < 100000; ++i) values += "value=tt" + std::to_string(1000000 + i * 13) + "&";
  for (int i = 0; i < 50000; ++i) ab += "ab";
  c.add("repetitive json", json);
  c.add("repetitive values", values);
  c.add("repetitive a", a);
  c.add("repetitive ab", ab);

  for (int i = 0; i < 3; ++i) {
    c.random("long alphabet=2", 1 + c.below(100000), [&] { return c.in(0x30, 0x31); });
    c.random("long alphabet=16", 1 + c.below(100000), [&] { return c.in(0x41, 0x50); });
    c.random("long alphabet=64", 1 + c.below(100000), [&] { return c.in(0x100, 0x13F); });
    c.random("long alphabet=1000", 1 + c.below(100000), [&] { return c.in(0x3000, 0x33E7); });
    c.random("long bmp", 1 + c.below(100000), [&] { return c.bmp(); });
    c.random("long astral", 2 + c.below(100000), [&] { return c.in(0x1F300, 0x1F6FF); });
  }
  c.random("long bmp max", 100000, [&] { return c.bmp(); });
  // Nearly every unit of a high-entropy ASCII text starts a new phrase, so the phrase table fills past
  // the size first taken from the text and has to grow; the other texts never get that far.
  for (std::size_t units : {2100u, 4000u, 16000u, 65000u})
    c.random("dense ascii", units, [&] { return c.in(0, 0x7F); });

  for (int i = 0; i < 60; ++i) {
    std::string bytes(1 + c.below(200), '\0');
    for (auto& b : bytes) b = static_cast<char>(c.below(256));
    c.add("random bytes", bytes);
  }
  for (std::string_view bad :
       {"\xed\xa0\x80", "\xed\xbf\xbf\xf0\x9f\x98", "\xc0\xaf", "\xf4\x90\x80\x80", "x\xe2\x82"})
    c.add("invalid", std::string(bad));
  return c;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Installs lz-string from the committed lock file into the build tree, once; the tests of this file
// may run side by side, so one installs while the others wait.
fs::path installOracle() {
  const fs::path source = fs::path(QUILLMERE_SOURCE_DIR) / "tests/networking/lzstring-oracle";
  const fs::path dir = fs::path(QUILLMERE_BINARY_DIR) / "lzstring-oracle";
  fs::create_directories(dir);
  const int lock = ::open((dir / "install.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) return {};
  struct Unlock {
    int fd;
    ~Unlock() { ::close(fd); }
  } unlock{lock};
  bool lockChanged = readFile(source / "package-lock.json") != readFile(dir / "package-lock.json");
  for (const char* f : {"package.json", "package-lock.json", "compress.js"})
    fs::copy_file(source / f, dir / f, fs::copy_options::overwrite_existing);
  const bool installed =
      readFile(dir / "node_modules/lz-string/package.json").find("\"version\": \"1.5.0\"") !=
      std::string::npos;
  if (installed && !lockChanged) return dir;
  const std::string command = "cd '" + dir.string() + "' && npm ci --no-audit --no-fund --loglevel=error";
  for (int attempt = 0; attempt < 3; ++attempt)
    if (std::system(command.c_str()) == 0) return dir;
  return {};
}

// The published compressor's output for each text, in order, through files named after `name`;
// fewer lines than texts when node fails.
std::vector<std::string> published(const fs::path& dir, const std::string& name,
                                   const std::vector<Text>& texts) {
  {
    std::ofstream out(dir / (name + ".bin"), std::ios::binary);
    for (const auto& t : texts) {
      const auto n = static_cast<std::uint32_t>(t.bytes.size());
      const char len[4] = {char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
      out.write(len, 4);
      out.write(t.bytes.data(), static_cast<std::streamsize>(t.bytes.size()));
    }
  }
  const std::string command = "node '" + (dir / "compress.js").string() + "' '" +
                              (dir / (name + ".bin")).string() + "' '" + (dir / (name + ".txt")).string() +
                              "'";
  std::vector<std::string> lines;
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << command;
    return lines;
  }
  std::ifstream expected(dir / (name + ".txt"));
  for (std::string line; std::getline(expected, line);) lines.push_back(line);
  return lines;
}

TEST(LZStringOracle, MatchesPublishedLzString) {
  const fs::path dir = installOracle();
  ASSERT_FALSE(dir.empty()) << "npm ci of lz-string@1.5.0 failed (node and npm come with scripts/setup)";

  Corpus corpus = makeCorpus();
  corpus.add("empty", "");
  const std::vector<std::string> theirs = published(dir, "corpus", corpus.texts);
  ASSERT_EQ(theirs.size(), corpus.texts.size());

  int mismatches = 0;
  for (std::size_t i = 0; i < corpus.texts.size(); ++i) {
    const std::string ours = Quillmere::LZString().compressToEncodedURIComponent(corpus.texts[i].bytes);
    if (corpus.texts[i].bytes.empty()) {
      EXPECT_EQ(ours, "");
      EXPECT_EQ(theirs[i], "Q");  // the published form writes the end marker even for nothing
      continue;
    }
    if (ours != theirs[i] && ++mismatches <= 10)
      ADD_FAILURE() << "#" << i << " " << corpus.texts[i].name << ": ours " << ours.size()
                    << " characters, theirs " << theirs[i].size();
  }
  EXPECT_EQ(mismatches, 0) << "of " << corpus.texts.size() << " texts";
}

// From this many bytes on a text could number more codes than a packed phrase slot holds, so the
// compressor keeps its phrases in wide slots; no shorter text goes that way.
constexpr std::size_t kWideSlotBytes = ((std::size_t{1} << 24) - 0x10010) / 2;  // 8,355,832

// A filter value list a little past that size, as the filter parameter packs it: mostly
// identifiers, with some titles beyond ASCII and beyond the Basic Multilingual Plane. Random
// digits keep the phrases short, which the published compressor needs to finish in a few seconds,
// and still enter some 860,000 codes, so the code width climbs to 20 bits.
TEST(LZStringOracle, TextPastTheWideSlotSize) {
  const fs::path dir = installOracle();
  ASSERT_FALSE(dir.empty()) << "npm ci of lz-string@1.5.0 failed (node and npm come with scripts/setup)";

  std::mt19937 rng{8355832};
  const char* const titles[] = {"Pelíšky", "Žluťoučký kůň", "Обыкновенное чудо", "七人の侍", "🎬 Noc"};
  std::string text = "value=";
  while (text.size() <= kWideSlotBytes) {
    if (text.size() > 6) text += "&value=";
    if (rng() % 50 == 0) {
      text += titles[rng() % std::size(titles)];
      text += ' ';
      text += std::to_string(1900 + rng() % 125);
    } else {
      text += "tt" + std::to_string(1000000 + rng() % 9000000);
    }
  }

  auto compressing = std::async(
      std::launch::async, [&text] { return Quillmere::LZString().compressToEncodedURIComponent(text); });
  const std::vector<std::string> theirs = published(dir, "wide", {{"wide", text}});
  ASSERT_EQ(theirs.size(), 1u);
  const std::string ours = compressing.get();
  EXPECT_EQ(ours.size(), theirs[0].size());
  EXPECT_TRUE(ours == theirs[0])
      << "the outputs differ first at character "
      << std::mismatch(ours.begin(), ours.end(), theirs[0].begin(), theirs[0].end()).first - ours.begin();
}

}  // namespace
