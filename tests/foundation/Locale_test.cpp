/*
 * Checks how Locale turns LANGUAGE, LC_ALL, LC_MESSAGES, LC_TIME and LANG into a list of preferred
 * language tags and a current locale identifier. The fixture unsets all five before each test and
 * restores them afterwards. Each change is followed by refreshFromEnvironment, because Locale
 * keeps what it read until that call. Test overrides, while set, take the place of the
 * environment, and the last test times lookups under very long settings.
 */
#include "foundation/Locale.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Bundle.hpp"
#include "foundation/DateFormatter.hpp"

namespace {

using Foundation::Bundle;
using Foundation::Locale;

// Sets the locale variables for one test and puts the machine's own back afterwards; Locale reads
// them again each time.
class LocaleEnvironment : public ::testing::Test {
 protected:
  // SetUp unsets each of these, so a case sees only the variables it sets itself.
  static constexpr const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_TIME", "LANG"};

  void SetUp() override {
    for (const char* name : names) {
      // Saved before unsetting so TearDown can put the value back; a variable absent here is unset
      // again there.
      if (const char* v = std::getenv(name)) saved_[name] = v;
      unsetenv(name);
    }
    Locale::refreshFromEnvironment();
  }
  void TearDown() override {
    for (const char* name : names) {
      auto it = saved_.find(name);
      if (it == saved_.end()) {
        unsetenv(name);
      } else {
        setenv(name, it->second.c_str(), 1);
      }
    }
    // Overrides are cleared before the refresh so the next test reads the environment, not a value
    // left by this one.
    Locale::setPreferredLanguagesForTesting(std::nullopt);
    Locale::setCurrentForTesting(std::nullopt);
    Locale::refreshFromEnvironment();
  }
  // Variables not named in env keep what they hold, so callers run SetUp first to start from
  // nothing.
  static void set(const std::map<std::string, std::string>& env) {
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    Locale::refreshFromEnvironment();
  }

 private:
  std::map<std::string, std::string> saved_;
};

TEST_F(LocaleEnvironment, PreferredLanguagesFollowTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> expected;
  };
  // Codeset and modifier are dropped and the underscore becomes a hyphen, so cs_CZ.UTF-8 gives
  // cs-CZ, while C, POSIX and C.UTF-8 give nothing. LANGUAGE splits at colons with empty and
  // repeated entries dropped, so cs::cs:en_GB gives cs, en-GB. An empty or C LANGUAGE falls
  // through to the other variables.
  const std::vector<Case> cases = {
      {{}, {}},
      {{{"LANG", "cs_CZ.UTF-8"}}, {"cs-CZ"}},
      {{{"LANG", "C"}}, {}},
      {{{"LANG", "POSIX"}}, {}},
      {{{"LANG", "C.UTF-8"}}, {}},
      {{{"LANG", "sk"}}, {"sk"}},
      {{{"LANGUAGE", "sk:cs_CZ:en"}, {"LANG", "de_DE.UTF-8"}}, {"sk", "cs-CZ", "en"}},
      {{{"LANGUAGE", "cs::cs:en_GB"}}, {"cs", "en-GB"}},
      {{{"LANGUAGE", ""}, {"LC_ALL", "sk_SK.UTF-8@euro"}, {"LANG", "en_US"}}, {"sk-SK"}},
      {{{"LANGUAGE", "C"}, {"LANG", "cs_CZ"}}, {"cs-CZ"}},
      {{{"LC_MESSAGES", "cs_CZ"}, {"LANG", "en_US"}}, {"cs-CZ"}},
      // LC_ALL outranks LANG even when it names no language.
      {{{"LC_ALL", "C"}, {"LANG", "cs_CZ"}}, {}},
      {{{"LANG", "x"}}, {}},
      {{{"LANG", "../../etc"}}, {}},
  };
  for (const auto& c : cases) {
    // SetUp is run again so the previous case's variables do not carry into this one.
    SetUp();
    set(c.env);
    EXPECT_EQ(Locale::preferredLanguages(), c.expected) << ::testing::PrintToString(c.env);
  }
}

TEST_F(LocaleEnvironment, TestOverrideWinsOverTheEnvironment) {
  set({{"LANG", "cs_CZ.UTF-8"}});
  Locale::setPreferredLanguagesForTesting(std::vector<std::string>{"sk-SK", "en"});
  EXPECT_EQ(Locale::preferredLanguages(), (std::vector<std::string>{"sk-SK", "en"}));
  // An empty override still wins: the list is empty although LANG names Czech.
  Locale::setPreferredLanguagesForTesting(std::vector<std::string>{});
  EXPECT_TRUE(Locale::preferredLanguages().empty());
  Locale::setPreferredLanguagesForTesting(std::nullopt);
  EXPECT_EQ(Locale::preferredLanguages(), std::vector<std::string>{"cs-CZ"});
}

