// Items and deep links of presentation records, read back as a receiver parses them.
#include "Quillmere/TopShelfItems.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "LinkParsing.hpp"

namespace {

using provider_test::parseLink;
using Quillmere::FilterType;
using Quillmere::IDs;
using Quillmere::KVRMovie;
using Quillmere::KVRType;
using Traits = TVServices::TVTopShelfItem::ImageTraits;

// Puts the given identifiers into only one of the three sets, chosen by kind: season goes to
// seasonIDs, episode goes to episodeIDs, and every other kind goes to rootIDs. The other two sets
// stay as default-built, and the title and poster are the same for every record.
KVRMovie record(KVRType kind, std::optional<IDs> ids) {
  KVRMovie m;
  m.title = "Pelíšky";
  m.traktType = kind;
  m.poster = Foundation::URL::string("https://img.example/poster.jpg");
  switch (kind) {
    case KVRType::season:
      m.seasonIDs = ids;
      break;
    case KVRType::episode:
      m.episodeIDs = ids;
      break;
    default:
      m.rootIDs = ids;
      break;
  }
  return m;
}

// Sets kvrID and nothing else, so a record built from it has no service identifiers until a test
// adds them.
IDs kvr(std::string id) {
  IDs ids;
  ids.kvrID = Foundation::String(std::move(id));
  return ids;
}

// An empty map gives no items and no query string at all, not a lone "?". Items follow the map's
// sorted key order. In the last case the space and "&" are escaped but "=" inside the value is
// kept, so "c&d=e" becomes "c%26d=e".
TEST(TopShelfItems, QueryItemsFollowTheMap) {
  EXPECT_TRUE(Quillmere::makeQueryItems({}).empty());
  EXPECT_EQ(Quillmere::queryString({}), std::nullopt);

  std::map<std::string, std::string> map{{"imdb", "tt5"}, {"trakt", "7"}};
  auto items = Quillmere::makeQueryItems(map);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], (Foundation::URLQueryItem{"imdb", "tt5"}));
  EXPECT_EQ(items[1], (Foundation::URLQueryItem{"trakt", "7"}));
  EXPECT_EQ(Quillmere::queryString(map), "?imdb=tt5&trakt=7");
  EXPECT_EQ(Quillmere::queryString({{"a b", "c&d=e"}}), "?a%20b=c%26d=e");
}

TEST(TopShelfItems, PercentEncodesTheIdentifierPerUTF8Byte) {
  // Unreserved characters pass through unchanged. "ž" is two UTF-8 bytes, each escaped on its own.
  // Unlike the service query, "/", "+", "?" and "%" are escaped here, and an empty identifier
  // gives an empty result.
  const std::pair<std::string, std::string> cases[] = {
      {"Abc019", "Abc019"},
      {"-._~", "-._~"},
      {"a&b=c#d e", "a%26b%3Dc%23d%20e"},
      {"ž/+?%", "%C5%BE%2F%2B%3F%25"},
      {"", ""},
  };
  for (const auto& [raw, encoded] : cases) EXPECT_EQ(Quillmere::percentEncodeQueryValue(raw), encoded) << raw;
}

TEST(TopShelfItems, ExactLinksOfASingleService) {
  IDs ids = kvr("a1");
  ids.imdb = Foundation::String("tt5");
  auto item = Quillmere::makeSectionedItem(record(KVRType::movie, ids), FilterType::movie);
  ASSERT_TRUE(item);
  // The item's identifier is the kvrID of the chosen set, not the IMDb identifier.
  EXPECT_EQ(item->identifier(), "a1");
  EXPECT_EQ(item->title, "Pelíšky");
  ASSERT_TRUE(item->playAction && item->displayAction);
  // Order inside the link: the service query first, then type, movieID and startPlaying. The play
  // and display links differ only in the last value.
  EXPECT_EQ(item->playAction->url(), "kvr://kvr/openIn?imdb=tt5&type=movie&movieID=a1&startPlaying=true");
  EXPECT_EQ(item->displayAction->url(), "kvr://kvr/openIn?imdb=tt5&type=movie&movieID=a1&startPlaying=false");

  IDs trakt = kvr("b2");
  trakt.trakt = 7;
  // A numeric Trakt identifier is written in decimal, with no other service alongside it.
  EXPECT_EQ(Quillmere::servicesQuery(record(KVRType::movie, trakt)), "?trakt=7");
}

