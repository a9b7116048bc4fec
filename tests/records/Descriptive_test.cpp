/*
 * Decoding, encoding, equality and hashing rules of the descriptive records: the info labels,
 * per-language labels, art, cast and supported services. Cases pair JSON bodies with the exact
 * value they must decode to, or with nullopt when decoding must fail. They cover which lists admit
 * null entries, which numbers count as whole, and how keys are spelt. Equality and hashing must
 * tell apart the same text in different fields, as well as absent, empty and null-holding lists,
 * while treating canonically equivalent texts as equal.
 */
#include <gtest/gtest.h>

#include "Quillmere/records/InfoLabels.hpp"
#include "Support.hpp"

namespace {

using Foundation::String;
using Quillmere::Art;
using Quillmere::Cast;
using Quillmere::I18NInfoLabels;
using Quillmere::InfoLabels;
using Quillmere::SupportedServices;
using records_test::encode;
using records_test::tryDecode;
using OptionalTexts = std::vector<std::optional<String>>;

// Every member of these records is optional, so "{}" decodes to the default value and the default
// encodes back to "{}".
TEST(DescriptiveRecords, EmptyObjectsDecodeToAllAbsentAndEncodeBack) {
  EXPECT_EQ(tryDecode<InfoLabels>("{}"), InfoLabels{});
  EXPECT_EQ(tryDecode<I18NInfoLabels>("{}"), I18NInfoLabels{});
  EXPECT_EQ(tryDecode<Art>("{}"), Art{});
  EXPECT_EQ(tryDecode<Cast>("{}"), Cast{});
  EXPECT_EQ(tryDecode<SupportedServices>("{}"), SupportedServices{});
  EXPECT_EQ(encode(InfoLabels{}), "{}");
  EXPECT_EQ(encode(I18NInfoLabels{}), "{}");
  EXPECT_EQ(encode(Art{}), "{}");
  EXPECT_EQ(encode(Cast{}), "{}");
  EXPECT_EQ(encode(SupportedServices{}), "{}");
}

// `writer` and `country` are lists of optional texts and accept null entries; `genre` does not. A
// null list is the same as an absent one. Whole numbers may be written as 2001.0, but 2001.5, the
// text "2001" and 1e20 for `duration` are refused, and `imdbnumber` must be text.
TEST(DescriptiveRecords, InfoLabelsListsAndNumbers) {
  struct Case {
    const char* body;
    std::optional<InfoLabels> expected;
  };
  const Case cases[] = {
      {R"({"writer":["a",null]})", InfoLabels{.writer = OptionalTexts{String("a"), std::nullopt}}},
      {R"({"country":null})", InfoLabels{}},
      {R"({"country":[null]})", InfoLabels{.country = OptionalTexts{std::nullopt}}},
      {R"({"year":2001.0,"season":-1})", InfoLabels{.year = 2001, .season = -1}},
      {R"({"genre":["Drama"],"mpaa":""})",
       InfoLabels{.genre = std::vector<String>{"Drama"}, .mpaa = String("")}},
      {R"({"genre":["Drama",null]})", std::nullopt},
      {R"({"director":[1]})", std::nullopt},
      {R"({"studio":"Bionaut"})", std::nullopt},
      {R"({"writer":[3]})", std::nullopt},
      {R"({"year":"2001"})", std::nullopt},
      {R"({"year":2001.5})", std::nullopt},
      {R"({"duration":1e20})", std::nullopt},
      {R"({"imdbnumber":1234})", std::nullopt},
  };
  records_test::expectDecodings(cases);
}

TEST(DescriptiveRecords, LanguageLabelsArtCastAndServices) {
  // Only the snake-case spelling is a key: "parentTitles" is ignored as unknown, just as
  // "fanartOrig" is beside the accepted "fanartOirg".
  EXPECT_EQ(tryDecode<I18NInfoLabels>(R"({"parentTitles":["x"],"lang":"cs"})"),
            I18NInfoLabels{.lang = String("cs")});
  EXPECT_EQ(tryDecode<I18NInfoLabels>(R"({"parent_titles":[null,"x"]})"),
            (I18NInfoLabels{.parentTitles = OptionalTexts{std::nullopt, String("x")}}));
  EXPECT_EQ(tryDecode<I18NInfoLabels>(R"({"art":{"fanartOirg":"f","fanartOrig":"g"}})"),
            I18NInfoLabels{.art = Art{.fanartOirg = String("f")}});
  // `art` must be an object, and each of its members must be text.
  EXPECT_EQ(tryDecode<I18NInfoLabels>(R"({"art":[]})"), std::nullopt);
  EXPECT_EQ(tryDecode<I18NInfoLabels>(R"({"art":{"icon":5}})"), std::nullopt);
  EXPECT_EQ(tryDecode<Cast>(R"({"name":"Ivan Trojan","order":0})"),
            (Cast{.name = String("Ivan Trojan"), .order = 0}));
  // `order` must be a number, and the service IDs must be texts; "12" is accepted where 12 is
  // refused.
  EXPECT_EQ(tryDecode<Cast>(R"({"order":"0"})"), std::nullopt);
  EXPECT_EQ(tryDecode<SupportedServices>(R"({"tmdb":"12"})"), SupportedServices{.tmdb = String("12")});
  EXPECT_EQ(tryDecode<SupportedServices>(R"({"tmdb":12})"), std::nullopt);
}

// One value moved to another field must change the hash. [null], [] and an absent list are three
// distinct values with distinct hashes.
TEST(DescriptiveRecords, EqualityAndHashingSeeEveryFieldAndEntry) {
  using Foundation::hashValue;
  I18NInfoLabels icon{.art = Art{.icon = String("i")}};
  I18NInfoLabels otherIcon{.art = Art{.icon = String("j")}};
  EXPECT_NE(icon, otherIcon);
  EXPECT_NE(hashValue(icon), hashValue(otherIcon));
  InfoLabels oneAbsent{.writer = OptionalTexts{std::nullopt}};
  InfoLabels empty{.writer = OptionalTexts{}};
  InfoLabels absent{};
  EXPECT_NE(oneAbsent, empty);
  EXPECT_NE(empty, absent);
  EXPECT_NE(oneAbsent, absent);
  EXPECT_NE(hashValue(oneAbsent), hashValue(empty));
  EXPECT_NE(hashValue(empty), hashValue(absent));
  EXPECT_NE(hashValue(Art{.poster = String("x")}), hashValue(Art{.fanart = String("x")}));
  EXPECT_NE(hashValue(Cast{.name = String("x")}), hashValue(Cast{.role = String("x")}));
  EXPECT_NE(hashValue(SupportedServices{.slug = String("x")}),
            hashValue(SupportedServices{.fanart = String("x")}));
  // The two names differ in bytes but are canonically equivalent, and they must compare equal.
  EXPECT_EQ(Cast{.name = String("Zuzana Kronerov\xC3\xA1")},
            Cast{.name = String("Zuzana Kronerova\xCC\x81")});
}

// Present members are written in declaration order, null list entries are written as null, and
// non-ASCII text appears unescaped; the output decodes back to the same value.
TEST(DescriptiveRecords, EncodingWritesNullEntriesOfOptionalTextLists) {
  InfoLabels labels{.originaltitle = String("Tichá voda"),
                    .year = 1998,
                    .writer = OptionalTexts{String("a"), std::nullopt}};
  std::string text = encode(labels);
  EXPECT_EQ(text, R"({"originaltitle":"Tichá voda","year":1998,"writer":["a",null]})");
  EXPECT_EQ(tryDecode<InfoLabels>(text), labels);
  I18NInfoLabels language{.parentTitles = OptionalTexts{std::nullopt}, .art = Art{.thumb = String("t")}};
  EXPECT_EQ(encode(language), R"({"parent_titles":[null],"art":{"thumb":"t"}})");
}

// Raw values match exact text only: case changes, blanks and "" give nullopt. An enum value hashes
// as its raw text, as `fifteen` does with "R".
TEST(DescriptiveRecords, MotionPictureAssociationFromExactText) {
  using MPA = InfoLabels::MotionPictureAssociation;
  using Foundation::fromRawValue;
  EXPECT_EQ(fromRawValue<MPA>("PG-13"), MPA::twelve);
  EXPECT_EQ(fromRawValue<MPA>("NC-17"), MPA::eighteen);
  EXPECT_EQ(fromRawValue<MPA>("NR"), MPA::unowned);
  for (const char* text : {"pg-13", "", " PG", "G "})
    EXPECT_EQ(fromRawValue<MPA>(text), std::nullopt) << text;
  EXPECT_EQ(Foundation::rawValue(MPA::noLimited), "G");
  EXPECT_EQ(Foundation::hashValue(MPA::fifteen), Foundation::hashValue(String("R")));
  EXPECT_EQ(Foundation::fromRawValue<I18NInfoLabels::CodingKeys>("parent_titles"),
            I18NInfoLabels::CodingKeys::parentTitles);
  EXPECT_EQ(Foundation::fromRawValue<I18NInfoLabels::CodingKeys>("parentTitles"), std::nullopt);
}

}  // namespace