TEST_F(LocaleEnvironment, CurrentLocaleIdentifier) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string expected;
  };
  // Without a usable setting the identifier is en_US_POSIX; LC_ALL outranks LC_TIME, which
  // outranks LANG, and the codeset and @euro modifier are stripped.
  const std::vector<Case> cases = {
      {{}, "en_US_POSIX"},
      {{{"LANG", "C.UTF-8"}}, "en_US_POSIX"},
      {{{"LANG", "cs_CZ.UTF-8"}}, "cs_CZ"},
      {{{"LC_TIME", "sk_SK"}, {"LANG", "en_US"}}, "sk_SK"},
      {{{"LC_ALL", "de_DE@euro"}, {"LC_TIME", "sk_SK"}}, "de_DE"},
      // One whose name ICU cannot keep would leave every date unread.
      {{{"LC_ALL", "cs_CZ_" + std::string(200, 'A')}, {"LANG", "sk_SK"}}, "en_US_POSIX"},
  };
  for (const auto& c : cases) {
    SetUp();
    set(c.env);
    EXPECT_EQ(Locale::current().identifier(), c.expected) << ::testing::PrintToString(c.env);
  }
  Locale::setCurrentForTesting("cs_CZ");
  EXPECT_EQ(Locale::current().identifier(), "cs_CZ");
}

// The settings are read once; a change to the environment shows only after a refresh.
TEST_F(LocaleEnvironment, EnvironmentIsReadOnceUntilRefreshed) {
  set({{"LANGUAGE", "sk"}, {"LC_ALL", "sk_SK.UTF-8"}});
  EXPECT_EQ(Locale::preferredLanguages(), std::vector<std::string>{"sk"});
  EXPECT_EQ(Locale::current().identifier(), "sk_SK");
  // Two calls return the same shared list rather than one worked out afresh.
  EXPECT_EQ(Locale::sharedPreferredLanguages(), Locale::sharedPreferredLanguages());

  // Changing variables without refreshFromEnvironment leaves the values already read in place.
  setenv("LANGUAGE", "cs", 1);
  setenv("LC_ALL", "cs_CZ.UTF-8", 1);
  EXPECT_EQ(Locale::preferredLanguages(), std::vector<std::string>{"sk"});
  EXPECT_EQ(Locale::current().identifier(), "sk_SK");

  Locale::refreshFromEnvironment();
  EXPECT_EQ(Locale::preferredLanguages(), std::vector<std::string>{"cs"});
  EXPECT_EQ(Locale::current().identifier(), "cs_CZ");
}

// A long setting costs once per run, not once per lookup: a lookup that worked the list out again,
// or copied or scanned the long tag, takes minutes for these thousand lookups.
TEST_F(LocaleEnvironment, LongSettingsAreWorkedOutOncePerRun) {
  namespace fs = std::filesystem;
  // mkdtemp overwrites the XXXXXX in place with a unique name.
  std::string pattern = (fs::temp_directory_path() / "locale-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  // Each localisation maps Movies to its own folder name, so the returned string shows which one
  // the bundle chose.
  for (const char* language : {"en", "cs", "Base"}) {
    fs::create_directories(dir / (std::string(language) + ".lproj"));
    std::ofstream(dir / (std::string(language) + ".lproj") / "Localizable.strings")
        << "<plist version=\"1.0\"><dict><key>Movies</key><string>" << language << "</string></dict></plist>";
  }

  // 25,000 codes that name no localisation, each twice, then one that does.
  std::string codes;
  for (int i = 0; i < 25'000; ++i) {
    std::string code = "aaaa";
    // Writes i in base 26 into the last letters, so i = 27 gives aabb; all 25,000 codes differ
    // because 26^4 is 456,976.
    for (int n = i, at = 3; n > 0; n /= 26, --at)
      code[static_cast<std::size_t>(at)] = static_cast<char>('a' + n % 26);
    codes += code + ":";
  }
  // 4 << 20 is 4,194,304 letters, the 4 MiB region of the second case.
  const std::string longRegion(4 << 20, 'A');
  // The first case holds each code twice, so a count of 25,001 means repeats are dropped and cs-CZ
  // is kept last, which is why the bundle answers cs.
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    std::size_t languages;
    std::string movies;
  } cases[] = {
      {"LANGUAGE of 50,000 codes", {{"LANGUAGE", codes + codes + "cs_CZ"}}, 25'001, "cs"},
      {"LC_ALL with a 4 MiB region", {{"LC_ALL", "cs_" + longRegion + ".UTF-8"}}, 1, "cs"},
  };
  Foundation::DateFormatter dates;
  dates.dateFormat = "yy-MM-dd";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    set(c.env);
    auto bundle = Bundle::open(dir);
    ASSERT_NE(bundle, nullptr);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1'000; ++i) {
      ASSERT_EQ(bundle->localizedString("Movies", ""), c.movies);
      ASSERT_EQ(Locale::sharedPreferredLanguages()->size(), c.languages);
      // The first case sets no LC_ALL, LC_TIME or LANG, and the second's region is too long, so
      // both fall back to en_US_POSIX.
      ASSERT_EQ(Locale::current().identifier(), "en_US_POSIX");
      ASSERT_TRUE(dates.date("23-03-14"));
    }
    // The ten seconds cover all thousand rounds together.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
  fs::remove_all(dir);
}

}  // namespace
