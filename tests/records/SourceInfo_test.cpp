/*
 * Tests for SourceInfo, the document body, and the types nested in it. They cover which bodies
 * decode, which key a decoding error names, equality of ratings regardless of order, encoding
 * order and the CodingKeys texts. tagsOnly builds the smallest valid document, and the expected
 * values start from it.
 */
#include "Quillmere/records/SourceInfo.hpp"

#include <gtest/gtest.h>

#include "Support.hpp"

namespace {

using Foundation::String;
using Quillmere::KVRRating;
using Quillmere::SourceInfo;
using Quillmere::StreamsFormatInfo;
using Quillmere::VideoElement;
using records_test::encode;
using records_test::tryDecode;

// tags is the one key a body must have; every other field stays absent here.
SourceInfo tagsOnly() {
  return SourceInfo{.tags = {}};
}

TEST(SourceInfo, DecodesByTheDocumentRules) {
  struct Case {
    std::string body;
    std::optional<SourceInfo> expected;
  };
  // A null adult or streams_format_info reads as absent, and parentId is not a key, so this body
  // decodes to the same value as tagsOnly.
  SourceInfo adultNull = tagsOnly();
  SourceInfo flags = tagsOnly();
  flags.streamsFormatInfo = StreamsFormatInfo{true, false, true, {String("HDR10")}};
  SourceInfo emptyRatings = tagsOnly();
  // An empty ratings object gives a present, empty map, which is distinct from having no ratings.
  emptyRatings.ratings.emplace();
  SourceInfo emptyCsfd = tagsOnly();
  emptyCsfd.ratings = std::map<String, KVRRating>{{String("csfd"), KVRRating{}}};
  SourceInfo oneVideo = tagsOnly();
  oneVideo.videos = std::vector<VideoElement>{VideoElement{}};
  SourceInfo counts = tagsOnly();
  // A negative revenue and a zero play count are kept as given rather than rejected.
  counts.revenue = -5;
  counts.playCount = 0;
  counts.rootParent = String("r");
  // tags must be a non-null array of strings, and adult must be a boolean. streams_format_info
  // needs all four keys, with the exact "3d" text and no null flag. Each ratings value must be an
  // object with a numeric rating and an integer votes. ratings must be an object and
  // i18n_info_labels an array, and a wrong kind in any nested element, such as a numeric url,
  // rejects the whole body.
  const Case cases[] = {
      {R"({"tags":[]})", tagsOnly()},
      {R"({"tags":[],"adult":null,"streams_format_info":null,"parentId":1})", adultNull},
      {R"({"tags":[],"streams_format_info":{"hdr":true,"dv":false,"3d":true,"hdr_formats":["HDR10"]}})",
       flags},
      {R"({"tags":[],"ratings":{}})", emptyRatings},
      {R"({"tags":[],"ratings":{"csfd":{}}})", emptyCsfd},
      {R"({"tags":[],"videos":[{}]})", oneVideo},
      {R"({"tags":[],"revenue":-5,"play_count":0,"root_parent":"r"})", counts},
      {R"({})", std::nullopt},
      {R"({"tags":null})", std::nullopt},
      {R"({"tags":"cz"})", std::nullopt},
      {R"({"tags":["a",null]})", std::nullopt},
      {R"({"tags":[],"adult":1})", std::nullopt},
      {R"({"tags":[],"adult":"true"})", std::nullopt},
      {R"({"tags":[],"streams_format_info":{}})", std::nullopt},
      {R"({"tags":[],"streams_format_info":{"hdr":true,"dv":false,"3D":true,"hdr_formats":[]}})",
       std::nullopt},
      {R"({"tags":[],"streams_format_info":{"hdr":true,"dv":null,"3d":true,"hdr_formats":[]}})",
       std::nullopt},
      {R"({"tags":[],"ratings":{"csfd":null}})", std::nullopt},
      {R"({"tags":[],"ratings":{"csfd":{"rating":"7"}}})", std::nullopt},
      {R"({"tags":[],"ratings":{"csfd":{"votes":1.5}}})", std::nullopt},
      {R"({"tags":[],"ratings":[]})", std::nullopt},
      {R"({"tags":[],"videos":[{},{"url":1}]})", std::nullopt},
      {R"({"tags":[],"budget":"100"})", std::nullopt},
      {R"({"tags":[],"cast":[{"order":"1"}]})", std::nullopt},
      {R"({"tags":[],"i18n_info_labels":{}})", std::nullopt},
  };
  records_test::expectDecodings(cases);
}

// A decoding error names the first bad key in key-set order, not in the order of the body, so the
// test compares the thrown error's path; a body that decodes counts as a failure.
TEST(SourceInfo, ReadsKeysInKeySetOrder) {
  // "services" comes before "tags" in the key set, "budget" before "date_added".
  struct Case {
    const char* body;
    const char* path;
  };
  const Case cases[] = {
      {R"({"services":{"csfd":1}})", "services.csfd"},
      {R"({"date_added":1,"budget":"x","tags":[]})", "budget"},
      {R"({"tags":[],"total_children_count":"x","streams_format_info":{}})", "streams_format_info"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    try {
      Foundation::JSONDecoder().decode<SourceInfo>(c.body);
      ADD_FAILURE();
    } catch (const Foundation::DecodingError& e) {
      EXPECT_EQ(e.pathText(), c.path);
    }
  }
}

// ratings is a map, so the order of its keys does not matter, but which values sit under which
// name does: c swaps them and must differ.
TEST(SourceInfo, RatingsCompareAndHashRegardlessOfOrder) {
  using Foundation::hashValue;
  auto a = tryDecode<SourceInfo>(R"({"tags":[],"ratings":{"csfd":{"rating":7.5},"imdb":{"votes":3}}})");
  auto b = tryDecode<SourceInfo>(R"({"tags":[],"ratings":{"imdb":{"votes":3},"csfd":{"rating":7.5}}})");
  auto c = tryDecode<SourceInfo>(R"({"tags":[],"ratings":{"imdb":{"rating":7.5},"csfd":{"votes":3}}})");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(hashValue(*a), hashValue(*b));
  EXPECT_NE(*a, *c);
  EXPECT_NE(hashValue(*a), hashValue(*c));
  SourceInfo emptyVideos = tagsOnly();
  emptyVideos.videos.emplace();
  // An empty videos list is present, so it must differ from an absent one both in equality and in
  // hash.
  EXPECT_NE(emptyVideos, tagsOnly());
  EXPECT_NE(hashValue(emptyVideos), hashValue(tagsOnly()));
  // Equal values held in different fields must still hash apart.
  EXPECT_NE(hashValue(KVRRating{.rating = 1.0}), hashValue(KVRRating{.votes = 1}));
  EXPECT_NE(hashValue(VideoElement{.url = String("u")}), hashValue(VideoElement{.lang = String("u")}));
}

TEST(SourceInfo, EncodesInKeyOrder) {
  EXPECT_EQ(encode(tagsOnly()), R"({"tags":[]})");
  SourceInfo doc = tagsOnly();
  doc.totalChildrenCount = 2;
  doc.parentID = String("p");
  doc.streamsFormatInfo = StreamsFormatInfo{false, false, false, {}};
  doc.ratings = std::map<String, KVRRating>{{String("imdb"), KVRRating{.votes = 4}}};
  std::string text = encode(doc);
  // Absent fields are left out and the rest follow key-set order, from parent_id to
  // total_children_count; the text decodes back to the same document.
  EXPECT_EQ(
      text,
      R"({"parent_id":"p","tags":[],"ratings":{"imdb":{"votes":4}},)"
      R"("streams_format_info":{"hdr":false,"dv":false,"3d":false,"hdr_formats":[]},"total_children_count":2})");
  EXPECT_EQ(tryDecode<SourceInfo>(text), doc);
}

TEST(SourceInfo, CodingKeysMatchTheirTextsExactly) {
  using Foundation::fromRawValue;
  EXPECT_EQ(fromRawValue<StreamsFormatInfo::CodingKeys>("3d"), StreamsFormatInfo::CodingKeys::the3D);
  EXPECT_EQ(fromRawValue<StreamsFormatInfo::CodingKeys>("3D"), std::nullopt);
  EXPECT_EQ(fromRawValue<SourceInfo::CodingKeys>("i18n_info_labels"), SourceInfo::CodingKeys::i18NInfoLabels);
  EXPECT_EQ(fromRawValue<SourceInfo::CodingKeys>("i18NInfoLabels"), std::nullopt);
  // ReadsKeysInKeySetOrder relies on this order, so adding or moving a key changes both the count
  // of 21 and the position of tags.
  EXPECT_EQ(Foundation::allCases<SourceInfo::CodingKeys>().size(), 21u);
  EXPECT_EQ(Foundation::casePosition(SourceInfo::CodingKeys::tags), 3u);
}

}  // namespace
