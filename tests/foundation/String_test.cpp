#include "foundation/String.hpp"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/Hashing.hpp"
#include "foundation/UnicodeText.hpp"

namespace {

using Foundation::String;
using Foundation::toNFC;

// ICU's own NFC of the text, invalid bytes read as U+FFFD.
std::string icuNFC(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  icu::UnicodeString normal = nfc->normalize(Foundation::unicodeText(utf8), status);
  EXPECT_TRUE(U_SUCCESS(status));
  std::string out;
  normal.toUTF8String(out);
  return out;
}

std::string printable(std::string_view text) {
  return Foundation::escapeControls(text) + " " + ::testing::PrintToString(std::string(text));
}

TEST(NFC, TrickyTextsComeOutAsICUNormalizesThem) {
  struct Case {
    const char* text;
    const char* nfc;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"e\xCC\x81", "\xC3\xA9"},
      // Marks out of canonical order: below (220) goes before above (230), and the acute still
      // reaches the base past the mark below.
      {"a\xCC\x81\xCC\x96", "\xC3\xA1\xCC\x96"},
      {"a\xCC\x81\xCC\x96\xCC\x81\xCC\x96", "\xC3\xA1\xCC\x96\xCC\x96\xCC\x81"},
      {"e\xCC\x82\xCC\xA3", "\xE1\xBB\x87"},
      {"e\xCC\xA3\xCC\x82", "\xE1\xBB\x87"},
      // A mark of the same class in between blocks the second one.
      {"o\xCC\x88\xCC\x84", "\xC8\xAB"},
      {"o\xCC\x88\xCC\x88\xCC\x84", "\xC3\xB6\xCC\x88\xCC\x84"},
      // A starter blocks too.
      {"a-\xCC\x81", "a-\xCC\x81"},
      // Composites that compose further.
      {"A\xCC\x8A\xCC\x81", "\xC7\xBA"},
      {"\xC3\x85\xCC\x81", "\xC7\xBA"},
      // Singletons never come back.
      {"\xE2\x84\xAB", "\xC3\x85"},
      {"\xE2\x84\xA6", "\xCE\xA9"},
      {"\xE2\x84\xAA", "K"},
      {"\xCD\xBE", ";"},
      {"\xCD\x80", "\xCC\x80"},
      // One character, several marks: U+0344 is two marks, which then compose with a base.
      {"\xCD\x84", "\xCC\x88\xCC\x81"},
      {"u\xCD\x84", "\xC7\x98"},
      {"\xE0\xBD\xB3", "\xE0\xBD\xB1\xE0\xBD\xB2"},
      {"\xE0\xBD\xB2\xE0\xBD\xB1", "\xE0\xBD\xB1\xE0\xBD\xB2"},
      {"\xE0\xBD\xB5\xE0\xBD\xB3", "\xE0\xBD\xB1\xE0\xBD\xB1\xE0\xBD\xB2\xE0\xBD\xB4"},
      // Composition exclusions stay decomposed.
      {"\xE0\xA5\x98", "\xE0\xA4\x95\xE0\xA4\xBC"},
      {"\xE0\xA4\x95\xE0\xA4\xBC", "\xE0\xA4\x95\xE0\xA4\xBC"},
      {"\xF0\x9D\x85\xA0", "\xF0\x9D\x85\x98\xF0\x9D\x85\xA5\xF0\x9D\x85\xAE"},
      // Beyond the BMP, a pair that does compose.
      {"\xF0\x91\x82\x99\xF0\x91\x82\xBA", "\xF0\x91\x82\x9A"},
      // Hangul: jamo compose to syllables, a syllable takes a trailing jamo.
      {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", "\xEA\xB0\x81"},
      {"\xEA\xB0\x80\xE1\x86\xA8", "\xEA\xB0\x81"},
      {"\xEA\xB0\x81\xCC\x81", "\xEA\xB0\x81\xCC\x81"},
      {"\xE1\x84\x80\xCC\x81\xE1\x85\xA1", "\xE1\x84\x80\xCC\x81\xE1\x85\xA1"},
      // Starters that compose with the starter before them.
      {"\xE0\xB3\x86\xE0\xB3\x82\xE0\xB3\x95", "\xE0\xB3\x8B"},
      {"\xE0\xB3\x86\xE0\xB3\x95", "\xE0\xB3\x87"},
      // Not UTF-8: each maximal subpart reads as U+FFFD, which takes no mark.
      {"e\xCC\x81\xFF", "\xC3\xA9\xEF\xBF\xBD"},
      {"\xFF\xCC\x81", "\xEF\xBF\xBD\xCC\x81"},
      {"e\xCC", "e\xEF\xBF\xBD"},
      {"\xC3", "\xEF\xBF\xBD"},
      {"\xED\xA0\x80\xCC\x81", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xCC\x81"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(printable(c.text));
    EXPECT_EQ(toNFC(c.text), c.nfc);
    EXPECT_EQ(toNFC(c.text), icuNFC(c.text));
  }
}

// Short texts drawn from characters that decompose, reorder, compose or block one another.
std::vector<std::string> randomTexts(std::size_t count) {
  const char* const alphabet[] = {
      "a",
      "e",
      "o",
      "u",
      "A",
      "-",
      "\xCC\x81",
      "\xCC\x96",
      "\xCC\x88",
      "\xCC\x84",
      "\xCC\xA3",
      "\xCC\x82",
      "\xCC\x95",
      "\xCD\x85",
      "\xCD\x84",
      "\xCC\x8A",
      "\xC3\x85",
      "\xC3\xB6",
      "\xE2\x84\xAB",
      "\xE0\xBD\xB3",
      "\xE0\xBD\xB1",
      "\xE0\xBD\xB2",
      "\xE0\xBE\x80",
      "\xE1\x84\x80",
      "\xE1\x85\xA1",
      "\xE1\x86\xA8",
      "\xEA\xB0\x80",
      "\xE0\xB3\x86",
      "\xE0\xB3\x82",
      "\xE0\xB3\x95",
      "\xE0\xA5\x98",
      "\xE0\xA4\xBC",
      "\xCE\xB1",
      "\xE1\xBE\xB3",
      "\xF0\x9D\x85\xA0",
      "\xF0\x9D\x85\xA5",
      "\xFF",
  };
  std::mt19937 random(20240517);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1), length(0, 10);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < count; ++i) {
    std::string text;
    for (std::size_t n = length(random); n > 0; --n) text += alphabet[pick(random)];
    texts.push_back(text);
  }
  return texts;
}

