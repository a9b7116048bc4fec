#include "foundation/JSON.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "foundation/Hashing.hpp"

namespace {

using Foundation::DecodingError;
using Foundation::JSONDecoder;
using Foundation::String;

struct Inner {
  std::optional<String> name;
  std::vector<std::optional<String>> tags;

  static Inner decode(Foundation::Decoder& d) {
    auto c = d.container();
    Inner r;
    r.name = c.decodeIfPresent<String>("name");
    r.tags = c.decode<std::vector<std::optional<String>>>("tags");
    return r;
  }
  void encode(Foundation::Encoder& e) const {
    auto c = e.container();
    c.encodeIfPresent("name", name);
    c.encode("tags", tags);
  }
  bool operator==(const Inner&) const = default;
};

struct Outer {
  std::int64_t count = 0;
  std::optional<double> score;
  std::optional<bool> flag;
  std::optional<std::vector<Inner>> items;
  std::optional<std::map<String, Inner>> byName;

  static Outer decode(Foundation::Decoder& d) {
    auto c = d.container();
    Outer r;
    r.count = c.decode<std::int64_t>("count");
    r.score = c.decodeIfPresent<double>("score");
    r.flag = c.decodeIfPresent<bool>("flag");
    r.items = c.decodeIfPresent<std::vector<Inner>>("items");
    r.byName = c.decodeIfPresent<std::map<String, Inner>>("byName");
    return r;
  }
  void encode(Foundation::Encoder& e) const {
    auto c = e.container();
    c.encode("count", count);
    c.encodeIfPresent("score", score);
    c.encodeIfPresent("flag", flag);
    c.encodeIfPresent("items", items);
    c.encodeIfPresent("byName", byName);
  }
  bool operator==(const Outer&) const = default;
};

TEST(JSONDecoder, IntegerAcceptsOnlyWholeNumbersInRange) {
  struct Case {
    const char* body;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {R"({"count":7})", 7},
      {R"({"count":7.0})", 7},
      {R"({"count":1e3})", 1000},
      {R"({"count":-9223372036854775808})", INT64_MIN},
      {R"({"count":9223372036854775807})", INT64_MAX},
      // Judged on the text, not on the double it rounds to.
      {R"({"count":2001.0})", 2001},
      {R"({"count":2.001e3})", 2001},
      {R"({"count":1e2})", 100},
      {R"({"count":12300E-2})", 123},
      {R"({"count":0.000e-400})", 0},
      {R"({"count":-0.0})", 0},
      {R"({"count":9007199254740993.0})", 9007199254740993},
      {R"({"count":9223372036854775807.0})", INT64_MAX},
      {R"({"count":922337203685477580.7e1})", INT64_MAX},
      {R"({"count":-9223372036854775808.0})", INT64_MIN},
      {R"({"count":2001.0000000000001})", std::nullopt},
      {R"({"count":1e-400})", std::nullopt},
      {R"({"count":-1e-400})", std::nullopt},
      {R"({"count":12345e-2})", std::nullopt},
      {R"({"count":9223372036854775808.0})", std::nullopt},
      {R"({"count":-9223372036854775809.0})", std::nullopt},
      {R"({"count":1e99999999999999999999})", std::nullopt},
      {R"({"count":1e-99999999999999999999})", std::nullopt},
      {R"({"count":7.5})", std::nullopt},
      {R"({"count":9223372036854775808})", std::nullopt},
      {R"({"count":-9223372036854775809})", std::nullopt},
      {R"({"count":-9223372036854776832})", std::nullopt},
      {R"({"count":1e19})", std::nullopt},
      {R"({"count":123456789012345678901234567890})", std::nullopt},
      {R"({"count":"7"})", std::nullopt},
      {R"({"count":true})", std::nullopt},
      {R"({"count":null})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    if (c.expected) {
      EXPECT_EQ(JSONDecoder().decode<Outer>(c.body).count, *c.expected);
    } else {
      EXPECT_THROW(JSONDecoder().decode<Outer>(c.body), DecodingError);
    }
  }
}

TEST(JSONDecoder, OptionalsAbsentOnNullOrMissingButStrictOnKind) {
  auto r = JSONDecoder().decode<Outer>(R"({"count":1,"score":null,"flag":false,"items":[]})");
  EXPECT_FALSE(r.score);
  EXPECT_EQ(r.flag, false);
  ASSERT_TRUE(r.items);
  EXPECT_TRUE(r.items->empty());
  EXPECT_FALSE(r.byName);
  EXPECT_EQ(JSONDecoder().decode<Outer>(R"({"count":1,"score":2})").score, 2.0);
  EXPECT_THROW(JSONDecoder().decode<Outer>(R"({"count":1,"flag":0})"), DecodingError);
  EXPECT_THROW(JSONDecoder().decode<Outer>(R"({"count":1,"score":"2"})"), DecodingError);
  EXPECT_THROW(JSONDecoder().decode<Outer>(R"({"count":1,"items":{}})"), DecodingError);
}

TEST(JSONDecoder, ReportsFirstFailingKeyWithItsPath) {
  try {
    JSONDecoder().decode<Outer>(R"({"flag":1,"count":1,"items":[{"tags":[]},{"tags":[1]}]})");
    FAIL();
  } catch (const DecodingError& e) {
    EXPECT_EQ(e.kind(), DecodingError::Kind::typeMismatch);
    EXPECT_EQ(e.pathText(), "flag");
  }
  try {
    JSONDecoder().decode<Outer>(R"({"count":1,"items":[{"tags":[]},{"tags":[null, 1]}]})");
    FAIL();
  } catch (const DecodingError& e) {
    EXPECT_EQ(e.kind(), DecodingError::Kind::typeMismatch);
    EXPECT_EQ(e.pathText(), "items[1].tags[1]");
  }
  try {
    JSONDecoder().decode<Outer>(R"({"items":[]})");
    FAIL();
  } catch (const DecodingError& e) {
    EXPECT_EQ(e.kind(), DecodingError::Kind::keyNotFound);
  }
}

TEST(JSONDecoder, ListOfOptionalTextsKeepsNullEntries) {
  auto r = JSONDecoder().decode<Outer>(R"({"count":0,"items":[{"tags":["a",null]}]})");
  ASSERT_EQ((*r.items)[0].tags.size(), 2u);
  EXPECT_EQ((*r.items)[0].tags[0], String("a"));
  EXPECT_FALSE((*r.items)[0].tags[1]);
}

TEST(JSONDecoder, BadBodiesFailAsDecodingErrors) {
  std::string deep(100000, '[');
  const std::string bodies[] = {
      "",
      "not json",
      R"({"count":1)",
      "[]",
      "null",
      "{\"count\":1,\"items\":[{\"tags\":[\"\xC3\x28\"]}]}",
      R"({"count":1,"items":[{"tags":["\ud800"]}]})",
      deep,
      "{\"count\":1,\"x\":" + deep + "}",
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body.substr(0, 60));
    EXPECT_THROW(JSONDecoder().decode<Outer>(body), DecodingError);
  }
}

