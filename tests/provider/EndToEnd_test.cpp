// Whole runs: `topshelf` opens the built extension bundle and asks the fake catalogue.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "../support/Processes.hpp"
#include "Catalogue.hpp"
#include "LinkParsing.hpp"

namespace {

using namespace provider_test;
using testing_support::FakeCatalogue;
using testing_support::runTopshelf;

const std::string kPoster = "https://img.example/p.jpg";

// Identifiers are prefix plus index, titles differ from identifiers, and every hit has its own
// poster URL.
std::vector<Hit> withPosters(const std::string& prefix, const std::string& mediatype, int n) {
  std::vector<Hit> hits;
  for (int i = 1; i <= n; ++i) {
    hits.push_back({prefix + std::to_string(i), prefix + " title " + std::to_string(i), mediatype,
                    "https://img.example/" + prefix + std::to_string(i) + ".jpg"});
  }
  return hits;
}

std::vector<Hit> withoutPosters(const std::string& prefix, const std::string& mediatype, int n) {
  auto hits = withPosters(prefix, mediatype, n);
  for (auto& h : hits) h.poster.reset();
  return hits;
}

// Section title -> item identifiers, in order.
using Sections = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Reads the JSON the topshelf run prints; at() throws if a section lacks its items or title.
Sections sectionsOf(const boost::json::value& content) {
  Sections out;
  for (const auto& s : content.at("sections").as_array()) {
    std::vector<std::string> ids;
    for (const auto& item : s.at("items").as_array()) ids.emplace_back(item.at("identifier").as_string());
    out.emplace_back(std::string(s.at("title").as_string()), ids);
  }
  return out;
}

TEST(EndToEnd, SectionsByWhatEachFetchDelivered) {
  struct Case {
    std::string name;
    std::vector<Hit> movies, tvshows;
    std::vector<std::string> options;
    std::optional<Sections> expected;  // none: the content is null
  };
  const std::vector<std::string> films{"m1", "m2", "m3"};
  const std::vector<std::string> series{"s1", "s2"};
  // The options are passed to FakeCatalogue to delay, fail or drop one type's reply. A status
  // without a type, as in the last case, must fail both fetches for its null expectation. A fetch
  // whose hits lack posters is left out like a failed one.
  const std::vector<Case> cases{
      {"both",
       withPosters("m", "movie", 3),
       withPosters("s", "tvshow", 2),
       {},
       Sections{{"Films", films}, {"TV Shows", series}}},
      {"films answer last",
       withPosters("m", "movie", 3),
       withPosters("s", "tvshow", 2),
       {"--delay", "movie=300"},
       Sections{{"Films", films}, {"TV Shows", series}}},
      {"films only",
       withPosters("m", "movie", 3),
       withoutPosters("s", "tvshow", 2),
       {},
       Sections{{"Films", films}}},
      {"no posters", withoutPosters("m", "movie", 2), withoutPosters("s", "tvshow", 2), {}, std::nullopt},
      {"series fail",
       withPosters("m", "movie", 3),
       withPosters("s", "tvshow", 2),
       {"--status", "tvshow=503"},
       Sections{{"Films", films}}},
      {"films dropped",
       withPosters("m", "movie", 3),
       withPosters("s", "tvshow", 2),
       {"--drop", "movie"},
       Sections{{"TV Shows", series}}},
      {"both fail",
       withPosters("m", "movie", 3),
       withPosters("s", "tvshow", 2),
       {"--status", "404"},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own catalogue files and server, so no case sees another's options.
    CatalogueDirectory directory(c.movies, c.tvshows);
    FakeCatalogue catalogue(directory.path(), c.options);
    // A positive port means the fake catalogue is listening before topshelf is run.
    ASSERT_GT(catalogue.port(), 0);
    auto run = runTopshelf(catalogue);
    // A failed run prints its output, so a crash is told apart from a wrong answer.
    ASSERT_EQ(run.status, 0) << run.content;
    auto content = boost::json::parse(run.content);
    if (!c.expected) {
      EXPECT_TRUE(content.is_null()) << run.content;
    } else {
      ASSERT_TRUE(content.is_object()) << run.content;
      EXPECT_EQ(sectionsOf(content), *c.expected) << run.content;
    }
  }
}

TEST(EndToEnd, ItemsAndDeepLinksReadBack) {
  // The identifier holds query delimiters, a fragment sign, a space and non-ASCII text, so it only
  // reads back if the deep link escapes it.
  const std::string awkward = "a&b=c#d e Žluťoučký kůň";
  const std::string fanart = "https://img.example/fan.jpg?w=1280&h=720";
  std::vector<Hit> movies{
      {awkward, "Pelíšky", "movie", kPoster, fanart},
      {"nosvc", "No services", "movie", kPoster, std::nullopt, false},  // skipped: no identifier
      {"m3", "Plain", "movie", kPoster},
  };
  std::vector<Hit> tvshows{{"s1", "Series", "tvshow", kPoster}};
  CatalogueDirectory directory(movies, tvshows);
  FakeCatalogue catalogue(directory.path());
  auto run = runTopshelf(catalogue);
  ASSERT_EQ(run.status, 0);
  auto content = boost::json::parse(run.content);
  ASSERT_EQ(sectionsOf(content), (Sections{{"Films", {awkward, "m3"}}, {"TV Shows", {"s1"}}})) << run.content;

  const auto& first = content.at("sections").at(0).at("items").at(0);
  EXPECT_EQ(first.at("title"), "Pelíšky");
  // Only the poster goes into imageURLs, at the 2x scale; the fanart goes into the link's
  // services.
  EXPECT_EQ(first.at("imageURLs"), (boost::json::object{{"screenScale2x", kPoster}}));
  for (const char* action : {"playAction", "displayAction"}) {
    auto link = parseLink(first.at(action).as_string());
    ASSERT_TRUE(link) << first.at(action);
    EXPECT_EQ(link->scheme + "://" + link->host + link->path, "kvr://kvr/openIn");
    // The identifier must be sent once, so the '&' and '=' inside it have not split it into extra
    // pairs.
    EXPECT_EQ(link->count("movieID"), 1u);
    EXPECT_EQ(link->value("movieID"), awkward);
    EXPECT_EQ(link->value("type"), "movie");
    // The two actions differ only in startPlaying: true for play and false for display.
    EXPECT_EQ(link->value("startPlaying"), std::string(action) == "playAction" ? "true" : "false");
    EXPECT_EQ(link->services(), (std::map<std::string, std::string>{
                                    {"fanart", fanart}, {"imdb", "tt0000001"}, {"trakt", "77"}}));
  }

  // A series opens as "movie" too.
  const auto& series = content.at("sections").at(1).at("items").at(0);
  auto link = parseLink(series.at("playAction").as_string());
  ASSERT_TRUE(link);
  // The series item's type in its link is "movie" as well.
  EXPECT_EQ(link->value("type"), "movie");
  EXPECT_EQ(link->value("movieID"), "s1");
}

}  // namespace
