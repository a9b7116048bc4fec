/*
 * Tests for KVRMovie, covering three things. The first is the fixed placeholder record. The second
 * is the equality rule, which picks the identifier bundle to compare from the left record's kind.
 * The third is makeRating, which turns a document's ratings into percent texts.
 */
#include "Quillmere/records/KVRMovie.hpp"

#include <gtest/gtest.h>

#include "Support.hpp"

namespace {

using Quillmere::IDs;
using Quillmere::KVRMovie;
using Quillmere::KVRType;

TEST(KVRMovie, PlaceholderHoldsOnlyItsFixedValues) {
  KVRMovie p = KVRMovie::placeholder();
  EXPECT_EQ(p.title, "NONE");
  EXPECT_EQ(p.traktType, KVRType::movie);
  EXPECT_FALSE(p.adult);
  EXPECT_EQ(p.totalCount, 0);
  EXPECT_TRUE(p.trailer.empty());
  EXPECT_EQ(p.movieRating, Quillmere::InfoLabels::MotionPictureAssociation::unowned);
  EXPECT_FALSE(p.rating || p.auiodLangs || p.rootIDs || p.seasonIDs || p.episodeIDs || p.season ||
               p.episode || p.poster || p.banner || p.fanart || p.logo || p.thumb || p.date || p.duration ||
               p.progress || p.time || p.desc || p.movieData || p.state || p.cast || p.year || p.director ||
               p.studio || p.writers);
}

// Every other field keeps its default, so only kind, title and the three IDs bundles can make two
// of these records differ.
KVRMovie record(KVRType kind, std::optional<IDs> root, std::optional<IDs> season, std::optional<IDs> episode,
                const char* title = "A") {
  KVRMovie m;
  m.title = title;
  m.traktType = kind;
  m.rootIDs = std::move(root);
  m.seasonIDs = std::move(season);
  m.episodeIDs = std::move(episode);
  return m;
}

// The left record's traktType chooses the bundle: rootIDs for movie and tvshow, seasonIDs for
// season and episodeIDs for episode. Titles and the right record's kind play no part. Because only
// the left kind counts, swapping the operands can change the answer, as the second and third cases
// show.
TEST(KVRMovie, EqualityComparesTheFieldTheLeftKindChooses) {
  // a and b differ only in the one string each is built from.
  const IDs a{"12"};
  const IDs b{"13"};
  struct Case {
    const char* what;
    KVRMovie left, right;
    bool equal;
  } cases[] = {
      {"two placeholders", KVRMovie::placeholder(), KVRMovie::placeholder(), true},
      {"film without ids vs episode: both rootIDs absent",
       record(KVRType::movie, std::nullopt, std::nullopt, std::nullopt),
       record(KVRType::episode, std::nullopt, std::nullopt, a), true},
      {"episode vs film without episodeIDs", record(KVRType::episode, std::nullopt, std::nullopt, a),
       record(KVRType::movie, std::nullopt, std::nullopt, std::nullopt), false},
      {"titles and images may differ", record(KVRType::tvshow, a, std::nullopt, std::nullopt, "One"),
       record(KVRType::movie, a, std::nullopt, std::nullopt, "Other"), true},
      {"different kvrID", record(KVRType::movie, a, std::nullopt, std::nullopt),
       record(KVRType::movie, b, std::nullopt, std::nullopt), false},
      {"season compares seasonIDs only", record(KVRType::season, a, b, a), record(KVRType::episode, b, b, b),
       true},
      {"season: one side absent", record(KVRType::season, a, b, a),
       record(KVRType::season, a, std::nullopt, a), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.left == c.right, c.equal) << c.what;
    // != must stay the exact negation of ==.
    EXPECT_EQ(c.left != c.right, !c.equal) << c.what;
  }
}

// Each rating is multiplied by ten and cut toward zero: 7.8 gives 78, 0.57 gives 5, 7.45 gives 74,
// -1.25 gives -12 and 9.99 gives 99. Only the exact keys csfd, imdb, trakt and tmdb count, and an
// entry without a rating gives no text. 1e18 times ten passes the signed 64-bit limit of about
// 9.22e18, while 9.2e17 gives 9.2e18, which still fits.
TEST(KVRMovie, RatingTextsAreTenfoldTruncated) {
  // Wraps the ratings JSON in the smallest document that decodes, one with empty tags. If decoding
  // fails, it returns an empty Rating so the comparisons below still run.
  auto rating = [](const char* ratingsJSON) {
    auto source = records_test::tryDecode<Quillmere::SourceInfo>(std::string(R"({"tags":[],"ratings":)") +
                                                                 ratingsJSON + "}");
    EXPECT_TRUE(source) << ratingsJSON;
    return source ? Quillmere::makeRating(*source) : Quillmere::Rating{};
  };
  using Text = std::optional<Foundation::String>;
  struct Case {
    const char* ratings;
    Text csfd, imdb, trakt, tmdb;
  } cases[] = {
      {R"({"csfd":{"rating":7.8},"imdb":{"rating":0.57},"trakt":{"rating":7.45},"tmdb":{"rating":-1.25}})",
       "78 %", "5 %", "74 %", "-12 %"},
      {R"({"csfd":{"rating":0},"tmdb":{"rating":9.99}})", "0 %", std::nullopt, std::nullopt, "99 %"},
      {R"({"imdb":{"votes":1200},"Trakt":{"rating":8},"tmdb ":{"rating":8},"mal":{"rating":8}})",
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      // Beyond 64 bits: that one text stays absent, the rest of the record is kept.
      {R"({"csfd":{"rating":1e18},"imdb":{"rating":-9.3e17},"trakt":{"rating":6}})", std::nullopt,
       std::nullopt, "60 %", std::nullopt},
      {R"({"csfd":{"rating":9.2e17}})", "9200000000000000000 %", std::nullopt, std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    Quillmere::Rating r = rating(c.ratings);
    EXPECT_EQ(r.csfd, c.csfd) << c.ratings;
    EXPECT_EQ(r.imdb, c.imdb) << c.ratings;
    EXPECT_EQ(r.trakt, c.trakt) << c.ratings;
    EXPECT_EQ(r.tmdb, c.tmdb) << c.ratings;
  }
}

}  // namespace
