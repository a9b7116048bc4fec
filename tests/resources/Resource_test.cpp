/*
 * Tests the generated key enums for text, colours and images and the localized lookup built on
 * them. Each case has a case name and a raw value, which may differ; the raw value is what the
 * bundle is searched for and what fromRawValue accepts. Localized text comes from the fixture
 * bundle in the preferred languages set through ResourceFixture, and every miss prints one warning
 * line to standard output, which the tests capture.
 */
#include "iKVRCore/Resource.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Fixture.hpp"
#include "foundation/Locale.hpp"

namespace {

using iKVRCore::localized;
using iKVRCore::Resource::Color;
using iKVRCore::Resource::Image;
using iKVRCore::Resource::Text;

TEST(ResourceText, CasesNamesAndTextValues) {
  const auto& cases = Foundation::allCases<Text>();
  // The case count is pinned, so adding or removing a text key fails here first.
  ASSERT_EQ(cases.size(), 195u);
  std::set<std::string_view> raws, names;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Each case's numeric value equals its position, so the list is in declaration order starting
    // at 0.
    EXPECT_EQ(static_cast<std::size_t>(cases[i].value), i) << cases[i].name;
    raws.insert(cases[i].raw);
    names.insert(cases[i].name);
  }
  // Distinct raw values and names keep fromRawValue and caseName one-to-one.
  EXPECT_EQ(raws.size(), 195u);
  EXPECT_EQ(names.size(), 195u);
  EXPECT_EQ(cases.front().value, Text::video);
  EXPECT_EQ(cases.back().value, Text::film_rating_system);

  struct Case {
    Text key;
    std::string_view name, raw;
  };
  // Case names and raw values are independent: movies has raw "Movies" while movies2 has raw
  // "movies", and the case short_ is named "short".
  const std::vector<Case> table = {
      {Text::tvShows, "tvShows", "TvShows"},
      {Text::movies, "movies", "Movies"},
      {Text::movies2, "movies2", "movies"},
      {Text::related, "related", "releated"},
      {Text::firends_add, "firends_add", "firends_add"},
      {Text::chooseStreamForinfuse, "chooseStreamForinfuse", "chooseStreamForinfuse"},
      {Text::last_speedTest_resutl, "last_speedTest_resutl", "last_speedTest_result"},
      {Text::new_version_messsage, "new_version_messsage", "new_version_message"},
      {Text::settingsErocitcTitle, "settingsErocitcTitle", "settingsErocitcTitle"},
      {Text::drame, "drame", "Drama"},
      {Text::fantazy, "fantazy", "Fantasy"},
      {Text::subtitles_font_setting, "subtitles_font_setting", "subtitles-font-settings"},
      {Text::to_watch_the_content_you_need_vip, "to_watch_the_content_you_need_vip",
       "to-watch-the-content-you-need-to-have-a-vip-accoun"},
      {Text::TRUE, "TRUE", "true"},
      {Text::short_, "short", "Short"},
      {Text::talk_show, "talk_show", "Talk-show"},
      {Text::setting_in_progress, "setting_in_progress", "Settings_WorkInProgress"},
  };
  for (const auto& c : table) {
    EXPECT_EQ(Foundation::caseName(c.key), c.name);
    EXPECT_EQ(Foundation::rawValue(c.key), c.raw) << c.name;
    // Streaming a key prints its case name, not its raw value.
    std::ostringstream printed;
    printed << c.key;
    EXPECT_EQ(printed.str(), c.name);
  }
  // This raw value is exactly 50 characters long.
  EXPECT_EQ(Foundation::rawValue(Text::to_watch_the_content_you_need_vip).size(), 50u);
}

TEST(ResourceKeys, FromTextIsExactAndWhole) {
  // Matching is on the raw value only, exact in case and without trimming; a case name such as
  // movies2 or short_ is not accepted.
  EXPECT_EQ(Foundation::fromRawValue<Text>("Movies"), Text::movies);
  EXPECT_EQ(Foundation::fromRawValue<Text>("movies"), Text::movies2);
  EXPECT_EQ(Foundation::fromRawValue<Text>("TvShows"), Text::tvShows);
  EXPECT_EQ(Foundation::fromRawValue<Text>("releated"), Text::related);
  for (std::string_view miss : {"movies2", "tvshows", "TvShows ", " TvShows", "related", "short_", ""})
    EXPECT_EQ(Foundation::fromRawValue<Text>(miss), std::nullopt) << miss;

  // Colours and images match their raw values just as exactly; a file extension or different
  // capitals miss.
  EXPECT_EQ(Foundation::fromRawValue<Color>("defaultGreen"), Color::defaultGreen);
  EXPECT_EQ(Foundation::fromRawValue<Color>("DefaultGreen"), std::nullopt);
  EXPECT_EQ(Foundation::fromRawValue<Image>("onboardingBacground"), Image::onboardingBacground);
  EXPECT_EQ(Foundation::fromRawValue<Image>("fanart"), Image::fanart);
  for (std::string_view miss : {"onboardingBackground", "Fanart", "fanart.png"})
    EXPECT_EQ(Foundation::fromRawValue<Image>(miss), std::nullopt) << miss;
  // Image has two cases, and onboardingBacground comes first.
  EXPECT_EQ(Foundation::allCases<Image>().size(), 2u);
  EXPECT_EQ(Foundation::allCases<Image>()[0].value, Image::onboardingBacground);
}

