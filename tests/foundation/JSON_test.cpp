/*
 * Tests JSON decoding and encoding into small records, together with the String and Hasher rules
 * that dictionary keys depend on. Inner and Outer read their keys through a decoder container and
 * write them in field order. The tests decode bodies into these records and check either the
 * values or the DecodingError kind, path and message. Later tests push against two decoder limits:
 * a count of values and keys per document, and one byte budget shared by all lists and
 * dictionaries a document decodes to. String compares, orders and hashes by canonical equivalence
 * when it is valid UTF-8, and by its bytes when it is not.
 */
#include "foundation/JSON.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "foundation/Hashing.hpp"

namespace {

using Foundation::DecodingError;
using Foundation::JSONDecoder;
using Foundation::String;

struct Inner {
  std::optional<String> name;
  std::vector<std::optional<String>> tags;

  // A missing or null name gives std::nullopt. tags is required, but each of its entries may be
  // null.
  static Inner decode(Foundation::Decoder& d) {
    auto c = d.container();
    Inner r;
    r.name = c.decodeIfPresent<String>("name");
    r.tags = c.decode<std::vector<std::optional<String>>>("tags");
    return r;
  }
  void encode(Foundation::Encoder& e) const {
    auto c = e.container();
    // encodeIfPresent leaves the key out when the optional is empty, which is why an encoded Inner
    // without a name has no "name" key.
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

  // Keys are read in this order, so a missing count fails with keyNotFound before any other key is
  // looked at.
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
    // The write order here fixes the key order of the encoded text checked in
    // WritesPresentFieldsInOrderAndRoundTrips.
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
  // Each number's text must denote an integer exactly, within int64. For example, 12300E-2 is 123
  // and is accepted, but 12345e-2 is 123.45 and is rejected. 9007199254740993.0 is above 2^53,
  // where a double would round it, yet it decodes exactly. 1e-400 is rejected as not whole even
  // though it rounds to zero, while 0.000e-400 is zero. Strings, booleans, null and a missing key
  // all throw.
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
  // Null and a missing key both give an absent optional. A false flag and an empty array are
  // present values.
  auto r = JSONDecoder().decode<Outer>(R"({"count":1,"score":null,"flag":false,"items":[]})");
  EXPECT_FALSE(r.score);
  EXPECT_EQ(r.flag, false);
  ASSERT_TRUE(r.items);
  EXPECT_TRUE(r.items->empty());
  EXPECT_FALSE(r.byName);
  EXPECT_EQ(JSONDecoder().decode<Outer>(R"({"count":1,"score":2})").score, 2.0);
  // Each kind is strict: a number is not read as a bool, a string is not read as a double, and an
  // object is not read as an array.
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
    // The path names the failing key as the decode order meets it.
    EXPECT_EQ(e.pathText(), "flag");
  }
  try {
    JSONDecoder().decode<Outer>(R"({"count":1,"items":[{"tags":[]},{"tags":[null, 1]}]})");
    FAIL();
  } catch (const DecodingError& e) {
    EXPECT_EQ(e.kind(), DecodingError::Kind::typeMismatch);
    // Paths join keys with dots and give array positions in brackets. A null in tags is accepted,
    // so the first failure is the number at index 1.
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
  // 100000 opening brackets, used both as the whole body and nested under an unknown key. Excess
  // depth must fail even in a value no field reads.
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

// Each decoded score must equal what strtod gives for the same text, sign included, so -0.0, -0e5
// and -1e-400 all give negative zero. It must also survive an encode and decode unchanged.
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

TEST(JSONDecoder, DictionaryKeysAreNormalisedOnceAsTheyComeIn) {
  // Two keys of a letter and 250,000 pairs of marks of classes 230 and 220, so canonical ordering
  // moves every second mark: 2 MB of body, within the body and value limits. Ordering such a run
  // by insertion takes minutes for each key.
  const std::size_t pairs = 250000;
  // A letter followed by pairs of class-230 and class-220 marks, in that order. Canonical ordering
  // must move each class-220 mark before the class-230 mark it follows.
  auto marked = [&](char letter) {
    std::string text(1, letter);
    for (std::size_t i = 0; i < pairs; ++i) text += "\xCC\x81\xCC\x96";
    return text;
  };
  // The marks below first; the first acute composes with an "a" and with no "b".
  auto nfc = [&](const char* start, std::size_t acutes) {
    std::string text = start;
    for (std::size_t i = 0; i < pairs; ++i) text += "\xCC\x96";
    for (std::size_t i = 0; i < acutes; ++i) text += "\xCC\x81";
    return text;
  };
  const std::string a = marked('a'), b = marked('b'), nfcA = nfc("\xC3\xA1", pairs - 1),
                    nfcB = nfc("b", pairs);
  const std::string body = R"({"count":0,"byName":{")" + b + R"(":{"tags":[]},")" + a + R"(":{"tags":[]}}})";
  // Keeps the body under 4 MiB.
  ASSERT_LT(body.size(), std::size_t{4} << 20);

  const auto byName = JSONDecoder().decode<Outer>(body).byName;
  ASSERT_TRUE(byName);
  ASSERT_EQ(byName->size(), 2u);
  struct Case {
    const std::string &text, &nfc;
  };
  for (const auto& c : {Case{a, nfcA}, Case{b, nfcB}}) {
    SCOPED_TRACE(c.text.substr(0, 1));
    // A lookup by the NFC form and a lookup by the original bytes must find the same entry.
    const auto entry = byName->find(String(c.nfc));
    ASSERT_NE(entry, byName->end());
    EXPECT_TRUE(entry == byName->find(String(c.text)));
    // The key keeps its bytes and knows its NFC form.
    EXPECT_TRUE(entry->first.utf8() == c.text);
    EXPECT_TRUE(entry->first.knowsComparisonKey());
    EXPECT_TRUE(entry->first.comparisonKey() == c.nfc);
    EXPECT_EQ(Foundation::hashValue(entry->first), Foundation::hashValue(String(c.nfc)));
  }
  // One extra class-220 mark makes a different key, so nothing matches.
  EXPECT_FALSE(byName->contains(String(nfcA + "\xCC\x96")));
}

TEST(JSONDecoder, IgnoresUnknownKeysWithHugeNumbers) {
  // Unknown keys are skipped even when their numbers overflow a double or an int64.
  auto r = JSONDecoder().decode<Outer>(R"({"count":2,"huge":1e400,"big":123456789012345678901234567890})");
  EXPECT_EQ(r.count, 2);
}

// A document of exactly `values` values and keys: an array holding `open`, pieces worth `each`
// apart by commas and `close`, with zeros after them for a remainder; the array and `open` are
// worth `frame`.
std::string documentOf(std::size_t values, std::string_view open, std::string_view close, std::size_t frame,
                       const std::function<std::string(std::size_t)>& piece, std::size_t each) {
  // For example, with values 11, frame 2 and each 2 (a key and its value): pieces = (11 - 2) / 2 =
  // 4, which gives 8 values plus the frame's 2, and the remainder of 1 appends one ",0" after
  // close.
  std::string body = "[" + std::string(open);
  const std::size_t pieces = (values - frame) / each;
  for (std::size_t i = 0; i < pieces; ++i) {
    if (i) body += ',';
    body += piece(i);
  }
  body += close;
  for (std::size_t i = 0; i < (values - frame) % each; ++i) body += ",0";
  return body + "]";
}

TEST(JSONDecoder, CountsEveryValueAndKeyUpToItsLimit) {
  struct Case {
    const char* name;
    std::string_view open, close;
    std::size_t frame;
    std::function<std::string(std::size_t)> piece;
    std::size_t each;
  };
  const Case cases[] = {
      {"numbers in an array", "", "", 1, [](std::size_t i) { return i % 3 ? std::string("-1") : "2.5"; }, 1},
      {"texts, booleans and nulls", "", "", 1,
       [](std::size_t i) { return std::string(i % 3 == 0   ? "\"\""
                                              : i % 3 == 1 ? "true"
                                                           : "null"); }, 1},
      {"empty arrays and objects", "", "", 1, [](std::size_t i) { return std::string(i % 2 ? "[]" : "{}"); },
       1},
      {"keys of one object", "{", "}", 2, [](std::size_t i) { return "\"" + std::to_string(i) + "\":0"; }, 2},
      {"nested containers", "", "", 1,
       [](std::size_t) { return std::string(R"({"a":[[18446744073709551615]]})"); }, 5},
  };
  // The exact message is checked, not only the kind.
  const std::string tooMany =
      "The given data holds more than " + std::to_string(JSONDecoder::maxValues) + " JSON values.";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Exactly maxValues parses and one more fails. The path is empty because counting happens in
    // parse, before any field is decoded.
    EXPECT_NO_THROW(
        JSONDecoder::parse(documentOf(JSONDecoder::maxValues, c.open, c.close, c.frame, c.piece, c.each)));
    try {
      JSONDecoder::parse(documentOf(JSONDecoder::maxValues + 1, c.open, c.close, c.frame, c.piece, c.each));
      ADD_FAILURE() << "parsed";
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind(), DecodingError::Kind::dataCorrupted);
      EXPECT_EQ(e.pathText(), "");
      EXPECT_EQ(e.debugDescription(), tooMany);
    }
  }
}

// Two bytes of JSON that decode to a kilobyte.
struct Wide {
  std::array<char, 1024> bytes{};
  // Only an object is required, so "{}" costs two bytes of JSON but adds sizeof(Wide) to a decoded
  // list.
  static Wide decode(Foundation::Decoder& d) {
    d.container();
    return {};
  }
};

struct Lists {
  std::vector<Wide> first;
  std::optional<std::vector<Wide>> second;
  std::optional<std::map<String, Wide>> named;
  static Lists decode(Foundation::Decoder& d) {
    auto c = d.container();
    Lists r;
    r.first = c.decode<std::vector<Wide>>("first");
    r.second = c.decodeIfPresent<std::vector<Wide>>("second");
    r.named = c.decodeIfPresent<std::map<String, Wide>>("named");
    return r;
  }
};

TEST(JSONDecoder, DecodedListsOfADocumentShareOneBudget) {
  // fits is how many Wide values the budget holds. entriesAlone counts dictionary pairs without
  // any per-node cost.
  const std::size_t fits = JSONDecoder::maxListBytes / sizeof(Wide);
  const std::size_t entriesAlone = JSONDecoder::maxListBytes / sizeof(std::map<String, Wide>::value_type);
  auto list = [](std::size_t n) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) out += i ? ",{}" : "{}";
    return out + "]";
  };
  auto named = [](std::size_t n) {
    std::string out = "{";
    for (std::size_t i = 0; i < n; ++i) out += (i ? ",\"" : "\"") + std::to_string(i) + "\":{}";
    return out + "}";
  };
  // "é" as "e" and a combining acute, whose NFC form takes more than half the budget.
  std::string decomposed, composed;
  // budget / 3 copies of a three-byte sequence whose NFC form is two bytes, so the NFC form takes
  // about 2/3 of the budget. composed is already NFC and adds nothing.
  for (std::size_t i = 0; i < JSONDecoder::maxListBytes / 3; ++i) {
    decomposed += "e\xCC\x81";
    composed += "\xC3\xA9";
  }
  // Two keys whose NFC forms take some 0.4 of the budget each: either fits in what is left, but
  // not both once the first is charged.
  std::string twoKeys;
  for (const char* first : {"a", "b"}) {
    twoKeys += twoKeys.empty() ? "{\"" : ",\"";
    twoKeys += first;
    // Each key has budget / 5 decomposed copies, so its NFC form is about 2/5, or 0.4, of the
    // budget.
    for (std::size_t i = 0; i < JSONDecoder::maxListBytes / 5; ++i) twoKeys += "e\xCC\x81";
    twoKeys += "\":{}";
  }
  twoKeys += "}";
  struct Case {
    std::string body;
    std::optional<std::string> failsAt;
  };
  // The failsAt path is the key whose list or dictionary crosses the budget. For example, fits/2
  // plus 2/3 goes over, while fits/4 plus 2/3 stays under. Likewise fits*3/10 plus 0.4 plus 0.4
  // comes to 1.1 and fails, while fits/10 plus 0.8 comes to 0.9 and fits.
  const Case cases[] = {
      {R"({"first":)" + list(fits) + "}", std::nullopt},
      {R"({"first":)" + list(fits + 1) + "}", "first"},
      {R"({"first":)" + list(fits / 2) + R"(,"second":)" + list(fits / 2) + "}", std::nullopt},
      {R"({"first":)" + list(fits / 2) + R"(,"second":)" + list(fits / 2 + 1) + "}", "second"},
      // A dictionary entry takes its tree node as well: the entries alone would fit.
      {R"({"first":[],"named":)" + named(fits / 2) + "}", std::nullopt},
      {R"({"first":[],"named":)" + named(entriesAlone) + "}", "named"},
      // A key's NFC form held beside it takes its bytes too: the same key in NFC holds none.
      {R"({"first":)" + list(fits / 2) + R"(,"named":{")" + decomposed + R"(":{}}})", "named"},
      {R"({"first":)" + list(fits / 2) + R"(,"named":{")" + composed + R"(":{}}})", std::nullopt},
      {R"({"first":)" + list(fits / 4) + R"(,"named":{")" + decomposed + R"(":{}}})", std::nullopt},
      {R"({"first":)" + list(fits * 3 / 10) + R"(,"named":)" + twoKeys + "}", "named"},
      {R"({"first":)" + list(fits / 10) + R"(,"named":)" + twoKeys + "}", std::nullopt},
  };
  const std::string tooLarge =
      "The given data decodes to lists of more than " + std::to_string(JSONDecoder::maxListBytes) + " bytes.";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 40) + " ... " + std::to_string(c.body.size()));
    if (!c.failsAt) {
      EXPECT_NO_THROW(JSONDecoder().decode<Lists>(c.body));
      continue;
    }
    try {
      JSONDecoder().decode<Lists>(c.body);
      ADD_FAILURE() << "decoded";
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind(), DecodingError::Kind::dataCorrupted);
      EXPECT_EQ(e.pathText(), *c.failsAt);
      EXPECT_EQ(e.debugDescription(), tooLarge);
    }
  }
}

