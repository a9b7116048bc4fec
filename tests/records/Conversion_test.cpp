/*
 * Checks how a decoded hit (`InfoData`) becomes a `KVRMovie`: which hits give the placeholder, how
 * the media kind picks the identifier field and the title, how image addresses are cleaned,
 * bounded and substituted, how labels map to fields, and the whole record for a rich hit and for
 * the fixture page. Each test runs inside a fixture that holds the locale list {"en"} for its
 * whole lifetime. Hits are assembled from JSON fragments by `convert`, which wraps the info labels
 * and extra `_source` members into one hit body.
 */
#include "Quillmere/records/Conversion.hpp"

#include <gtest/gtest.h>

#include "LocaleScope.hpp"
#include "Quillmere/records/FilterResult.hpp"
#include "Support.hpp"

namespace {

using Quillmere::InfoData;
using Quillmere::KVRMovie;
using Quillmere::KVRType;
using Text = std::optional<std::string>;

class Conversion : public ::testing::Test {
 protected:
  // Held for each test's lifetime, so every conversion sees the language list {"en"}; the cases
  // give their i18n entries lang "en" accordingly.
  records_test::LocaleScope scope{{"en"}};

  // A body that fails to decode is recorded as a failure but still yields a default `InfoData`;
  // having no `_id`, that value converts to the placeholder, so later expectations fail visibly
  // instead of crashing.
  static InfoData decodeHit(const std::string& json) {
    auto hit = records_test::tryDecode<InfoData>(json);
    EXPECT_TRUE(hit) << json;
    return hit.value_or(InfoData{});
  }
  // A hit with "_id" "id1" and a document of `labels` (the body of "info_labels") and `more`.
  static KVRMovie convert(const std::string& labels, const std::string& more = "", std::int64_t total = 7) {
    // `tags` is the one member a `_source` must carry (its default encodes as {"tags":[]}), so it
    // is added unless `more` supplies its own. Skipping it in that case avoids a duplicate key;
    // e.g. more = `,"tags":["porno"]` adds no prefix.
    std::string tags = more.find(R"("tags")") == std::string::npos ? R"("tags":[],)" : "";
    // Gives {"_id":"id1","_source":{"tags":[],"info_labels":{<labels>}<more>}}, so a non-empty
    // `more` must begin with a comma.
    return decodeHit(R"({"_id":"id1","_source":{)" + tags + R"("info_labels":{)" + labels + "}" + more + "}}")
        .makeMovie(total);
  }
  // Compares addresses through `absoluteString` so the expectations can be plain optional texts.
  static Text text(const std::optional<Foundation::URL>& url) {
    return url ? Text(url->absoluteString()) : std::nullopt;
  }
  // The placeholder's exact shape: title "NONE" and a total count of 0, even though the callers
  // pass 500, with state, rating, movie data, poster and root IDs all absent.
  static bool isPlaceholder(const KVRMovie& m) {
    return m.title == "NONE" && m.totalCount == 0 && !m.state && !m.rating && !m.movieData && !m.poster &&
           !m.rootIDs;
  }
};

// Each case lacks a member the conversion needs, or names a kind that is not exactly one of the
// known lowercase names ("Movie" and "movie " fail), and must give the placeholder.
TEST_F(Conversion, PlaceholderForHitsThatCannotBePresented) {
  const std::string source =
      R"({"tags":[],"services":{"trakt":"7"},"i18n_info_labels":[{"lang":"en","title":"T",
          "art":{"poster":"https://example.com/p.jpg"}}],"info_labels":)";
  struct Case {
    const char* what;
    std::string json;
  } cases[] = {
      {"no _id", R"({"_source":)" + source + R"({"mediatype":"movie"}}})"},
      {"no _source", R"({"_id":"a"})"},
      {"no info_labels", R"({"_id":"a","_source":{"tags":[]}})"},
      {"no mediatype", R"({"_id":"a","_source":)" + source + R"({"year":2000}}})"},
      {"capitalised kind", R"({"_id":"a","_source":)" + source + R"({"mediatype":"Movie"}}})"},
      {"kind with a blank", R"({"_id":"a","_source":)" + source + R"({"mediatype":"movie "}}})"},
      {"unknown kind", R"({"_id":"a","_source":)" + source + R"({"mediatype":"concert"}}})"},
  };
  for (const auto& c : cases) EXPECT_TRUE(isPlaceholder(decodeHit(c.json).makeMovie(500))) << c.what;

  // An empty `_id` is present rather than absent: the hit converts normally, keeps the given count
  // and carries "" as its ID.
  KVRMovie emptyID =
      decodeHit(R"({"_id":"","_source":)" + source + R"({"mediatype":"movie"}}})").makeMovie(500);
  EXPECT_EQ(emptyID.title, "T");
  EXPECT_EQ(emptyID.totalCount, 500);
  EXPECT_EQ(emptyID.rootIDs->kvrID, "");
}