TEST(TopShelfItems, NoServicesGiveServicesNone) {
  auto item = Quillmere::makeSectionedItem(record(KVRType::movie, kvr("a1")), FilterType::movie);
  ASSERT_TRUE(item && item->playAction);
  // With no service identifiers the service query is absent, yet the link still carries
  // "services=none" where the services would stand.
  EXPECT_EQ(Quillmere::servicesQuery(record(KVRType::movie, kvr("a1"))), std::nullopt);
  EXPECT_EQ(item->playAction->url(),
            "kvr://kvr/openIn?services=none&type=movie&movieID=a1&startPlaying=true");
}

// The kind picks the identifier set; every other set is ignored, and the argument alone names the
// type in the link.
TEST(TopShelfItems, ChosenIdentifierSetByKind) {
  // Each set has its own kvrID and its own services, so the identifier and services in a link show
  // which set was read.
  IDs root = kvr("root");
  root.csfd = 1;
  root.imdb = Foundation::String("tt1");
  IDs season = kvr("season");
  season.tvdb = 22;
  IDs episode = kvr("episode");
  episode.tmdb = 333;
  episode.trakt = 4;

  struct Case {
    KVRType kind;
    FilterType argument;
    std::string identifier;
    std::map<std::string, std::string> services;
    std::string type;
  };
  // tvshow falls to rootIDs just as movie does. In the last case the type comes out as "*" from
  // FilterType::all, even though the record is an episode.
  const Case cases[] = {
      {KVRType::movie, FilterType::movie, "root", {{"csfd", "1"}, {"imdb", "tt1"}}, "movie"},
      {KVRType::tvshow, FilterType::movie, "root", {{"csfd", "1"}, {"imdb", "tt1"}}, "movie"},
      {KVRType::season, FilterType::movie, "season", {{"tvdb", "22"}}, "movie"},
      {KVRType::episode, FilterType::all, "episode", {{"tmdb", "333"}, {"trakt", "4"}}, "*"},
  };
  for (const auto& c : cases) {
    // Starts with no set filled, then fills all three, so only the kind decides which one is used.
    KVRMovie m = record(c.kind, std::nullopt);
    m.rootIDs = root;
    m.seasonIDs = season;
    m.episodeIDs = episode;
    auto item = Quillmere::makeSectionedItem(m, c.argument);
    ASSERT_TRUE(item) << c.identifier;
    EXPECT_EQ(item->identifier(), c.identifier);
    // Both links must carry the same services, type and identifier. startPlaying is checked apart,
    // below.
    for (const auto& action : {item->playAction, item->displayAction}) {
      ASSERT_TRUE(action) << c.identifier;
      auto link = parseLink(action->url());
      ASSERT_TRUE(link) << action->url();
      EXPECT_EQ(link->scheme, "kvr");
      EXPECT_EQ(link->host, "kvr");
      EXPECT_EQ(link->path, "/openIn");
      // services() leaves out type, movieID and startPlaying, so only the service parameters are
      // compared.
      EXPECT_EQ(link->services(), c.services) << action->url();
      EXPECT_EQ(link->value("type"), c.type);
      EXPECT_EQ(link->value("movieID"), c.identifier);
    }
    EXPECT_EQ(parseLink(item->playAction->url())->value("startPlaying"), "true");
    EXPECT_EQ(parseLink(item->displayAction->url())->value("startPlaying"), "false");
  }
}