TEST(JSONDecoder, DoublesAreTheNearestValueToTheirText) {
  // Texts where a fast, inexact parse lands one unit in the last place off.
  // Whole ones as well, which an integer field reads exactly.
  const char* texts[] = {"1.2222222222222223E89",
                         "0.1000000000000000055511151231257827",
                         "2.2250738585072011e-308",
                         "9007199254740993.0",
                         "9223372036854775807.0",
                         "2001.0000000000001",
                         "2.001e3",
                         "7.45",
                         "-0.0",
                         "-0e5",
                         "-1e-400"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto r = JSONDecoder().decode<Outer>(std::string(R"({"count":1,"score":)") + text + "}");
    ASSERT_TRUE(r.score);
    EXPECT_EQ(*r.score, std::strtod(text, nullptr));
    EXPECT_EQ(std::signbit(*r.score), std::signbit(std::strtod(text, nullptr)));
    EXPECT_EQ(JSONDecoder().decode<Outer>(Foundation::JSONEncoder().encode(r)).score, r.score);
  }
}

TEST(JSONDecoder, IgnoresUnknownKeysWithHugeNumbers) {
  auto r = JSONDecoder().decode<Outer>(R"({"count":2,"huge":1e400,"big":123456789012345678901234567890})");
  EXPECT_EQ(r.count, 2);
}

