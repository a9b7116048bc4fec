/*
 * Tests for IDs, the bundle of per-service identifiers. They cover its equality rule,
 * SupportedServices turning service texts into integers, the conversions from the trakt identifier
 * types and traktString. They also cover the raw-text lookup, order, printing and hashing of the
 * Genere, KVRType and WatchedState enumerations.
 */
#include "Quillmere/records/IDs.hpp"

#include <gtest/gtest.h>

#include "Quillmere/records/InfoLabels.hpp"

namespace {

using Foundation::String;
using Quillmere::Genere;
using Quillmere::IDs;
using Quillmere::KVRType;
using Quillmere::SupportedServices;

// In these cases kvrID decides before imdb and trakt, and imdb before tmdb. tvdb and csfd never
// decide, so records holding only those compare equal, like two empty ones. A side holding trakt
// compares unequal to one holding nothing.
TEST(IDs, EqualityTakesTheFirstIdentifierPresentOnBothSides) {
  struct Case {
    IDs left, right;
    bool equal;
  };
  const Case cases[] = {
      {IDs{.kvrID = String("12"), .imdb = String("tt1")}, IDs{.imdb = String("tt1")}, true},
      {IDs{.kvrID = String("12"), .imdb = String("tt1")}, IDs{.kvrID = String("13"), .imdb = String("tt1")},
       false},
      {IDs{.kvrID = String("12"), .trakt = 1}, IDs{.kvrID = String("12"), .trakt = 2}, true},
      {IDs{.tvdb = 1, .csfd = 2}, IDs{.tvdb = 3, .csfd = 4}, true},
      {IDs{.trakt = 7, .tmdb = 5}, IDs{.trakt = 7}, true},
      {IDs{.imdb = String("tt1"), .tmdb = 5}, IDs{.imdb = String("tt2"), .tmdb = 5}, false},
      {IDs{.tmdb = 5}, IDs{.tmdb = 6}, false},
      {IDs{.trakt = 7}, IDs{}, false},
      {IDs{}, IDs{}, true},
      {IDs{.kvrID = String("\xC3\xA9")}, IDs{.kvrID = String("e\xCC\x81")}, true},
  };
  // Each case is checked both ways round, because the compared field comes from what both sides
  // hold and the answer must not depend on which side is on the left.
  for (const auto& c : cases) {
    EXPECT_EQ(c.left == c.right, c.equal);
    EXPECT_EQ(c.right == c.left, c.equal);
  }
}

// Accepted text is an optional sign followed by ASCII digits, with leading zeros allowed, anywhere
// in the signed 64-bit range. Surrounding blanks, a decimal point, a lone or doubled sign, hex and
// a value one past either bound all give an absent identifier, never a clamped or partial value.
TEST(IDs, ServicesParseStrictDecimals) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  };
  const Case cases[] = {
      {"+42", 42},
      {"-7", -7},
      {"0042", 42},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"42 ", std::nullopt},
      {" 42", std::nullopt},
      {"4.2", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"0x10", std::nullopt},
      {"\xD9\xA4", std::nullopt},  // an Arabic-Indic digit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The same text goes to all four numeric services, so each case checks every one of their
    // parsers at once.
    SupportedServices services{
        .csfd = String(c.text), .trakt = String(c.text), .tvdb = String(c.text), .tmdb = String(c.text)};
    IDs ids = services.getIDs(String("kvr"));
    EXPECT_EQ(ids.trakt, c.value);
    EXPECT_EQ(ids.tvdb, c.value);
    EXPECT_EQ(ids.tmdb, c.value);
    EXPECT_EQ(ids.csfd, c.value);
  }
}

