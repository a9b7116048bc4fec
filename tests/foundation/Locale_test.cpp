#include "foundation/Locale.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Foundation::Locale;

// Sets the locale variables for one test and puts the machine's own back afterwards.
class LocaleEnvironment : public ::testing::Test {
 protected:
  static constexpr const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_TIME", "LANG"};

  void SetUp() override {
    for (const char* name : names) {
      if (const char* v = std::getenv(name)) saved_[name] = v;
      unsetenv(name);
    }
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
    Locale::setPreferredLanguagesForTesting(std::nullopt);
    Locale::setCurrentForTesting(std::nullopt);
  }
  static void set(const std::map<std::string, std::string>& env) {
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::map<std::string, std::string> saved_;
};

TEST_F(LocaleEnvironment, PreferredLanguagesFollowTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> expected;
  };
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
    SetUp();
    set(c.env);
    EXPECT_EQ(Locale::preferredLanguages(), c.expected) << ::testing::PrintToString(c.env);
  }
}

TEST_F(LocaleEnvironment, TestOverrideWinsOverTheEnvironment) {
  set({{"LANG", "cs_CZ.UTF-8"}});
  Locale::setPreferredLanguagesForTesting(std::vector<std::string>{"sk-SK", "en"});
  EXPECT_EQ(Locale::preferredLanguages(), (std::vector<std::string>{"sk-SK", "en"}));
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
  const std::vector<Case> cases = {
      {{}, "en_US_POSIX"},
      {{{"LANG", "C.UTF-8"}}, "en_US_POSIX"},
      {{{"LANG", "cs_CZ.UTF-8"}}, "cs_CZ"},
      {{{"LC_TIME", "sk_SK"}, {"LANG", "en_US"}}, "sk_SK"},
      {{{"LC_ALL", "de_DE@euro"}, {"LC_TIME", "sk_SK"}}, "de_DE"},
  };
  for (const auto& c : cases) {
    SetUp();
    set(c.env);
    EXPECT_EQ(Locale::current().identifier(), c.expected) << ::testing::PrintToString(c.env);
  }
  Locale::setCurrentForTesting("cs_CZ");
  EXPECT_EQ(Locale::current().identifier(), "cs_CZ");
}

}  // namespace