TEST(TopShelfItems, AwkwardIdentifiersTravelWhole) {
  // Each identifier holds a character the query would otherwise misread. For "+%41", an unescaped
  // "%" would let the parser decode "%41" to "A".
  for (const std::string id : {"a&movieID=b", "x=y", "frag#ment", "two words", "Žluťoučký kůň", "+%41"}) {
    auto item = Quillmere::makeSectionedItem(record(KVRType::movie, kvr(id)), FilterType::movie);
    ASSERT_TRUE(item) << id;
    EXPECT_EQ(item->identifier(), id);
    ASSERT_TRUE(item->playAction) << id;
    auto link = parseLink(item->playAction->url());
    ASSERT_TRUE(link) << item->playAction->url();
    EXPECT_EQ(link->count("movieID"), 1u) << item->playAction->url();
    EXPECT_EQ(link->value("movieID"), id);
    EXPECT_EQ(link->value("startPlaying"), "true");
    // Four parameters: services=none, type, movieID and startPlaying. An unescaped "&" or "=" in
    // the identifier would add or split one.
    EXPECT_EQ(link->params.size(), 4u) << item->playAction->url();
  }
}

TEST(TopShelfItems, LinksPastTheLimitGiveNoItem) {
  // Bytes left for the movieID value in a display link with services=none. That link ends in
  // "false", one byte longer than the play link's "true".
  const std::size_t room =
      Quillmere::kDeepLinkLimit - Quillmere::deepLink("?services=none", FilterType::movie, "", false).size();
  auto withIMDb = [](std::string imdb) {
    IDs ids = kvr("a1");
    ids.imdb = Foundation::String(std::move(imdb));
    return record(KVRType::movie, ids);
  };
  auto withFanart = [](std::size_t bytes) {
    KVRMovie m = record(KVRType::movie, kvr("a1"));
    m.fanart = Foundation::URL::string("https://f.example/" + std::string(bytes - 18, 'f'));
    return m;
  };
  // "é" is six bytes in a link.
  const std::string encoded = [&] {
    std::string id;
    // Fills the room exactly. For example, a room of 2,000 takes 333 copies of "é" (1,998 bytes)
    // plus two "a".
    for (std::size_t i = 0; i < room / 6; ++i) id += "é";
    return id + std::string(room % 6, 'a');
  }();
  struct Case {
    const char* name;
    KVRMovie movie;
    bool item;
  };
  // An item is kept only if every link fits. A fan-art address alone can push a link past the
  // limit, while one of half the limit fits.
  const Case cases[] = {
      {"identifier filling the link", record(KVRType::movie, kvr(std::string(room, 'a'))), true},
      {"one byte more", record(KVRType::movie, kvr(std::string(room + 1, 'a'))), false},
      {"encoded identifier filling the link", record(KVRType::movie, kvr(encoded)), true},
      {"one byte more of it", record(KVRType::movie, kvr(encoded + "a")), false},
      {"identifier alone past the limit",
       record(KVRType::movie, kvr(std::string(Quillmere::kDeepLinkLimit + 1, 'a'))), false},
      {"IMDb identifier past the limit", withIMDb("tt" + std::string(Quillmere::kDeepLinkLimit, '1')), false},
      {"fan-art past the limit", withFanart(Quillmere::kDeepLinkLimit + 1), false},
      {"fan-art that fits", withFanart(Quillmere::kDeepLinkLimit / 2), true},
  };
  for (const auto& c : cases) {
    // Standard output is captured around each build so the single notice for a dropped title can
    // be checked case by case.
    testing::internal::CaptureStdout();
    auto item = Quillmere::makeSectionedItem(c.movie, FilterType::movie);
    // A title left out is said so, once.
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        c.item ? ""
               : "Top Shelf: a title is left out of its section: its links would be longer than 2048 bytes\n")
        << c.name;
    EXPECT_EQ(item != nullptr, c.item) << c.name;
    if (!item) continue;
    ASSERT_TRUE(item->playAction && item->displayAction) << c.name;
    // The display link is the longer of the two, so checking it covers the play link too.
    EXPECT_LE(item->displayAction->url().size(), Quillmere::kDeepLinkLimit) << c.name;
  }
  // An identifier of exactly the room gives a link of exactly the limit and still gets an item:
  // the limit is inclusive.
  EXPECT_EQ(
      Quillmere::makeSectionedItem(record(KVRType::movie, kvr(std::string(room, 'a'))), FilterType::movie)
          ->displayAction->url()
          .size(),
      Quillmere::kDeepLinkLimit);
}