TEST(IDs, BuildersFillTheirFields) {
  SupportedServices services{.imdb = String("tt9"), .slug = String("s"), .fanart = String("f")};
  // The argument becomes kvrID, so nullopt leaves it absent; trakt stays absent because no trakt
  // text was set.
  IDs ids = services.getIDs(std::nullopt);
  EXPECT_EQ(ids.kvrID, std::nullopt);
  EXPECT_EQ(ids.imdb, String("tt9"));
  EXPECT_EQ(ids.trakt, std::nullopt);
  EXPECT_EQ(services.getIDs(String("abc")).kvrID, String("abc"));

  // Each trakt identifier type maps only the services it carries; none of them supplies kvrID or
  // csfd, so those two stay absent.
  IDs title =
      Quillmere::getIDs(trakt::ID{.trakt = 5, .slug = "x", .tvdb = 6, .imdb = "tt5", .tmdb = 7, .tvRage = 8});
  EXPECT_EQ(title.trakt, 5);
  EXPECT_EQ(title.tvdb, 6);
  EXPECT_EQ(title.imdb, String("tt5"));
  EXPECT_EQ(title.tmdb, 7);
  EXPECT_FALSE(title.kvrID || title.csfd);
  IDs season = Quillmere::getIDs(trakt::SeasonId{.trakt = 1, .tmdb = 2});
  EXPECT_EQ(season.trakt, 1);
  EXPECT_EQ(season.tmdb, 2);
  EXPECT_FALSE(season.imdb || season.tvdb || season.kvrID || season.csfd);
  IDs episode = Quillmere::getIDs(trakt::EpisodeId{.trakt = 3, .imdb = "tt3"});
  EXPECT_EQ(episode.imdb, String("tt3"));
  EXPECT_FALSE(episode.tmdb || episode.tvdb);
}

TEST(IDs, TraktString) {
  // Zero and negative values print as plain decimal text; an absent trakt gives no text at all
  // rather than an empty string.
  EXPECT_EQ(IDs{.trakt = 0}.traktString(), String("0"));
  EXPECT_EQ(IDs{.trakt = -12}.traktString(), String("-12"));
  EXPECT_EQ(IDs{}.traktString(), std::nullopt);
}

// Lookup matches the raw text exactly: "Fairy Tale" and "Fairytale" are two separate cases, and
// any change of letter case or a leading blank finds nothing.
TEST(Enumerations, TextLookupIsExact) {
  using Foundation::fromRawValue;
  EXPECT_EQ(fromRawValue<Genere>("Sci-Fi"), Genere::SCI_FI);
  EXPECT_EQ(fromRawValue<Genere>("Fairy Tale"), Genere::Fairy_Tale);
  EXPECT_EQ(fromRawValue<Genere>("Fairytale"), Genere::FAIRYTALE);
  for (const char* text : {"sci-fi", "Fairy tale", "Talk-show", " Drama", ""})
    EXPECT_EQ(fromRawValue<Genere>(text), std::nullopt) << text;
  EXPECT_EQ(fromRawValue<KVRType>("tvshow"), KVRType::tvshow);
  EXPECT_EQ(fromRawValue<KVRType>("TVShow"), std::nullopt);
  EXPECT_EQ(fromRawValue<KVRType>("series"), std::nullopt);
}

TEST(Enumerations, GenresInDeclarationOrderAndPrintedByCaseName) {
  const auto& all = Foundation::allCases<Genere>();
  // Adding, removing or reordering a Genere case changes these counts and positions. The loop also
  // ties each case's underlying value to its position.
  ASSERT_EQ(all.size(), 38u);
  EXPECT_EQ(all.front().value, Genere::PORNOGRAPHIC);
  EXPECT_EQ(all[11].raw, "Fairytale");
  EXPECT_EQ(all[27].raw, "Sci-Fi");
  EXPECT_EQ(all.back().value, Genere::Fairy_Tale);
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(static_cast<std::size_t>(all[i].value), i);
  std::ostringstream printed;
  // Streaming writes the case name, so SCI_FI prints as SCI_FI and not as its raw text "Sci-Fi".
  printed << Genere::SCI_FI << " " << Quillmere::WatchedState::paused;
  EXPECT_EQ(printed.str(), "SCI_FI paused");
  // A Genere hashes like its raw text, while a WatchedState hashes like its position as a 64-bit
  // integer; done sits at 2.
  EXPECT_EQ(Foundation::hashValue(Genere::SCI_FI), Foundation::hashValue(String("Sci-Fi")));
  EXPECT_EQ(Foundation::hashValue(Quillmere::WatchedState::done), Foundation::hashValue(std::uint64_t{2}));
  EXPECT_EQ(Quillmere::findingValue(Genere::STAND_UP), "Stand-Up");
}

}  // namespace