// The kind decides which one of the root, season and episode ID sets is filled: movie and tvshow
// fill the root set. It also decides the title. A season with a number is titled "Season: N "
// (trailing blank), even when an i18n title exists. An episode keeps the i18n title, even an empty
// one. Only with no i18n title does an episode fall back to "5 - Episode", or to "Episode" with no
// number.
TEST_F(Conversion, KindsChooseTheIdentifierFieldAndTheTitle) {
  const std::string titled = R"(,"i18n_info_labels":[{"lang":"en","title":"Merged"}])";
  const std::string emptyTitle = R"(,"i18n_info_labels":[{"lang":"en","title":""}])";
  // trakt "+42" must read as 42, the imdb text is kept as is, and tvdb "4.2" is not a whole
  // number, so it ends up absent rather than failing the hit.
  const std::string services = R"(,"services":{"trakt":"+42","imdb":"tt1","tvdb":"4.2"})";
  struct Case {
    std::string labels, more;
    KVRType kind;
    const char* title;
  } cases[] = {
      {R"("mediatype":"movie")", titled + services, KVRType::movie, "Merged"},
      {R"("mediatype":"movie")", services, KVRType::movie, ""},
      {R"("mediatype":"tvshow","season":3)", titled + services, KVRType::tvshow, "Merged"},
      {R"("mediatype":"season","season":2)", titled + services, KVRType::season, "Season: 2 "},
      {R"("mediatype":"season","season":-1)", titled + services, KVRType::season, "Season: -1 "},
      {R"("mediatype":"season")", titled + services, KVRType::season, "Merged"},
      {R"("mediatype":"season")", services, KVRType::season, ""},
      {R"("mediatype":"episode","episode":5)", titled + services, KVRType::episode, "Merged"},
      {R"("mediatype":"episode","episode":5)", emptyTitle + services, KVRType::episode, ""},
      {R"("mediatype":"episode","episode":5)", services, KVRType::episode, "5 - Episode"},
      {R"("mediatype":"episode")", services, KVRType::episode, "Episode"},
  };
  for (const auto& c : cases) {
    KVRMovie m = convert(c.labels, c.more);
    EXPECT_EQ(m.traktType, c.kind) << c.labels << c.more;
    EXPECT_EQ(m.title, c.title) << c.labels << c.more;
    bool root = c.kind == KVRType::movie || c.kind == KVRType::tvshow;
    EXPECT_EQ(m.rootIDs.has_value(), root);
    EXPECT_EQ(m.seasonIDs.has_value(), c.kind == KVRType::season);
    EXPECT_EQ(m.episodeIDs.has_value(), c.kind == KVRType::episode);
    // Whichever ID set the kind filled; each case then checks the same ID values in it.
    const auto& ids = m.chosenIDs();
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->kvrID, "id1");
    EXPECT_EQ(ids->trakt, 42);
    EXPECT_EQ(ids->imdb, "tt1");
    EXPECT_EQ(ids->tvdb, std::nullopt);
  }

  // Without `services`, no ID set is filled, even for a movie.
  KVRMovie noServices = convert(R"("mediatype":"movie")");
  EXPECT_FALSE(noServices.rootIDs || noServices.seasonIDs || noServices.episodeIDs);
}