TEST(JSONEncoder, WritesPresentFieldsInOrderAndRoundTrips) {
  Outer o;
  o.count = 3;
  o.items = std::vector<Inner>{Inner{std::nullopt, {String("x"), std::nullopt}}};
  std::string text = Foundation::JSONEncoder().encode(o);
  // Absent name, score, flag and byName are left out, while the null tag is written as null.
  EXPECT_EQ(text, R"({"count":3,"items":[{"tags":["x",null]}]})");
  EXPECT_EQ(JSONDecoder().decode<Outer>(text), o);
}

TEST(JSONEncoder, FailsOnTextsThatAreNotUTF8) {
  Outer o;
  o.items = std::vector<Inner>{Inner{String("\xC3\x28"), {}}};
  // The encoder rejects invalid UTF-8 in a field value, in a list entry and in a dictionary key.
  // Valid multi-byte text round-trips.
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
  // These invalid texts must be pairwise unequal, in hash and in ordering too, and the ordering
  // must stay transitive.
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
  // Building a String from a char pointer and from a std::string gives equal values and hashes.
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
  // 0.0 and -0.0 hash alike. An absent optional hashes differently from a present empty vector.
  EXPECT_EQ(hashValue(0.0), hashValue(-0.0));
  EXPECT_NE(hashValue(std::optional<std::vector<String>>{}),
            hashValue(std::optional<std::vector<String>>{std::vector<String>{}}));
  std::map<String, std::int64_t> a{{String("x"), 1}, {String("y"), 2}};
  std::map<String, std::int64_t> b{{String("y"), 2}, {String("x"), 1}};
  // A map's hash does not depend on insertion order, but it does depend on which value goes with
  // which key.
  EXPECT_EQ(hashValue(a), hashValue(b));
  std::map<String, std::int64_t> c{{String("x"), 2}, {String("y"), 1}};
  EXPECT_NE(hashValue(a), hashValue(c));
  Foundation::Hasher h(7);
  h.combine(std::uint64_t{1});
  // A copied Hasher continues from the same state, and later feeds to the copy leave the original
  // unchanged.
  Foundation::Hasher copy = h;
  EXPECT_EQ(copy.finalize(), h.finalize());
  copy.combine(std::uint64_t{2});
  EXPECT_NE(copy.finalize(), h.finalize());
}

}  // namespace