TEST(JSONEncoder, WritesPresentFieldsInOrderAndRoundTrips) {
  Outer o;
  o.count = 3;
  o.items = std::vector<Inner>{Inner{std::nullopt, {String("x"), std::nullopt}}};
  std::string text = Foundation::JSONEncoder().encode(o);
  EXPECT_EQ(text, R"({"count":3,"items":[{"tags":["x",null]}]})");
  EXPECT_EQ(JSONDecoder().decode<Outer>(text), o);
}

TEST(JSONEncoder, FailsOnTextsThatAreNotUTF8) {
  Outer o;
  o.items = std::vector<Inner>{Inner{String("\xC3\x28"), {}}};
  EXPECT_THROW(Foundation::JSONEncoder().encode(o), Foundation::EncodingError);
  o.items = std::vector<Inner>{Inner{std::nullopt, {String("ok"), String("\xED\xA0\x80")}}};
  EXPECT_THROW(Foundation::JSONEncoder().encode(o), Foundation::EncodingError);
  o.items.reset();
  o.byName = std::map<String, Inner>{{String("\xFF"), Inner{}}};
  EXPECT_THROW(Foundation::JSONEncoder().encode(o), Foundation::EncodingError);
  o.byName = std::map<String, Inner>{{String("\xC3\xA9"), Inner{String("\xF0\x9F\x98\x80"), {}}}};
  EXPECT_EQ(JSONDecoder().decode<Outer>(Foundation::JSONEncoder().encode(o)), o);
}

TEST(String, TextsThatAreNotUTF8GoByTheirBytes) {
  using Foundation::hashValue;
  // Each of these would read as one U+FFFD.
  const String texts[] = {String("\xFF"),         String("\xFE"),          String("\xC3"),
                          String("\xEF\xBF\xBD"), String("e\xCC\x81\xFF"), String("\xC3\xA9\xFF")};
  for (const auto& a : texts) {
    for (const auto& b : texts) {
      SCOPED_TRACE(::testing::PrintToString(a.utf8()) + " " + ::testing::PrintToString(b.utf8()));
      const bool same = &a == &b;
      EXPECT_EQ(a == b, same);
      EXPECT_EQ(hashValue(a) == hashValue(b), same);
      EXPECT_EQ((a <=> b) == 0, same);
      for (const auto& c : texts) {
        if (a < b && b < c) {
          EXPECT_LT(a, c);
        }
      }
    }
  }
  EXPECT_EQ(String("\xFF"), String(std::string("\xFF")));
  EXPECT_EQ(hashValue(String("\xFF")), hashValue(String(std::string("\xFF"))));
}

TEST(String, CanonicalEquivalenceDrivesEqualityAndHash) {
  String composed("\xC3\xA9");     // é
  String decomposed("e\xCC\x81");  // e + combining acute
  EXPECT_EQ(composed, decomposed);
  EXPECT_EQ(Foundation::hashValue(composed), Foundation::hashValue(decomposed));
  EXPECT_NE(String("a"), String("b"));
  EXPECT_LT(String("a"), String("b"));
  EXPECT_NE(Foundation::hashValue(String("ab")), Foundation::hashValue(String("a")));
}

TEST(Hasher, FeedsFollowTheRecordRules) {
  using Foundation::hashValue;
  EXPECT_EQ(hashValue(0.0), hashValue(-0.0));
  EXPECT_NE(hashValue(std::optional<std::vector<String>>{}),
            hashValue(std::optional<std::vector<String>>{std::vector<String>{}}));
  std::map<String, std::int64_t> a{{String("x"), 1}, {String("y"), 2}};
  std::map<String, std::int64_t> b{{String("y"), 2}, {String("x"), 1}};
  EXPECT_EQ(hashValue(a), hashValue(b));
  std::map<String, std::int64_t> c{{String("x"), 2}, {String("y"), 1}};
  EXPECT_NE(hashValue(a), hashValue(c));
  Foundation::Hasher h(7);
  h.combine(std::uint64_t{1});
  Foundation::Hasher copy = h;
  EXPECT_EQ(copy.finalize(), h.finalize());
  copy.combine(std::uint64_t{2});
  EXPECT_NE(copy.finalize(), h.finalize());
}

}  // namespace