TEST(TopShelfItems, FanartWithItsOwnQueryIsOneValue) {
  // The fan-art has its own "?", "&" and "+". Only its "&" must be escaped, or "w", "h" and "note"
  // would become parameters of the link.
  const std::string fanart = "https://img.example/f.jpg?w=1280&h=720&note=a+b";
  KVRMovie m = record(KVRType::movie, kvr("a1"));
  m.fanart = Foundation::URL::string(fanart);
  ASSERT_TRUE(m.fanart);
  auto item = Quillmere::makeSectionedItem(m, FilterType::movie);
  ASSERT_TRUE(item && item->displayAction);
  auto link = parseLink(item->displayAction->url());
  ASSERT_TRUE(link) << item->displayAction->url();
  EXPECT_EQ(link->services(), (std::map<std::string, std::string>{{"fanart", fanart}}));
  // No "h" parameter and one movieID show that the whole fan-art address stayed a single value.
  EXPECT_EQ(link->count("h"), 0u);
  EXPECT_EQ(link->count("movieID"), 1u);
}

// Only what a query cannot hold, and "&", is escaped; "+", "=", "/" and "?" stay as they are.
TEST(TopShelfItems, ServiceQueryEscapesOnlyWhatAQueryCannotHold) {
  struct Case {
    std::optional<std::string> imdb, fanart;
    std::string query;
  };
  const Case cases[] = {
      {"tt5", std::nullopt, "?imdb=tt5"},
      {"tt5 #x", std::nullopt, "?imdb=tt5%20%23x"},
      {std::nullopt, "https://img.example/f.jpg?w=1&h=2", "?fanart=https://img.example/f.jpg?w=1%26h=2"},
      {std::nullopt, "https://img.example/a+b.jpg?q=c+d", "?fanart=https://img.example/a+b.jpg?q=c+d"},
      {"t+t", std::nullopt, "?imdb=t+t"},
  };
  // Each case starts from the same identifier and sets only the IMDb identifier, the fan-art or
  // both.
  for (const auto& c : cases) {
    IDs ids = kvr("a1");
    if (c.imdb) ids.imdb = Foundation::String(*c.imdb);
    KVRMovie m = record(KVRType::movie, ids);
    if (c.fanart) {
      m.fanart = Foundation::URL::string(*c.fanart);
      ASSERT_TRUE(m.fanart) << *c.fanart;
    }
    EXPECT_EQ(Quillmere::servicesQuery(m), c.query);
  }
}

TEST(TopShelfItems, PosterGoesToTheTwoTimesScaleOnly) {
  auto item = Quillmere::makeSectionedItem(record(KVRType::movie, kvr("a1")), FilterType::movie);
  ASSERT_TRUE(item);
  // The poster is keyed under scale 2 only, so asking for scale 1 gives nothing.
  EXPECT_EQ(item->imageURLs(), (std::map<std::uint8_t, std::string>{{2, "https://img.example/poster.jpg"}}));
  EXPECT_EQ(item->imageURL(Traits::screenScale1x), std::nullopt);
  EXPECT_EQ(item->imageShape, TVServices::TVTopShelfSectionedItem::ImageShape::poster);

  KVRMovie bare = record(KVRType::movie, kvr("a1"));
  bare.poster.reset();
  // A record without a poster still gets an item, just with no image addresses.
  auto withoutPoster = Quillmere::makeSectionedItem(bare, FilterType::movie);
  ASSERT_TRUE(withoutPoster);
  EXPECT_TRUE(withoutPoster->imageURLs().empty());
}

TEST(TopShelfItems, RecordWithoutItsIdentifierGivesNoItem) {
  IDs noKvr;
  noKvr.imdb = Foundation::String("tt5");
  // An item needs the kvrID of the chosen set. A missing set, or a set with only other services,
  // gives a null item.
  EXPECT_EQ(Quillmere::makeSectionedItem(record(KVRType::movie, std::nullopt), FilterType::movie), nullptr);
  EXPECT_EQ(Quillmere::makeSectionedItem(record(KVRType::movie, noKvr), FilterType::movie), nullptr);
  // The set the kind does not pick does not count.
  KVRMovie episode = record(KVRType::episode, std::nullopt);
  episode.rootIDs = kvr("root");
  EXPECT_EQ(Quillmere::makeSectionedItem(episode, FilterType::movie), nullptr);
}

}  // namespace
