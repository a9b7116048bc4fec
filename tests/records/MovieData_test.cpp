/*
 * Tests for three things: the detail rows a document yields through getMovieData, the trailer list
 * from getTrailers, and the duration text from formatedString. The document helper appends the
 * given fields after an empty tags list, so every case string starts with a comma.
 */
#include "Quillmere/records/MovieData.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "LocaleScope.hpp"
#include "Support.hpp"

namespace {

using Row = std::map<Foundation::String, Foundation::String>;
using Rows = std::vector<Row>;

Quillmere::SourceInfo document(const std::string& fields) {
  auto source = records_test::tryDecode<Quillmere::SourceInfo>(R"({"tags":[])" + fields + "}");
  EXPECT_TRUE(source) << fields;
  return source.value_or(Quillmere::SourceInfo{});
}

// Year, Genre, Duration and Language come in that order, and Language comes before both Subtitles
// and Age rating; each row appears only when its source does. Genres are lowered and joined with
// ", ", so an empty list gives an empty Genre row. The age rating is upper-cased, and both "PG13"
// and a missing mpaa show as NR. Video lists DV, HDR and 3D in that order and is left out when all
// three are false.
TEST(MovieData, RowsInTheirFixedOrder) {
  records_test::LocaleScope scope({"en"});
  struct Case {
    const char* fields;
    Rows rows;
  } cases[] = {
      {R"(,"info_labels":{"year":2019,"genre":["Drama","Comedy"],"duration":5400},
          "available_streams":{"languages":{"audio":{"map":["cs","en"]}}})",
       {{{"Year", "2019"}},
        {{"Genre", "drama, comedy"}},
        {{"Duration", "1h 30m 0s"}},
        {{"Language", "cs, en"}},
        {{"Age rating", "NR"}}}},
      {R"(,"info_labels":{"duration":3599,"genre":[],"mpaa":"nc-17"})",
       {{{"Genre", ""}}, {{"Duration", "59m 59s"}}, {{"Age rating", "NC-17"}}}},
      {R"(,"info_labels":{"duration":3600,"mpaa":"PG13"})",
       {{{"Duration", "1h 0m 0s"}}, {{"Age rating", "NR"}}}},
      {R"(,"available_streams":{"languages":{"subtitles":{"map":["sk"]},"audio":{"map":[]}}})",
       {{{"Language", ""}}, {{"Subtitles", "sk"}}}},
      {R"(,"available_streams":{"languages":{"subtitles":{"map":["sk","hu"]}}})",
       {{{"Subtitles", "sk, hu"}}}},
      {R"(,"streams_format_info":{"hdr":false,"dv":false,"3d":true,"hdr_formats":[]})", {{{"Video", "3D"}}}},
      {R"(,"streams_format_info":{"hdr":false,"dv":false,"3d":false,"hdr_formats":[]})", {}},
      {R"(,"streams_format_info":{"hdr":true,"dv":true,"3d":true,"hdr_formats":[]})",
       {{{"Video", "DV, HDR, 3D"}}}},
      {R"(,"streams_format_info":{"hdr":true,"dv":true,"3d":false,"hdr_formats":[]})",
       {{{"Video", "DV, HDR"}}}},
      {R"(,"streams_format_info":{"hdr":true,"dv":false,"3d":false,"hdr_formats":[]})", {{{"Video", "HDR"}}}},
      {R"(,"streams_format_info":{"hdr":true,"dv":false,"3d":true,"hdr_formats":[]})",
       {{{"Video", "HDR, 3D"}}}},
      {R"(,"streams_format_info":{"hdr":false,"dv":true,"3d":false,"hdr_formats":[]})", {{{"Video", "DV"}}}},
      {R"(,"streams_format_info":{"hdr":false,"dv":true,"3d":true,"hdr_formats":[]})",
       {{{"Video", "DV, 3D"}}}},
      {R"(,"available_streams":{"count":3})", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(document(c.fields).getMovieData(), c.rows) << c.fields;
}

TEST(MovieData, TrailersAreTheYoutubeAddressesInOrder) {
  // The expected list keeps the two lower-case youtube addresses in input order, including the one
  // typed clip. It drops the vimeo address, the mixed-case YouTube host and the trailer that has
  // no address.
  auto trailers = document(R"(,"videos":[
      {"type":"trailer","url":"https://www.youtube.com/watch?v=1"},
      {"type":"trailer","url":"https://vimeo.com/2"},
      {"url":"https://www.YouTube.com/watch?v=3"},
      {"type":"trailer"},
      {"type":"clip","url":"https://youtube.com/watch?v=4"}])")
                      .getTrailers();
  EXPECT_EQ(trailers, (std::vector<Foundation::String>{"https://www.youtube.com/watch?v=1",
                                                       "https://youtube.com/watch?v=4"}));
  EXPECT_TRUE(document("").getTrailers().empty());
}

// Under an hour the text has minutes and seconds; from 3600 seconds on, hours are added, so 5400
// gives 1h 30m 0s. NaN gives no text at all.
TEST(MovieData, DurationTextChoosesUnitsByLength) {
  records_test::LocaleScope scope({"en"});
  struct Case {
    double seconds;
    std::optional<Foundation::String> text;
  } cases[] = {
      {3599, "59m 59s"}, {3600, "1h 0m 0s"}, {5400, "1h 30m 0s"}, {0, "0m 0s"}, {std::nan(""), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Quillmere::formatedString(c.seconds), c.text) << c.seconds;
}

}  // namespace
