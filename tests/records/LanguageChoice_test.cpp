/*
 * Tests for how a language is chosen. preferredLanguageCode reads the first preferred tag set
 * through LocaleScope, and localizedValue picks one of three variants for a language.
 * SourceInfo::localizedInfoLabels merges the per-language label entries one field at a time. The
 * document helper wraps a labels array in a minimal document with empty tags.
 */
#include "Quillmere/records/LanguageChoice.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "LocaleScope.hpp"
#include "Support.hpp"

namespace {

using Quillmere::localizedValue;
using Text = std::optional<Foundation::String>;

// Only the first preferred tag counts. Leading empty segments are skipped and the first non-empty
// one is lowered, non-ASCII letters included. With no tag, or no non-empty segment, the code is
// "en".
TEST(LanguageChoice, PreferredCodeIsTheBareLowerCaseLanguage) {
  struct Case {
    std::vector<std::string> preferred;
    const char* code;
  } cases[] = {
      {{"sk-SK", "en"}, "sk"}, {{"cs"}, "cs"}, {{"EN-GB"}, "en"},   {{"zh-Hant-TW"}, "zh"}, {{}, "en"},
      {{"--"}, "en"},          {{""}, "en"},   {{"-de--AT"}, "de"}, {{"ÉN"}, "én"},
  };
  for (const auto& c : cases) {
    records_test::LocaleScope scope(c.preferred);
    EXPECT_EQ(Quillmere::preferredLanguageCode(), c.code) << ::testing::PrintToString(c.preferred);
  }
}

// Every record asks; only the language is lowered, so a tag of megabytes costs no more than "cs".
// Lowering the whole tag each time takes minutes for these thousand records.
TEST(LanguageChoice, PreferredCodeOfALongTagLowersOnlyTheLanguage) {
  // 4 << 20 gives a tag of 4,194,304 letters after "CS-".
  records_test::LocaleScope scope({"CS-" + std::string(4 << 20, 'A'), "en"});
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 1'000; ++i) ASSERT_EQ(Quillmere::preferredLanguageCode(), "cs");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// The chosen language comes first, then the other two; for cs the order is cs, sk, en. A language
// outside sk, cs and en gets the English variant unchanged. When every variant in the order is
// absent or empty, the English variant is also returned unchanged, so the result can be empty or
// absent.
TEST(LanguageChoice, PicksTheFirstNonEmptyVariantInTheLanguagesOrder) {
  const Text none;
  const Text empty = Foundation::String("");
  struct Case {
    Text sk, cs, en;
    const char* language;
    Text expected;
  } cases[] = {
      {"SK", empty, "EN", "cs", "SK"},  // empty Czech skipped; Slovak before English
      {"SK", "CS", none, "en", "SK"},   // en, sk, cs
      {none, "CS", none, "en", "CS"},
      {"SK", "CS", none, "de", none},  // outside the list: the English variant alone
      {"SK", "CS", empty, "de", empty},
      {"SK", "CS", "EN", "SK", "EN"},      // codes compare case-sensitively
      {empty, empty, empty, "sk", empty},  // nothing usable: English as it is
      {none, none, none, "sk", none},
      {" ", "CS", "EN", "sk", " "},  // blanks count as text
      {"SK", "CS", "EN", "cs", "CS"},
      {none, none, "EN", "cs", "EN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(localizedValue(c.sk, c.cs, c.en, c.language), c.expected)
        << c.language << " " << ::testing::PrintToString(c.sk) << ::testing::PrintToString(c.cs)
        << ::testing::PrintToString(c.en);
  }
}

Quillmere::SourceInfo document(const char* labels) {
  auto source = records_test::tryDecode<Quillmere::SourceInfo>(
      std::string(R"({"tags":[],"i18n_info_labels":)") + labels + "}");
  // A failed decode is recorded as a test failure and an empty document is returned, so the
  // caller's checks still run.
  EXPECT_TRUE(source) << labels;
  return source.value_or(Quillmere::SourceInfo{});
}

TEST(LanguageChoice, MergesEachFieldSeparately) {
  // With cs-CZ the language is cs, so each field tries Czech, then Slovak, then English. The
  // upper-case "SK" entry and the entry without lang match no language. The second Slovak entry is
  // ignored, so its plot never beats the English one.
  records_test::LocaleScope scope({"cs-CZ"});
  auto merged = document(R"([
      {"lang":"SK","title":"Upper-case Slovak is not Slovak"},
      {"lang":"en","title":"English","plot":"Plot EN","art":{"poster":"https://x/en.jpg"},
       "parent_titles":["E1"]},
      {"lang":"sk","title":"Slovensky","tagline":"","art":{"fanart":""},"parent_titles":null},
      {"lang":"sk","title":"Second Slovak","plot":"ignored"},
      {"title":"No language"},
      {"lang":"cs","title":"","plotoutline":"Osnova","parent_titles":["C1",null]}
    ])")
                    .localizedInfoLabels();
  EXPECT_EQ(merged.title, "Slovensky");  // Czech empty, then Slovak
  EXPECT_EQ(merged.plot, "Plot EN");
  EXPECT_EQ(merged.plotoutline, "Osnova");
  EXPECT_EQ(merged.tagline, Text());  // every variant absent but an empty Slovak
  EXPECT_EQ(merged.trailer, Text());
  EXPECT_EQ(merged.lang, Text());
  ASSERT_TRUE(merged.art);
  EXPECT_EQ(merged.art->poster, "https://x/en.jpg");
  EXPECT_EQ(merged.art->fanart, Text());
  // Parent titles are joined rather than picked: the Czech ones with their null kept, then the
  // English ones. The Slovak null list adds nothing.
  EXPECT_EQ(merged.parentTitles, (std::vector<Text>{"C1", std::nullopt, "E1"}));
}

TEST(LanguageChoice, EmptyFanartPickStaysInTheOriginal) {
  records_test::LocaleScope scope({"en"});
  auto merged = document(R"([{"lang":"en","art":{"fanart":""}}])").localizedInfoLabels();
  ASSERT_TRUE(merged.art);
  EXPECT_EQ(merged.art->fanart, Text());
  // The empty pick is dropped from fanart but kept, as empty text, in fanartOirg.
  EXPECT_EQ(merged.art->fanartOirg, Foundation::String(""));
}

TEST(LanguageChoice, DocumentWithoutLabelsMergesIntoAnEmptyRecord) {
  records_test::LocaleScope scope({"sk"});
  Quillmere::SourceInfo source;
  auto merged = source.localizedInfoLabels();
  // Even with no labels at all, the result holds an empty parentTitles list and an empty Art
  // rather than absent ones.
  EXPECT_EQ(merged,
            (Quillmere::I18NInfoLabels{.parentTitles = std::vector<Text>{}, .art = Quillmere::Art{}}));
}

}  // namespace