TEST(NFC, RandomTextsComeOutAsICUNormalizesThem) {
  for (const auto& text : randomTexts(20000)) {
    ASSERT_EQ(toNFC(text), icuNFC(text)) << printable(text);
  }
}

TEST(NFC, LongSegmentsComeOutAsICUNormalizesThem) {
  // Segments of many marks and of starters that compose with the one before them, which are
  // normalised apart from ICU's own code.
  std::mt19937 random(20240518);
  const std::vector<std::string> pieces = randomTexts(4000);
  const char* const marks[] = {"\xCC\x81", "\xCC\x96",     "\xCC\x88",     "\xCC\x84",     "\xCD\x85",
                               "\xCD\x84", "\xE1\x85\xA1", "\xE1\x86\xA8", "\xE0\xB3\x95", "\xE0\xBD\xB2"};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(marks) - 1), length(30, 80);
  for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) {
    std::string text = pieces[i];
    for (std::size_t n = length(random); n > 0; --n) text += marks[pick(random)];
    text += pieces[i + 1];
    ASSERT_EQ(toNFC(text), icuNFC(text)) << printable(text);
  }
}

TEST(NFC, LongRunsOfMarksInAlternatingClasses) {
  // The acute accents reach the base past the marks below; only the first composes.
  const std::size_t pairs = 100000;
  std::string text = "a", nfc = "\xC3\xA1";
  for (std::size_t i = 0; i < pairs; ++i) text += "\xCC\x81\xCC\x96";
  for (std::size_t i = 0; i < pairs; ++i) nfc += "\xCC\x96";
  for (std::size_t i = 1; i < pairs; ++i) nfc += "\xCC\x81";
  EXPECT_EQ(toNFC(text), nfc);
}

TEST(String, AKnownComparisonKeyComparesAsTheTextWould) {
  using Foundation::hashValue;
  auto texts = randomTexts(300);
  texts.insert(texts.end(), {"", "csfd", "\xC3\xA9", "e\xCC\x81", "\xFF", "\xEF\xBF\xBD", "\xC3"});
  for (const auto& a : texts) {
    const String plain(a), keyed = String::withComparisonKey(a);
    ASSERT_TRUE(keyed.knowsComparisonKey());
    EXPECT_FALSE(plain.knowsComparisonKey());
    // The bytes are kept as given.
    EXPECT_EQ(keyed.utf8(), a);
    EXPECT_EQ(keyed.comparisonKey(), plain.comparisonKey()) << printable(a);
    EXPECT_EQ(hashValue(keyed), hashValue(plain)) << printable(a);
    for (const auto& b : texts) {
      const String other(b), otherKeyed = String::withComparisonKey(b);
      const auto order = plain <=> other;
      const bool equal = plain == other;
      ASSERT_EQ(keyed <=> otherKeyed, order) << printable(a) << " / " << printable(b);
      ASSERT_EQ(keyed <=> other, order) << printable(a) << " / " << printable(b);
      ASSERT_EQ(plain <=> otherKeyed, order) << printable(a) << " / " << printable(b);
      ASSERT_EQ(keyed == otherKeyed, equal) << printable(a) << " / " << printable(b);
      ASSERT_EQ(keyed == other, equal) << printable(a) << " / " << printable(b);
      ASSERT_EQ(plain == otherKeyed, equal) << printable(a) << " / " << printable(b);
      ASSERT_EQ(equal, order == 0) << printable(a) << " / " << printable(b);
    }
  }
}

TEST(String, CopiesKeepAKnownKeyAndAChangeDropsIt) {
  String keyed = String::withComparisonKey("e\xCC\x81");
  String copy = keyed;
  EXPECT_TRUE(copy.knowsComparisonKey());
  EXPECT_EQ(copy, String("\xC3\xA9"));
  String assigned;
  assigned = copy;
  EXPECT_TRUE(assigned.knowsComparisonKey());
  String moved = std::move(copy);
  EXPECT_TRUE(moved.knowsComparisonKey());
  EXPECT_EQ(moved.comparisonKey(), "\xC3\xA9");

  // The combining mark now follows an "x": the old key would still say "é".
  keyed += "x\xCC\x81";
  EXPECT_FALSE(keyed.knowsComparisonKey());
  EXPECT_EQ(keyed.comparisonKey(), "\xC3\xA9x\xCC\x81");
  EXPECT_NE(keyed, String("\xC3\xA9"));
  EXPECT_EQ(keyed, String("e\xCC\x81x\xCC\x81"));
}

}  // namespace
