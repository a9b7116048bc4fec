/*
 * Tests for Foundation::Bundle that build bundle directories in a fresh temporary directory and
 * check how Info.plist and per-language Localizable.strings tables are read, rejected and chosen.
 * Property lists are made three ways: as XML text, through libplist's binary writer, and by
 * BinaryList, which writes binary lists byte by byte so that malformed or deeply nested content
 * can be built. hostileFiles gives one shared set of files that must be refused, each with the
 * exact reason expected in a single stderr line, and that set is run both as an Info.plist and as
 * a strings table. The fixture clears the preferred-language override in TearDown, so each test
 * sets its own languages with prefer before it looks strings up.
 */
#include "foundation/Bundle.hpp"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Locale.hpp"

namespace {

namespace fs = std::filesystem;
using Foundation::Bundle;
using Foundation::Locale;

// Keys and values are pasted in without escaping, so callers pass text with no '<' or '&'; for
// {{"a","b"}} the dict body is the single line "<key>a</key><string>b</string>".
std::string xmlStrings(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
  for (const auto& [k, v] : entries) out += "<key>" + k + "</key><string>" + v + "</string>\n";
  return out + "</dict>\n</plist>\n";
}

// libplist serializes the dictionary to binary; the buffer is copied by its explicit size, since
// binary data may hold NUL bytes, before both the buffer and the dictionary are freed.
std::string binaryStrings(const std::vector<std::pair<std::string, std::string>>& entries) {
  plist_t dict = plist_new_dict();
  for (const auto& [k, v] : entries) plist_dict_set_item(dict, k.c_str(), plist_new_string(v.c_str()));
  char* data = nullptr;
  uint32_t size = 0;
  plist_to_bin(dict, &data, &size);
  std::string out(data, size);
  free(data);
  plist_free(dict);
  return out;
}

// A binary property list written by hand, so it can hold what libplist's writer will not: texts
// with NUL, and nesting deeper than its recursive writer should be asked for. References and
// offsets take four bytes.
class BinaryList {
 public:
  // Each add method appends one object and returns its index, which other objects use as their
  // reference to it. The ASCII text is written after its marker exactly as given, so NUL or
  // non-ASCII bytes pass through unchecked.
  int ascii(std::string_view text) { return add(marker(0x5, text.size()) + std::string(text)); }
  // The marker counts UTF-16 units, not bytes, and each unit is written big-endian, so u"a"
  // becomes the bytes 00 61.
  int utf16(std::u16string_view text) {
    std::string s = marker(0x6, text.size());
    for (char16_t c : text) s += {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
    return add(s);
  }
  // Each item is a reference of four big-endian bytes, which matches the reference size that
  // bytes() declares in the trailer.
  int array(const std::vector<int>& items) {
    std::string s = marker(0xA, items.size());
    for (int item : items) s += big(static_cast<std::uint64_t>(item), 4);
    return add(s);
  }
  // A binary dictionary stores all key references first, then all value references in the same
  // order.
  int dict(const std::vector<std::pair<int, int>>& entries) {
    std::string s = marker(0xD, entries.size());
    for (const auto& entry : entries) s += big(static_cast<std::uint64_t>(entry.first), 4);
    for (const auto& entry : entries) s += big(static_cast<std::uint64_t>(entry.second), 4);
    return add(s);
  }
  // Objects follow the "bplist00" header in the order they were added, and each one's offset is
  // recorded as it is placed; the offset table comes after the last object. The 32-byte trailer is
  // six zero bytes, offset size 4, reference size 4, then the object count, the top object's index
  // and the table's offset as eight-byte numbers. With a single two-byte object, the table starts
  // at 10 and holds 00 00 00 08.
  std::string bytes(int top) const {
    std::string out = "bplist00";
    std::string offsets;
    for (const auto& object : objects_) {
      offsets += big(out.size(), 4);
      out += object;
    }
    const std::size_t table = out.size();
    out += offsets;
    out += std::string(6, '\0') + '\x04' + '\x04';
    return out + big(objects_.size(), 8) + big(static_cast<std::uint64_t>(top), 8) + big(table, 8);
  }

 private:
  // Most significant byte first: big(0x1234, 4) is 00 00 12 34, and any bytes of n above size are
  // dropped.
  static std::string big(std::uint64_t n, int size) {
    std::string out;
    for (int i = size - 1; i >= 0; --i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
    return out;
  }
  // Lengths below 15 fit in the marker's low nibble. Longer ones set that nibble to 0xF and follow
  // it with an integer object, where 0x12 marks a four-byte integer, so a 20-byte ASCII text
  // starts 5F 12 00 00 00 14.
  static std::string marker(int type, std::size_t length) {
    if (length < 15) return std::string(1, static_cast<char>(type << 4 | static_cast<int>(length)));
    return std::string{static_cast<char>(type << 4 | 0xF), '\x12'} + big(length, 4);
  }
  // The index in objects_ is the reference number, counting from 0.
  int add(std::string object) {
    objects_.push_back(std::move(object));
    return static_cast<int>(objects_.size()) - 1;
  }
  std::vector<std::string> objects_;
};

// Each list below holds CFBundleIdentifier = "b" and Movies = "Films", and one more entry "unused"
// that nobody reads, where the trouble is.
std::string xmlList(const std::string& unused) {
  // unused is spliced in as raw markup after the two entries; with "" the list holds only those
  // two.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>CFBundleIdentifier</key><string>b</string><key>Movies</key><string>Films</string>" +
         unused + "</dict></plist>\n";
}

// Gives the key "unused" a value of levels opening tags followed by their closes, so xmlNested(2)
// ends "<array><array></array></array>". With levels 0 the key has no value, and that form serves
// only to measure the fixed text.
std::string xmlNested(std::size_t levels, std::string_view open = "<array>",
                      std::string_view close = "</array>") {
  std::string opens, closes;
  for (std::size_t i = 0; i < levels; ++i) opens += open, closes += close;
  return xmlList("<key>unused</key>" + opens + closes);
}

// As many levels as fit in the size limit: far deeper than libplist can free by its recursion.
std::string xmlNestedToTheSizeLimit(std::string_view open, std::string_view close) {
  // room is what the fixed text leaves of maxFileSize, and each level costs open plus close bytes
  // (15 for arrays), so the division gives the most levels whose file stays within the limit.
  const std::size_t room = Foundation::PropertyList::maxFileSize - xmlNested(0).size();
  return xmlNested(room / (open.size() + close.size()), open, close);
}

// `unused` adds the entry's key and value and gives their references.
std::string binaryList(const std::function<std::pair<int, int>(BinaryList&)>& unused) {
  // The four texts are added in the braced list's left-to-right order and get references 0 to 3.
  // unused's objects follow them, and the dictionary, added last, becomes the top object.
  BinaryList list;
  std::vector<std::pair<int, int>> entries = {{list.ascii("CFBundleIdentifier"), list.ascii("b")},
                                              {list.ascii("Movies"), list.ascii("Films")}};
  entries.push_back(unused(list));
  return list.bytes(list.dict(entries));
}

// There are arrays arrays in all: the innermost is empty and each later one holds only the one
// before, so binaryNested(2) gives "unused" the value [[]].
std::string binaryNested(std::size_t arrays) {
  return binaryList([arrays](BinaryList& list) {
    int inner = list.array({});
    for (std::size_t i = 1; i < arrays; ++i) inner = list.array({inner});
    return std::pair{list.ascii("unused"), inner};
  });
}

// key runs before value because a braced initializer evaluates in order, so their objects are
// added in that order.
std::string binaryUnused(std::function<int(BinaryList&)> key, std::function<int(BinaryList&)> value) {
  return binaryList([&](BinaryList& list) { return std::pair{key(list), value(list)}; });
}

// Built with an explicit length, because a string made from the literal would stop at the NUL.
const std::string nul(1, '\0');
// Three UTF-16 units, a, NUL and b; the explicit length keeps the NUL, which a view made from the
// literal alone would end at.
const std::u16string_view utf16NUL(u"a\0b", 3);

// A file that must not be read as a property list, and why.
struct Hostile {
  const char* what;
  // Creates the file at the given path; it may make a FIFO or a symbolic link instead of writing
  // bytes.
  std::function<void(const fs::path&)> make;
  // The exact text expected after the file name and ": " in the single error line.
  std::string reason;
};

// The data is copied into the lambda, so the maker can still run after the caller's string is
// gone.
std::function<void(const fs::path&)> content(std::string data) {
  return [data](const fs::path& file) { std::ofstream(file, std::ios::binary) << data; };
}

// Size and depth cases sit one step past the limits the messages name: 512 levels, 262144 values
// and 4194304 bytes. A FIFO and a link to /dev/zero are both refused as not regular files, while a
// link to a regular file is read (see FilesAtTheLimitsAreRead).
std::vector<Hostile> hostileFiles() {
  const std::string hasNUL = "malformed: a text or key holds a NUL character";
  const std::string tooDeep = "nested deeper than 512 levels";
  // Makers of a single text object for binaryUnused, each holding its text by value.
  auto ascii = [](std::string text) { return [text](BinaryList& l) { return l.ascii(text); }; };
  auto utf16 = [](std::u16string_view text) { return [text](BinaryList& l) { return l.utf16(text); }; };
  return {
      {"XML, NUL in a text", content(xmlList("<key>unused</key><string>a" + nul + "b</string>")), hasNUL},
      {"XML, NUL in a key", content(xmlList("<key>un" + nul + "used</key><string>x</string>")), hasNUL},
      {"XML, character 0 in a text", content(xmlList("<key>unused</key><string>a&#0;b</string>")),
       "malformed"},
      {"binary, NUL in an ASCII text", content(binaryUnused(ascii("unused"), ascii("a" + nul + "b"))),
       hasNUL},
      {"binary, NUL in a UTF-16 text", content(binaryUnused(ascii("unused"), utf16(utf16NUL))), hasNUL},
      {"binary, NUL in an ASCII key", content(binaryUnused(ascii("un" + nul + "used"), ascii("x"))), hasNUL},
      {"binary, NUL in a UTF-16 key", content(binaryUnused(utf16(utf16NUL), ascii("x"))), hasNUL},
      // The top dictionary is one level, so 512 arrays inside it are one too many.
      {"XML, one level too deep", content(xmlNested(512)), tooDeep},
      {"XML, 20,000 levels", content(xmlNested(20'000)), tooDeep},
      {"XML, arrays as deep as the size limit allows",
       content(xmlNestedToTheSizeLimit("<array>", "</array>")), tooDeep},
      {"XML, dictionaries as deep as the size limit allows",
       content(xmlNestedToTheSizeLimit("<dict><key>k</key>", "</dict>")), tooDeep},
      {"binary, one level too deep", content(binaryNested(512)), tooDeep},
      {"binary, 20,000 levels", content(binaryNested(20'000)), tooDeep},
      // 40 arrays, each holding the next twice: 81 objects standing for 2^41 values.
      {"binary, one array used 2^40 times", content(binaryList([](BinaryList& list) {
         int inner = list.array({});
         for (int i = 0; i < 40; ++i) inner = list.array({inner, inner});
         return std::pair{list.ascii("unused"), inner};
       })),
       "more than 262144 values"},
      {"one byte over the size limit",
       content(xmlList("") +
               std::string(Foundation::PropertyList::maxFileSize - xmlList("").size() + 1, ' ')),
       "larger than 4194304 bytes"},
      {"FIFO without a writer", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       "not a regular file"},
      {"link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
       "not a regular file"},
  };
}

// Each test gets its own empty directory under the system temp directory, removed with all its
// contents afterwards.
class BundleDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "bundle-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in pattern in place, so the string then names the directory it
    // created.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // Clears the language override so that preferences set by one test do not reach the next.
    Locale::setPreferredLanguagesForTesting(std::nullopt);
    fs::remove_all(dir_);
  }
  void write(const fs::path& relative, const std::string& content) {
    // Parent directories such as en.lproj are made on demand, and an existing file is overwritten.
    fs::create_directories((dir_ / relative).parent_path());
    std::ofstream(dir_ / relative, std::ios::binary) << content;
  }
  static void prefer(std::vector<std::string> languages) {
    Locale::setPreferredLanguagesForTesting(std::move(languages));
  }

  fs::path dir_;
};

// A plain file or a missing path gives no bundle. A directory with no Info.plist is still a
// bundle, whose resources are the directory itself and which has no info dictionary.
TEST_F(BundleDirectory, OpensOnlyADirectory) {
  write("file", "x");
  EXPECT_EQ(Bundle::open(dir_ / "file"), nullptr);
  EXPECT_EQ(Bundle::open(dir_ / "missing"), nullptr);
  auto bundle = Bundle::open(dir_);
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(bundle->resourceURL(), bundle->bundleURL());
  EXPECT_FALSE(bundle->infoDictionary().has_value());
}

// Every case must still open the bundle as if Info.plist were absent, and must write exactly one
// stderr line that names the file.
TEST_F(BundleDirectory, BadInfoPlistIsMissingWithOneLineNamingTheFile) {
  struct Case {
    const char* what;
    std::optional<std::string> content;  // none: a directory where the file should be
  };
  const std::vector<Case> cases = {
      {"malformed", "<plist><dict><key>a</key>"},
      {"not a dictionary", "<plist version=\"1.0\"><array><string>a</string></array></plist>"},
      {"empty", ""},
      {"unreadable", std::nullopt},
  };
  for (const auto& c : cases) {
    // remove_all clears either a file or the directory that the unreadable case makes.
    fs::remove_all(dir_ / "Info.plist");
    if (c.content) {
      write("Info.plist", *c.content);
    } else {
      fs::create_directories(dir_ / "Info.plist");
    }
    ::testing::internal::CaptureStderr();
    auto bundle = Bundle::open(dir_);
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(bundle, nullptr) << c.what;
    EXPECT_FALSE(bundle->infoDictionary().has_value()) << c.what;
    EXPECT_EQ(bundle->infoString("CFBundleIdentifier"), std::nullopt) << c.what;
    EXPECT_NE(err.find((dir_ / "Info.plist").string()), std::string::npos) << c.what << ": " << err;
    // Counting newlines checks that the message is one line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
  }
}

// The message must match exactly: the prefix, the full path and the case's reason.
TEST_F(BundleDirectory, HostileInfoPlistLeavesNoDictionaryAndOneLineWithTheReason) {
  const fs::path file = dir_ / "Info.plist";
  for (const auto& c : hostileFiles()) {
    SCOPED_TRACE(c.what);
    // fs::remove deletes a link itself, not its target, and it removes a FIFO as well as a file.
    fs::remove(file);
    c.make(file);
    ::testing::internal::CaptureStderr();
    auto bundle = Bundle::open(dir_);
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(bundle, nullptr);
    EXPECT_FALSE(bundle->infoDictionary().has_value());
    EXPECT_EQ(err, "unreadable property list " + file.string() + ": " + c.reason + "\n");
  }
}

// Capture starts after open, so the error must come from the lookups, and the second lookup must
// not add another line.
TEST_F(BundleDirectory, HostileStringsTableIsMissingWithOneLineWithTheReason) {
  const fs::path file = dir_ / "en.lproj" / "Localizable.strings";
  fs::create_directories(file.parent_path());
  prefer({"en"});
  for (const auto& c : hostileFiles()) {
    SCOPED_TRACE(c.what);
    fs::remove(file);
    c.make(file);
    auto bundle = Bundle::open(dir_);
    ::testing::internal::CaptureStderr();
    // CFBundleIdentifier sits in the readable part of the lists built by xmlList and binaryList,
    // so getting the key back shows the whole table is dropped, not only the bad entry.
    EXPECT_EQ(bundle->localizedString("Movies", ""), "Movies");
    EXPECT_EQ(bundle->localizedString("CFBundleIdentifier", ""), "CFBundleIdentifier");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "unreadable property list " + file.string() + ": " + c.reason + "\n");
  }
}

// A strings table gives texts to show: one holding anything that is no Unicode text is missing as a
// whole, said so once. The same file as an Info.plist is read as before.
TEST_F(BundleDirectory, StringsTableThatIsNoUnicodeIsMissingWithOneLine) {
  const fs::path file = dir_ / "en.lproj" / "Localizable.strings";
  fs::create_directories(file.parent_path());
  prefer({"en"});
  auto ascii = [](std::string text) { return [text](BinaryList& l) { return l.ascii(text); }; };
  auto utf16 = [](std::u16string text) { return [text](BinaryList& l) { return l.utf16(text); }; };
  const std::string notUTF8 = "not UTF-8";
  const std::string unpaired = "a UTF-16 text holds an unpaired surrogate";
  struct Case {
    const char* what;
    std::string content;
    std::string reason;
  } cases[] = {
      {"XML, bytes that are no UTF-8", xmlList("<key>unused</key><string>a\xff\xc0</string>"), notUTF8},
      {"XML, an encoded surrogate", xmlList("<key>unused</key><string>a\xed\xa0\x80</string>"), notUTF8},
      {"XML, an overlong form in a key", xmlList("<key>un\xc0\xafused</key><string>x</string>"), notUTF8},
      {"XML, a surrogate by reference", xmlList("<key>unused</key><string>a&#xD800;</string>"), notUTF8},
      {"XML, a stray byte outside any text", xmlList("<!-- \xff -->"), notUTF8},
      {"binary, an ASCII text of other bytes", binaryUnused(ascii("unused"), ascii("a\xff")), notUTF8},
      {"binary, an ASCII key of other bytes", binaryUnused(ascii("un\xe9used"), ascii("x")), notUTF8},
      {"binary, a high surrogate at the end", binaryUnused(ascii("unused"), utf16(u"a\xD800")), unpaired},
      {"binary, a low surrogate alone", binaryUnused(ascii("unused"), utf16(u"\xDC00 a")), unpaired},
      {"binary, a pair the wrong way round", binaryUnused(ascii("unused"), utf16(u"\xDE00\xD83D")), unpaired},
      {"binary, two high surrogates", binaryUnused(utf16(u"\xD83D\xD83D\xDE00"), ascii("x")), unpaired},
  };
  // Strings tables are checked for valid Unicode text while the same bytes as an Info.plist are
  // not, and their error says "strings table" instead of "property list".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("en.lproj/Localizable.strings", c.content);
    auto bundle = Bundle::open(dir_);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // With no entry, an empty value gives the key back, while a non-empty value is returned in its
    // place.
    const std::string movies = bundle->localizedString("Movies", "");
    const std::string identifier = bundle->localizedString("CFBundleIdentifier", "fallback");
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(movies, "Movies");
    EXPECT_EQ(identifier, "fallback");
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "unreadable strings table " + file.string() + ": " + c.reason + "\n");

    // The same content as an Info.plist still gives Movies = Films; removing it afterwards leaves
    // the next case with no Info.plist.
    write("Info.plist", c.content);
    EXPECT_EQ(Bundle::open(dir_)->infoString("Movies"), "Films");
    fs::remove(dir_ / "Info.plist");
  }

  // Whole characters past the BMP, as a UTF-16 pair or by reference, are text like any other.
  const std::vector<std::pair<std::string, std::string>> fine = {
      {binaryUnused(ascii("unused"), utf16(u"\xD83D\xDE00 \u0160")), "\xF0\x9F\x98\x80 \xC5\xA0"},
      {xmlList("<key>unused</key><string>&#x1F600; \xC5\xA0</string>"), "\xF0\x9F\x98\x80 \xC5\xA0"},
  };
  // The UTF-16 pair D83D DE00 and the reference &#x1F600; both stand for U+1F600, expected as its
  // four UTF-8 bytes, then a space and U+0160 as C5 A0.
  for (const auto& [content, unused] : fine) {
    write("en.lproj/Localizable.strings", content);
    auto bundle = Bundle::open(dir_);
    ::testing::internal::CaptureStdout();
    const std::string movies = bundle->localizedString("Movies", "");
    const std::string text = bundle->localizedString("unused", "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(movies, "Films");
    EXPECT_EQ(text, unused);
  }
}

// Files exactly at each limit are read with nothing on stderr: 512 levels counting the top
// dictionary, the full maxFileSize, a UTF-16 text, and a link to a regular file.
TEST_F(BundleDirectory, FilesAtTheLimitsAreRead) {
  const fs::path file = dir_ / "Info.plist";
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  const std::vector<Case> cases = {
      {"XML, 512 levels", content(xmlNested(511))},
      {"binary, 512 levels", content(binaryNested(511))},
      {"binary, a UTF-16 text",
       content(binaryUnused([](BinaryList& l) { return l.ascii("unused"); },
                            [](BinaryList& l) { return l.utf16(u"Filmy \u010c"); }))},
      {"exactly the size limit",
       content(xmlList("") + std::string(Foundation::PropertyList::maxFileSize - xmlList("").size(), ' '))},
      {"link to a regular file",
       [this](const fs::path& link) {
         // The link's target is written through the fixture, which is why the lambda captures
         // this.
         write("real.plist", xmlList(""));
         fs::create_symlink(dir_ / "real.plist", link);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(file);
    c.make(file);
    ::testing::internal::CaptureStderr();
    auto bundle = Bundle::open(dir_);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->infoString("CFBundleIdentifier"), "b");
    EXPECT_EQ(bundle->infoString("Movies"), "Films");
  }
}

TEST_F(BundleDirectory, LocalizedStringPicksTheLanguageByPreference) {
  write("Info.plist", xmlStrings({{"CFBundleDevelopmentRegion", "en"}}));
  write("en.lproj/Localizable.strings", xmlStrings({{"Movies", "Films"}, {"empty", ""}}));
  write("cs.lproj/Localizable.strings", xmlStrings({{"Movies", "Filmy"}}));
  write("sk.lproj/Localizable.strings", binaryStrings({{"Movies", "Filmy SK"}}));
  write("pt-BR.lproj/Localizable.strings", xmlStrings({{"Movies", "Filmes"}}));
  write("Base.lproj/Localizable.strings", xmlStrings({{"Movies", "Base"}}));
  write("cs.lproj/Other.strings", xmlStrings({{"Movies", "Jiné"}}));
  auto bundle = Bundle::open(dir_);
  ASSERT_NE(bundle, nullptr);
  // Every .lproj directory name is listed, Base included, in byte order.
  EXPECT_EQ(bundle->localizations(), (std::vector<std::string>{"Base", "cs", "en", "pt-BR", "sk"}));

  struct Case {
    std::vector<std::string> preferred;
    std::string key, value;
    std::optional<std::string> table;
    std::string expected;
  };
  // A region suffix is dropped (cs-CZ gives cs), and the first preference that has a localization
  // wins (sk-SK before cs). pt_BR matches pt-BR, pt-PT falls to the only pt localization, and no
  // match uses the development region en. A table name picks another .strings file, with ""
  // meaning Localizable; a stored empty value is returned as it is, and keys match
  // case-sensitively.
  const std::vector<Case> cases = {
      {{"cs-CZ"}, "Movies", "", std::nullopt, "Filmy"},
      {{"sk"}, "Movies", "", std::nullopt, "Filmy SK"},
      {{"de-DE", "sk-SK", "cs"}, "Movies", "", std::nullopt, "Filmy SK"},
      {{"pt_BR"}, "Movies", "", std::nullopt, "Filmes"},
      {{"pt-PT"}, "Movies", "", std::nullopt, "Filmes"},
      {{}, "Movies", "", std::nullopt, "Films"},
      {{"de"}, "Movies", "", std::nullopt, "Films"},
      {{"cs"}, "Movies", "", std::string("Other"), "Jiné"},
      {{"cs"}, "Movies", "", std::string(""), "Filmy"},
      {{"sk"}, "Missing", "", std::nullopt, "Missing"},
      {{"sk"}, "Missing", "fallback", std::nullopt, "fallback"},
      {{"en"}, "empty", "", std::nullopt, ""},
      {{"en"}, "movies", "", std::nullopt, "movies"},
  };
  for (const auto& c : cases) {
    prefer(c.preferred);
    // table views into c.table, which outlives the call.
    std::optional<std::string_view> table;
    if (c.table) table = *c.table;
    EXPECT_EQ(bundle->localizedString(c.key, c.value, table), c.expected)
        << ::testing::PrintToString(c.preferred) << " " << c.key;
  }
}

// Neither preference matches, so the region comes from CFBundleDevelopmentRegion, cs here, rather
// than en.
TEST_F(BundleDirectory, DevelopmentRegionComesFromTheInfoPlist) {
  write("Info.plist", xmlStrings({{"CFBundleDevelopmentRegion", "cs"}}));
  write("en.lproj/Localizable.strings", xmlStrings({{"Movies", "Films"}}));
  write("cs.lproj/Localizable.strings", xmlStrings({{"Movies", "Filmy"}}));
  prefer({"de"});
  EXPECT_EQ(Bundle::open(dir_)->localizedString("Movies", ""), "Filmy");
}

TEST_F(BundleDirectory, BadStringsTableIsMissingAndReportedOnce) {
  struct Case {
    const char* what;
    std::string content;
  };
  // The old text form "key" = "value"; is not accepted as a strings table.
  const std::vector<Case> cases = {
      {"malformed", "\"Movies\" = \"Films\";"},
      {"not a dictionary", "<plist version=\"1.0\"><string>Movies</string></plist>"},
      {"truncated binary", binaryStrings({{"Movies", "Films"}}).substr(0, 20)},
  };
  for (const auto& c : cases) {
    write("en.lproj/Localizable.strings", c.content);
    auto bundle = Bundle::open(dir_);
    // prefer is called after open, so preferences are read at lookup time.
    prefer({"en"});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(bundle->localizedString("Movies", ""), "Movies") << c.what;
    EXPECT_EQ(bundle->localizedString("TvShows", ""), "TvShows") << c.what;
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Localizable.strings"), std::string::npos) << c.what << ": " << err;
    // Two failed lookups in one table produce a single line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
  }
}

// Only string values count: the integer entry is skipped, and its key comes back.
TEST_F(BundleDirectory, ValuesThatAreNoTextAreSkipped) {
  write("en.lproj/Localizable.strings",
        "<plist version=\"1.0\"><dict><key>n</key><integer>3</integer>"
        "<key>t</key><string>text</string></dict></plist>");
  prefer({"en"});
  auto bundle = Bundle::open(dir_);
  EXPECT_EQ(bundle->localizedString("n", ""), "n");
  EXPECT_EQ(bundle->localizedString("t", ""), "text");
}

// Its address lies in the test executable, which gives forCode a piece of code to locate.
void codeInThisBinary() {}

TEST(BundleForCode, IsTheDirectoryOfTheBinaryHoldingTheCode) {
  auto bundle = Bundle::forCode(reinterpret_cast<const void*>(&codeInThisBinary));
  ASSERT_NE(bundle, nullptr);
  // Both paths are made canonical so that links or relative parts do not affect the comparison;
  // the expected bundle is the bin directory under the directory QUILLMERE_BINARY_DIR names.
  EXPECT_EQ(fs::canonical(bundle->bundleURL()), fs::canonical(fs::path(QUILLMERE_BINARY_DIR) / "bin"));
  // A null address gives no bundle.
  EXPECT_EQ(Bundle::forCode(nullptr), nullptr);
}

}  // namespace
