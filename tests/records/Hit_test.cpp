/*
 * Tests for InfoData, the search-hit record: how each key decodes, equality and hashing, encoding
 * order and the exact key texts. Decoding cases go through the shared records_test helpers.
 * Encoded text is decoded again to check that it gives back the same record.
 */
#include <gtest/gtest.h>

#include "Quillmere/records/InfoData.hpp"
#include "Support.hpp"

namespace {

using Foundation::String;
using Quillmere::InfoData;
using Quillmere::TvInfo;
using Quillmere::TVStation;
using records_test::encode;
using records_test::tryDecode;

// Keys match only their exact text, so "id", "_ID", "_source " and "tvInfo" are skipped like
// unknown keys. A null value reads as absent, and the integer 7 is accepted as the score 7.0. A
// present key of the wrong kind rejects the whole body, and so does a top-level value that is not
// an object.
TEST(InfoData, DecodesEachKeyAsOptionalOfItsKind) {
  struct Case {
    const char* body;
    // nullopt marks a body that must fail to decode.
    std::optional<InfoData> expected;
  };
  const Case cases[] = {
      {"{}", InfoData{}},
      {R"({"_score":null})", InfoData{}},
      {R"({"_score":7})", InfoData{.score = 7.0}},
      {R"({"_id":""})", InfoData{.id = String("")}},
      {R"({"id":"a","_ID":"b","_source ":{}})", InfoData{}},
      {R"({"_index":"i","_type":"t","_id":"x","_score":1.5})",
       InfoData{.index = String("i"), .type = String("t"), .id = String("x"), .score = 1.5}},
      {R"({"tv_info":{}})", InfoData{.tvInfo = TvInfo{}}},
      {R"({"tv_info":{"station":null}})", InfoData{.tvInfo = TvInfo{}}},
      {R"({"tv_info":{"station":{},"csfdID":"9","csfdid":"x"}})",
       InfoData{.tvInfo = TvInfo{.station = TVStation{}, .csfdID = String("9")}}},
      {R"({"tvInfo":{"station":1}})", InfoData{}},
      {R"({"_score":"7"})", std::nullopt},
      {R"({"_id":5})", std::nullopt},
      {R"({"_source":[]})", std::nullopt},
      {R"({"_source":{}})", std::nullopt},  // a document needs its tags
      {R"({"tv_info":[]})", std::nullopt},
      {R"({"tv_info":{"station":"ČT1"}})", std::nullopt},
      {R"({"tv_info":{"station":{"logo":3}}})", std::nullopt},
      {R"("hit")", std::nullopt},
  };
  records_test::expectDecodings(cases);
}

TEST(InfoData, EqualityAndHashing) {
  using Foundation::hashValue;
  // Zero and negative zero must compare and hash alike, so a score of -0 matches the same record.
  InfoData zero{.score = 0.0};
  InfoData negativeZero{.score = -0.0};
  EXPECT_EQ(zero, negativeZero);
  EXPECT_EQ(hashValue(zero), hashValue(negativeZero));
  // An empty TvInfo and an empty id string are present values, distinct from absent ones, both in
  // equality and in hash.
  EXPECT_NE(InfoData{}, InfoData{.tvInfo = TvInfo{}});
  EXPECT_NE(hashValue(InfoData{}), hashValue(InfoData{.tvInfo = TvInfo{}}));
  EXPECT_NE(InfoData{}, InfoData{.id = String("")});
  // A field's value never passes for a neighbour's.
  EXPECT_NE(hashValue(TvInfo{.date = String("x")}), hashValue(TvInfo{.end = String("x")}));
  EXPECT_NE(hashValue(TVStation{.name = String("x")}), hashValue(TVStation{.logo = String("x")}));
}

TEST(InfoData, EncodesInKeyOrderWithoutNulls) {
  // Absent fields are left out rather than written as null.
  EXPECT_EQ(encode(InfoData{.id = String("x")}), R"({"_id":"x"})");
  InfoData hit{.index = String("i"),
               .type = String("t"),
               .id = String("x"),
               .score = 2.5,
               .tvInfo = TvInfo{.station = TVStation{.name = String("ČT1")}, .end = String("e")}};
  std::string text = encode(hit);
  // The order is the key order _id, _score, tv_info, _index, _type, not the order the fields are
  // declared in; the score 2.5 is written as 2.5E0.
  EXPECT_EQ(
      text,
      R"({"_id":"x","_score":2.5E0,"tv_info":{"station":{"name":"ČT1"},"end":"e"},"_index":"i","_type":"t"})");
  EXPECT_EQ(tryDecode<InfoData>(text), hit);
}

TEST(InfoData, CodingKeysMatchTheirTextsExactly) {
  using Foundation::fromRawValue;
  EXPECT_EQ(fromRawValue<InfoData::CodingKeys>("tv_info"), InfoData::CodingKeys::tvInfo);
  EXPECT_EQ(fromRawValue<InfoData::CodingKeys>("tvInfo"), std::nullopt);
  EXPECT_EQ(fromRawValue<TvInfo::CodingKeys>("csfdID"), TvInfo::CodingKeys::csfdID);
  EXPECT_EQ(fromRawValue<TvInfo::CodingKeys>("csfdId"), std::nullopt);
  EXPECT_EQ(fromRawValue<TVStation::CodingKeys>("logo"), TVStation::CodingKeys::logo);
  EXPECT_EQ(fromRawValue<TVStation::CodingKeys>("Logo"), std::nullopt);
}

}  // namespace
