/*
 * Checks the search-response envelope: `FilterResult` with its took, timeout, shards and hits
 * members, and the nested `Hits`, `Total` and `Shards`. The checks cover which bodies decode and
 * to what, which error path a failure reports, which fields equality and hashing consider, how
 * encoding omits absent members and round-trips, how coding keys are looked up, and the ten-hit
 * fixture. `minimal` supplies the smallest valid envelope that each case varies.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "Quillmere/records/FilterResult.hpp"
#include "Support.hpp"

namespace {

using Foundation::String;
using Quillmere::FilterResult;
using Quillmere::Hits;
using Quillmere::InfoData;
using Quillmere::Shards;
using Quillmere::Total;
using records_test::encode;
using records_test::tryDecode;

// `hits` and its `total` are the only required members, so this is the least that decodes; `data`
// stays absent unless a list is given.
FilterResult minimal(std::optional<std::vector<InfoData>> data = std::nullopt) {
  return FilterResult{.hits = Hits{.total = Total{0, "eq"}, .data = std::move(data)}};
}

// For `took`: null means absent and 1e3 is read as 1000. Integers are judged on the text itself,
// so 9007199254740993.0 keeps its exact value, and 2001.0000000000001 is refused even though the
// nearest double is 2001. INT64_MAX fits while 2^63 (9223372036854775808) does not, and -0.0 is 0.
// Unknown members are ignored whatever their value. All four shards counts are required, a hits
// list may be null but not an object, and its entries may be {} but not null.
TEST(FilterResult, DecodesByTheEnvelopeRules) {
  const std::string hits = R"("hits":{"total":{"value":0,"relation":"eq"}})";
  struct Case {
    std::string body;
    std::optional<FilterResult> expected;
  };
  FilterResult full = minimal(std::vector<InfoData>{});
  full.took = 7;
  full.timedOut = false;
  full.shards = Shards{5, 4, 1, 0};
  auto took = [](std::int64_t value) {
    FilterResult r = minimal();
    r.took = value;
    return r;
  };
  const Case cases[] = {
      {"{" + hits + "}", minimal()},
      {R"({"took":null,)" + hits + "}", minimal()},
      {R"({"took":1e3,)" + hits + "}", took(1000)},
      // An integer is whatever whole value the text names, not the double nearest to it.
      {R"({"took":9007199254740993.0,)" + hits + "}", took(9007199254740993)},
      {R"({"took":9223372036854775807.0,)" + hits + "}", took(INT64_MAX)},
      {R"({"took":-0.0,)" + hits + "}", took(0)},
      {R"({"took":2001.0000000000001,)" + hits + "}", std::nullopt},
      {R"({"took":1e-400,)" + hits + "}", std::nullopt},
      {R"({"took":9223372036854775808.0,)" + hits + "}", std::nullopt},
      {R"({"took":7,"timed_out":false,"_shards":{"total":5,"successful":4,"skipped":1,"failed":0},"hits":{"total":{"value":0,"relation":"eq"},"hits":[]}})",
       full},
      {R"({"_shards":null,)" + hits + "}", minimal()},
      {R"({"hits":{"total":{"value":0,"relation":"eq"},"hits":null}})", minimal()},
      {R"({"hits":{"total":{"value":0,"relation":"eq"},"hits":[]}})", minimal(std::vector<InfoData>{})},
      // Keys are exact: other spellings are unknown keys.
      {R"({"timedOut":1,"shards":"x","Took":"x",)" + hits + "}", minimal()},
      {R"({"max_score":null,"extra":{"deep":[1,2,{"x":null}]},)" + hits + "}", minimal()},
      {R"({"took":"7",)" + hits + "}", std::nullopt},
      {R"({"took":7.5,)" + hits + "}", std::nullopt},
      {R"({"timed_out":0,)" + hits + "}", std::nullopt},
      {R"({"timed_out":"false",)" + hits + "}", std::nullopt},
      {R"({"_shards":{"total":5,"successful":4,"failed":0},)" + hits + "}", std::nullopt},
      {R"({"_shards":[],)" + hits + "}", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"hits":null})", std::nullopt},
      {R"({"Hits":{"total":{"value":0,"relation":"eq"}}})", std::nullopt},
      {R"({"hits":{"total":0}})", std::nullopt},
      {R"({"hits":{"total":{"value":0}}})", std::nullopt},
      {R"({"hits":{"total":{"value":0,"relation":null}}})", std::nullopt},
      {R"({"hits":{"total":{"value":"0","relation":"eq"}}})", std::nullopt},
      {R"({"hits":{"total":{"value":0,"relation":"eq"},"hits":{}}})", std::nullopt},
      {R"({"hits":{"total":{"value":0,"relation":"eq"},"hits":[{},null]}})", std::nullopt},
      {R"({"hits":{"total":{"value":0,"relation":"eq"},"hits":[{},{"_id":5}]}})", std::nullopt},
      {R"([{"hits":{"total":{"value":0,"relation":"eq"}}}])", std::nullopt},
  };
  records_test::expectDecodings(cases);
}

// The error names the first failing key in key order, not in body order: the body lists a broken
// "hits" first, yet "took" is reported. Nested paths join keys with dots and list positions with
// [index].
TEST(FilterResult, ReportsTheFirstFailingKeyInKeyOrder) {
  // "took" fails before the broken "hits" is looked at.
  try {
    Foundation::JSONDecoder().decode<FilterResult>(R"({"hits":{"total":1},"took":"x"})");
    FAIL();
  } catch (const Foundation::DecodingError& e) {
    EXPECT_EQ(e.pathText(), "took");
  }
  try {
    Foundation::JSONDecoder().decode<FilterResult>(
        R"({"hits":{"total":{"value":1,"relation":"eq"},"hits":[{},{"_source":{"tags":[],"adult":1}}]}})");
    FAIL();
  } catch (const Foundation::DecodingError& e) {
    EXPECT_EQ(e.pathText(), "hits.hits[1]._source.adult");
  }
}

// An absent hit list differs from an empty one, and the order of hits matters, both for equality
// and for hashing.
TEST(FilterResult, EqualityAndHashingFollowEveryField) {
  using Foundation::hashValue;
  InfoData a{.id = String("a")};
  InfoData b{.id = String("b")};
  FilterResult absent = minimal();
  FilterResult empty = minimal(std::vector<InfoData>{});
  EXPECT_NE(absent, empty);
  EXPECT_NE(hashValue(absent), hashValue(empty));
  EXPECT_NE(minimal(std::vector{a, b}), minimal(std::vector{b, a}));
  EXPECT_NE(hashValue(minimal(std::vector{a, b})), hashValue(minimal(std::vector{b, a})));
  FilterResult took = absent;
  took.took = 1;
  EXPECT_NE(took, absent);
  // Canonically equivalent relation texts are one value.
  FilterResult composed = minimal();
  // The two byte sequences are canonically equivalent, so equality and both hash functions must
  // agree on them.
  composed.hits.total.relation = "\xC3\xA9";
  FilterResult decomposed = minimal();
  decomposed.hits.total.relation = "e\xCC\x81";
  EXPECT_EQ(composed, decomposed);
  EXPECT_EQ(hashValue(composed), hashValue(decomposed));
  EXPECT_EQ(std::hash<FilterResult>()(composed), std::hash<FilterResult>()(decomposed));
}

// Members are written in key order (took, timed_out, _shards, hits), absent ones are left out, and
// the text decodes back to an equal value.
TEST(FilterResult, EncodesPresentFieldsOnlyAndRoundTrips) {
  EXPECT_EQ(encode(minimal()), R"({"hits":{"total":{"value":0,"relation":"eq"}}})");
  FilterResult full = minimal(std::vector<InfoData>{InfoData{.id = String("x")}});
  full.took = 3;
  full.timedOut = true;
  full.shards = Shards{1, 2, 3, 4};
  std::string text = encode(full);
  EXPECT_EQ(text, R"({"took":3,"timed_out":true,"_shards":{"total":1,"successful":2,"skipped":3,"failed":4},)"
                  R"("hits":{"total":{"value":0,"relation":"eq"},"hits":[{"_id":"x"}]}})");
  EXPECT_EQ(tryDecode<FilterResult>(text), full);
}

// Keys are looked up by exact text only. `Hits::data` is spelt "hits" in JSON, and "data" is not a
// key. These key sets have no integer form.
TEST(FilterResult, CodingKeysLookUpByExactText) {
  using Foundation::fromRawValue;
  using Foundation::stringValue;
  EXPECT_EQ(fromRawValue<FilterResult::CodingKeys>("timed_out"), FilterResult::CodingKeys::timedOut);
  EXPECT_EQ(fromRawValue<FilterResult::CodingKeys>("timedOut"), std::nullopt);
  EXPECT_EQ(fromRawValue<FilterResult::CodingKeys>("_Shards"), std::nullopt);
  EXPECT_EQ(fromRawValue<Hits::CodingKeys>("hits"), Hits::CodingKeys::data);
  EXPECT_EQ(fromRawValue<Hits::CodingKeys>("data"), std::nullopt);
  EXPECT_EQ(stringValue(Shards::CodingKeys::skipped), "skipped");
  EXPECT_EQ(Foundation::intValue(Total::CodingKeys::value), std::nullopt);
  EXPECT_EQ(Foundation::keyFromInt<Total::CodingKeys>(0), std::nullopt);
  // Field-name key sets hash by position, text-valued ones by their text.
  EXPECT_EQ(Foundation::hashValue(Total::CodingKeys::relation), Foundation::hashValue(std::uint64_t{1}));
  EXPECT_EQ(Foundation::hashValue(Hits::CodingKeys::data), Foundation::hashValue(String("hits")));
}

// The fixture must decode with total 1287 and ten hits. Each hit carries an ID, a source, three
// language entries and a "csfd" rating, and exactly two hits carry TV info. Encoding the result
// and decoding it again must give an equal value.
TEST(FilterResult, DecodesTheTenHitFixture) {
  std::string body = records_test::fixture("filter_ten_hits.json");
  ASSERT_GT(body.size(), 10000u);
  auto result = tryDecode<FilterResult>(body);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->hits.total.value, 1287);
  ASSERT_TRUE(result->hits.data);
  ASSERT_EQ(result->hits.data->size(), 10u);
  int withTv = 0;
  for (const auto& hit : *result->hits.data) {
    ASSERT_TRUE(hit.id && hit.source);
    ASSERT_TRUE(hit.source->i18NInfoLabels);
    EXPECT_EQ(hit.source->i18NInfoLabels->size(), 3u);
    ASSERT_TRUE(hit.source->ratings);
    EXPECT_TRUE(hit.source->ratings->contains(String("csfd")));
    withTv += hit.tvInfo.has_value();
  }
  EXPECT_EQ(withTv, 2);
  const auto& first = *(*result->hits.data)[0].source;
  EXPECT_EQ((*first.i18NInfoLabels)[0].title, String("Poslední vlak do Brna"));
  EXPECT_EQ((*first.i18NInfoLabels)[1].lang, String("sk"));
  EXPECT_EQ(tryDecode<FilterResult>(encode(*result)), result);
}

}  // namespace