// The result is the translation when one differs from the raw value, else the raw value itself.
// For movies in English the entry "Movies" equals the raw value, so it warns and returns "Movies".
// German has no table here, so genre falls back to "genre". An empty preference list still finds
// "Season" with no warning.
TEST_F(ResourceFixture, LocalizedTextOrTheKeyWithOneWarningPerMiss) {
  struct Case {
    std::vector<std::string> languages;
    Text key;
    std::string expected, output;
  };
  const std::vector<Case> cases = {
      {{"en"}, Text::tvShows, "TV Shows", ""},
      {{"cs-CZ"}, Text::movies, "Filmy", ""},
      {{"cs-CZ"}, Text::genre, "Žánr", ""},
      // An entry equal to its key counts as missing.
      {{"en"}, Text::movies, "Movies", "WARRNING: Missed localization: \"movies\"=\"Movies\";\n"},
      // The line names the case, the result is its text value.
      {{"en"}, Text::movies2, "movies", "WARRNING: Missed localization: \"movies2\"=\"movies\";\n"},
      {{"de"}, Text::genre, "genre", "WARRNING: Missed localization: \"genre\"=\"genre\";\n"},
      {{}, Text::season, "Season", ""},
  };
  for (const auto& c : cases) {
    // TearDown resets the preference after the test, but each case sets its own here.
    prefer(c.languages);
    ::testing::internal::CaptureStdout();
    Foundation::String result = localized(c.key);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.output) << c.key;
    EXPECT_EQ(result.utf8(), c.expected) << c.key;
  }
}

// The string overloads warn with the string itself as key, and each call prints again, with no
// memory of earlier misses.
TEST_F(ResourceFixture, LocalizedStringNamesTheStringAndRepeatsPerCall) {
  prefer({"cs"});
  ::testing::internal::CaptureStdout();
  // The raw value of tvShows passed as a plain string finds the Czech entry.
  EXPECT_EQ(localized(Foundation::String("TvShows")), "Seriály");
  EXPECT_EQ(localized(Foundation::String("Fairy Tale")), "Fairy Tale");
  EXPECT_EQ(localized("Fairy Tale"), "Fairy Tale");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "WARRNING: Missed localization: \"Fairy Tale\"=\"Fairy Tale\";\n"
            "WARRNING: Missed localization: \"Fairy Tale\"=\"Fairy Tale\";\n");
}

// A genre word comes from the catalogue: its warning stays one line and sends the terminal nothing.
TEST_F(ResourceFixture, MissingKeyFromOutsideIsWrittenEscaped) {
  prefer({"cs"});
  ::testing::internal::CaptureStdout();
  // The word holds a newline, an escape character and a backslash.
  const Foundation::String word("Drama\n\x1b[2JX\\");
  // The returned text is the input unchanged; only the printed line is escaped.
  EXPECT_EQ(localized(word), word);
  // The newline becomes \n, the escape byte \x1b and the backslash a doubled backslash, so the
  // line stays one line.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "WARRNING: Missed localization: \"Drama\\n\\x1b[2JX\\\\\"=\"Drama\\n\\x1b[2JX\\\\\";\n");
}

TEST_F(ResourceFixture, CanonicallyEquivalentEntryCountsAsMissing) {
  // The fixture maps a decomposed "Café" to the precomposed one: the same text.
  prefer({"cs"});
  ::testing::internal::CaptureStdout();
  Foundation::String result = localized("Cafe\u0301");
  std::string out = ::testing::internal::GetCapturedStdout();
  // The lookup found the entry, so the result is the stored precomposed form.
  EXPECT_EQ(result.utf8(), "Caf\u00e9");
  // It warns because the found text is canonically equal to the key; the line shows the key as
  // passed and the value as found.
  EXPECT_EQ(out, "WARRNING: Missed localization: \"Cafe\u0301\"=\"Caf\u00e9\";\n");
}

}  // namespace