TEST_F(Conversion, ImageCleaningAndFallbacks) {
  auto art = [](const std::string& fields) {
    return R"(,"i18n_info_labels":[{"lang":"en","art":{)" + fields + "}}]";
  };
  const std::string longest = "https://example.com/" + std::string(Quillmere::kImageURLLimit - 20, 'a');
  const std::string schemeless = "example.com/" + std::string(Quillmere::kImageURLLimit - 19, 'a');
  struct Case {
    std::string art;
    Text poster, fanart, thumb, logo, banner;
  } cases[] = {
      {art(R"("poster":"https://example.com/p.jpg","clearlogo":"//example.com/l.png",
              "banner":"example.com/b.jpg","fanart":"ftp://example.com/f.jpg",
              "thumb":"http://example.com/t.jpg")"),
       "https://example.com/p.jpg", "http://ftp://example.com/f.jpg", "https://example.com/t.jpg",
       "http://example.com/l.png", "http://example.com/b.jpg"},
      // "null" anywhere, case-sensitively; a text the parser rejects.
      {art(R"("poster":"https://example.com/annulled.jpg","clearlogo":"https://example.com/NULL.png",
              "banner":"https://example.com/a b.jpg","thumb":"https://example.com/t.jpg")"),
       std::nullopt, std::nullopt, "https://example.com/t.jpg", "https://example.com/NULL.png", std::nullopt},
      // No thumbnail: the fan-art text as sent, before the landscape.
      {art(R"("fanart":"http://example.com/f.jpg","landscape":"http://example.com/s.jpg")"), std::nullopt,
       "http://example.com/f.jpg", "http://example.com/f.jpg", std::nullopt, std::nullopt},
      {art(R"("fanart":"https://example.com/f.jpg","thumb":"https://example.com/bad t.jpg")"), std::nullopt,
       "https://example.com/f.jpg", "https://example.com/f.jpg", std::nullopt, std::nullopt},
      {art(R"("landscape":"http://example.com/s.jpg")"), std::nullopt, std::nullopt,
       "https://example.com/s.jpg", std::nullopt, std::nullopt},
      // An empty fan-art text names no image, as sent or as picked: the thumbnail comes from the
      // landscape.
      {art(R"("fanart":"","landscape":"http://example.com/s.jpg")"), std::nullopt, std::nullopt,
       "https://example.com/s.jpg", std::nullopt, std::nullopt},
      // No cleaning yields an address without a host.
      {art(R"("poster":"//","clearlogo":"https://","banner":"http:///b.jpg","thumb":"?t")"), std::nullopt,
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {art(R"("fanart":"//","landscape":"http://example.com/s.jpg")"), std::nullopt, std::nullopt,
       "https://example.com/s.jpg", std::nullopt, std::nullopt},
      {art(R"("fanart":"https://example.com/null.jpg","landscape":"http://example.com/s.jpg")"), std::nullopt,
       std::nullopt, "https://example.com/s.jpg", std::nullopt, std::nullopt},
      {art(R"("fanart":"https://example.com/bad f.jpg","landscape":"http://example.com/s.jpg")"),
       std::nullopt, std::nullopt, "https://example.com/s.jpg", std::nullopt, std::nullopt},
      {art(R"("poster":"https://example.com/poster-free.png")"), std::nullopt, std::nullopt, std::nullopt,
       std::nullopt, std::nullopt},
      {art(R"("poster":"http://image.tmdb.org/t/p/original/p.jpg")"), "https://image.tmdb.org/t/p/w500/p.jpg",
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      // Up to the limit; past it no image, the fan-art as sent neither.
      {art(R"("poster":")" + longest + R"(","fanart":")" + longest + R"(")"), longest, longest, longest,
       std::nullopt, std::nullopt},
      {art(R"("poster":")" + longest + R"(a","fanart":")" + longest +
           R"(a","landscape":"http://example.com/s.jpg")"),
       std::nullopt, std::nullopt, "https://example.com/s.jpg", std::nullopt, std::nullopt},
      // The scheme added counts: an address without one may be seven bytes shorter.
      {art(R"("banner":")" + schemeless + R"(","clearlogo":"//)" + schemeless + R"(")"), std::nullopt,
       std::nullopt, std::nullopt, "http://" + schemeless, "http://" + schemeless},
      {art(R"("banner":")" + schemeless + R"(a","clearlogo":"//)" + schemeless + R"(a")"), std::nullopt,
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Every case is a movie, so only the art fragment varies.
    KVRMovie m = convert(R"("mediatype":"movie")", c.art);
    EXPECT_EQ(text(m.poster), c.poster) << c.art;
    EXPECT_EQ(text(m.fanart), c.fanart) << c.art;
    EXPECT_EQ(text(m.thumb), c.thumb) << c.art;
    EXPECT_EQ(text(m.logo), c.logo) << c.art;
    EXPECT_EQ(text(m.banner), c.banner) << c.art;
  }
}

// Case one shows a two-digit "19-01-10" read as the same instant as case five's "2019-01-10", and
// the lowercase "pg-13" mapped to `twelve`, while "PG13" and "" give `unowned`. `adult` follows
// genre and tag texts case-sensitively: "Erotic", "Pornographic" and the tag "porno" set it, but
// "erotic" and "Porno" do not. The source's own `"adult":true` does not set it. Null writers are
// dropped: [null] gives an empty list, and a missing writer list stays absent.
TEST_F(Conversion, LabelsBecomeRecordFields) {
  struct Case {
    std::string labels, more;
    std::optional<double> date;
    Quillmere::InfoLabels::MotionPictureAssociation rating;
    bool adult;
    std::optional<std::vector<Foundation::String>> writers;
  } cases[] = {
      {R"("premiered":"19-01-10","mpaa":"pg-13","genre":["Drama","Erotic"],"writer":[null,"W"])", "",
       1547078400, Quillmere::InfoLabels::MotionPictureAssociation::twelve, true,
       std::vector<Foundation::String>{"W"}},
      {R"("premiered":"2020-05-01T10:00","mpaa":"PG13","genre":["erotic"],"writer":[null])",
       R"(,"tags":["porno"])", std::nullopt, Quillmere::InfoLabels::MotionPictureAssociation::unowned, true,
       std::vector<Foundation::String>{}},
      {R"("mpaa":"","genre":["erotic"])", R"(,"tags":["Porno"])", std::nullopt,
       Quillmere::InfoLabels::MotionPictureAssociation::unowned, false, std::nullopt},
      {R"("mpaa":"nc-17","genre":["Pornographic"])", "", std::nullopt,
       Quillmere::InfoLabels::MotionPictureAssociation::eighteen, true, std::nullopt},
      {R"("premiered":"2019-01-10")", R"(,"adult":true)", 1547078400,
       Quillmere::InfoLabels::MotionPictureAssociation::unowned, false, std::nullopt},
  };
  for (const auto& c : cases) {
    // The fixed prefix ends in a comma, so `labels` must not be empty.
    KVRMovie m = convert(R"("mediatype":"movie",)" + c.labels, c.more);
    const std::string what = c.labels + c.more;
    EXPECT_EQ(m.date ? std::optional(m.date->timeIntervalSince1970) : std::nullopt, c.date) << what;
    EXPECT_EQ(m.movieRating, c.rating) << what;
    EXPECT_EQ(m.adult, c.adult) << what;
    EXPECT_EQ(m.writers, c.writers) << what;
  }
}

// An episode hit carrying most label and source members, converted with total 1287. The imdb
// rating 7.8 is rendered as "78 %", and the unrated services stay absent.
TEST_F(Conversion, WholeRecordOfAFullHit) {
  KVRMovie m = convert(
      R"("mediatype":"episode","season":1,"episode":4,"year":2019,"duration":5400,
         "director":["D"],"studio":["S"])",
      R"(,"cast":[{"name":"A","order":1}],
         "available_streams":{"languages":{"audio":{"map":["cs","en"]}}},
         "ratings":{"imdb":{"rating":7.8}},
         "videos":[{"url":"https://youtube.com/1"}],
         "i18n_info_labels":[{"lang":"en","title":"Pilot","plot":"Plot"}])",
      1287);
  EXPECT_EQ(m.title, "Pilot");
  EXPECT_EQ(m.totalCount, 1287);
  EXPECT_EQ(m.season, 1);
  EXPECT_EQ(m.episode, 4);
  EXPECT_EQ(m.year, 2019);
  EXPECT_EQ(m.duration, 5400);
  EXPECT_EQ(m.desc, "Plot");
  EXPECT_EQ(m.state, Quillmere::WatchedState::none);
  EXPECT_EQ(m.director, std::vector<Foundation::String>{"D"});
  EXPECT_EQ(m.studio, std::vector<Foundation::String>{"S"});
  ASSERT_TRUE(m.cast);
  EXPECT_EQ(m.cast->at(0).name, "A");
  EXPECT_EQ(m.auiodLangs, (std::vector<Foundation::String>{"cs", "en"}));
  ASSERT_TRUE(m.rating);
  EXPECT_EQ(m.rating->imdb, "78 %");
  EXPECT_EQ(m.rating->csfd, std::nullopt);
  EXPECT_EQ(m.trailer, std::vector<Foundation::String>{"https://youtube.com/1"});
  ASSERT_TRUE(m.movieData);
  EXPECT_EQ(m.movieData->size(), 4u);  // year, duration, audio, rating class
  EXPECT_FALSE(m.progress || m.time);

  // With only a count in `available_streams`, there are no audio languages. Without `ratings`, the
  // rating object still exists with every text absent. Movie data shrinks to the age-rating entry,
  // "NR" when there is no `mpaa`.
  KVRMovie bare = convert(R"("mediatype":"movie")", R"(,"available_streams":{"count":2})");
  EXPECT_EQ(bare.auiodLangs, std::nullopt);
  ASSERT_TRUE(bare.rating);  // present, with every text absent
  EXPECT_FALSE(bare.rating->csfd || bare.rating->imdb || bare.rating->trakt || bare.rating->tmdb);
  EXPECT_EQ(bare.movieData,
            (std::vector<std::map<Foundation::String, Foundation::String>>{{{"Age rating", "NR"}}}));
}

// Uses the free `Quillmere::makeMovie` rather than the member call, on every fixture hit. Each
// must convert with a poster and with the chosen IDs carrying the hit's own `_id`.
TEST_F(Conversion, EveryHitOfTheTenHitPage) {
  auto page = Foundation::JSONDecoder().decode<Quillmere::FilterResult>(
      records_test::fixture("filter_ten_hits.json"));
  ASSERT_TRUE(page.hits.data);
  ASSERT_EQ(page.hits.data->size(), 10u);
  for (const auto& hit : *page.hits.data) {
    KVRMovie m = Quillmere::makeMovie(hit, page.hits.total.value);
    EXPECT_NE(m.title, "NONE") << *hit.id;
    EXPECT_EQ(m.totalCount, page.hits.total.value);
    EXPECT_TRUE(m.poster) << *hit.id;
    ASSERT_TRUE(m.chosenIDs()) << *hit.id;
    EXPECT_EQ(m.chosenIDs()->kvrID, hit.id);
  }
}

}  // namespace
