#include "foundation/Bundle.hpp"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Locale.hpp"

namespace {

namespace fs = std::filesystem;
using Foundation::Bundle;
using Foundation::Locale;

std::string xmlStrings(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
  for (const auto& [k, v] : entries) out += "<key>" + k + "</key><string>" + v + "</string>\n";
  return out + "</dict>\n</plist>\n";
}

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

class BundleDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "bundle-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    Locale::setPreferredLanguagesForTesting(std::nullopt);
    fs::remove_all(dir_);
  }
  void write(const fs::path& relative, const std::string& content) {
    fs::create_directories((dir_ / relative).parent_path());
    std::ofstream(dir_ / relative, std::ios::binary) << content;
  }
  static void prefer(std::vector<std::string> languages) {
    Locale::setPreferredLanguagesForTesting(std::move(languages));
  }

  fs::path dir_;
};

TEST_F(BundleDirectory, OpensOnlyADirectory) {
  write("file", "x");
  EXPECT_EQ(Bundle::open(dir_ / "file"), nullptr);
  EXPECT_EQ(Bundle::open(dir_ / "missing"), nullptr);
  auto bundle = Bundle::open(dir_);
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(bundle->resourceURL(), bundle->bundleURL());
  EXPECT_FALSE(bundle->infoDictionary().has_value());
}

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
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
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
  EXPECT_EQ(bundle->localizations(), (std::vector<std::string>{"Base", "cs", "en", "pt-BR", "sk"}));

  struct Case {
    std::vector<std::string> preferred;
    std::string key, value;
    std::optional<std::string> table;
    std::string expected;
  };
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
    std::optional<std::string_view> table;
    if (c.table) table = *c.table;
    EXPECT_EQ(bundle->localizedString(c.key, c.value, table), c.expected)
        << ::testing::PrintToString(c.preferred) << " " << c.key;
  }
}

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
  const std::vector<Case> cases = {
      {"malformed", "\"Movies\" = \"Films\";"},
      {"not a dictionary", "<plist version=\"1.0\"><string>Movies</string></plist>"},
      {"truncated binary", binaryStrings({{"Movies", "Films"}}).substr(0, 20)},
  };
  for (const auto& c : cases) {
    write("en.lproj/Localizable.strings", c.content);
    auto bundle = Bundle::open(dir_);
    prefer({"en"});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(bundle->localizedString("Movies", ""), "Movies") << c.what;
    EXPECT_EQ(bundle->localizedString("TvShows", ""), "TvShows") << c.what;
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Localizable.strings"), std::string::npos) << c.what << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
  }
}

TEST_F(BundleDirectory, ValuesThatAreNoTextAreSkipped) {
  write("en.lproj/Localizable.strings",
        "<plist version=\"1.0\"><dict><key>n</key><integer>3</integer>"
        "<key>t</key><string>text</string></dict></plist>");
  prefer({"en"});
  auto bundle = Bundle::open(dir_);
  EXPECT_EQ(bundle->localizedString("n", ""), "n");
  EXPECT_EQ(bundle->localizedString("t", ""), "text");
}

void codeInThisBinary() {}

TEST(BundleForCode, IsTheDirectoryOfTheBinaryHoldingTheCode) {
  auto bundle = Bundle::forCode(reinterpret_cast<const void*>(&codeInThisBinary));
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(fs::canonical(bundle->bundleURL()), fs::canonical(fs::path(QUILLMERE_BINARY_DIR) / "bin"));
  EXPECT_EQ(Bundle::forCode(nullptr), nullptr);
}

}  // namespace
