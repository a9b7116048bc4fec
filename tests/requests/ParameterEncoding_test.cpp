/*
 * Checks how a `Parameters` dictionary becomes a URL query string through `URLEncoding` and a JSON
 * body through `JSONEncoding`. Both encodings are checked for ascending key order, reals written
 * in their shortest form, and a `ParameterEncodingFailure` for values neither can write. On the
 * query side the tests cover list and nested-dictionary forms, Boolean forms, percent-escaping and
 * the method-dependent choice of destination. Compile-time checks and a case table pin which
 * `ParameterValue` alternative each C++ argument type selects.
 */
#include "requests/ParameterEncoding.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <limits>

namespace {

using requests::JSONEncoding;
using requests::ParameterList;
using requests::Parameters;
using requests::ParameterValue;
using requests::URLEncoding;

// Builds a `URLEncoding` with the chosen array form. Booleans default to the numeric form, which
// writes 0 and 1, the same as a default-constructed `URLEncoding`.
URLEncoding encoding(URLEncoding::ArrayEncoding arrays,
                     URLEncoding::BoolEncoding bools = URLEncoding::BoolEncoding::numeric) {
  URLEncoding e;
  e.arrayEncoding = arrays;
  e.boolEncoding = bools;
  return e;
}

// Keys come out in ascending byte order whatever order they were set in. Here that gives
// access_token, days, from, size, type.
TEST(URLEncoding, KeysAscendWhateverOrderTheyWereSetIn) {
  Parameters p;
  p["type"] = "movie";
  p["size"] = 10;
  p["access_token"] = "t";
  p["from"] = 0;
  p["days"] = "730";
  EXPECT_EQ(URLEncoding{}.queryString(p), "access_token=t&days=730&from=0&size=10&type=movie");
}

// `noBrackets` repeats the bare key once for each element. `brackets` appends "[]" to the key, and
// the brackets are percent-escaped like any other key text.
TEST(URLEncoding, ListsWithBareKeysOrBrackets) {
  Parameters p{{"lang", std::vector<std::string>{"cs", "sk"}}, {"a", "x"}};
  EXPECT_EQ(encoding(URLEncoding::ArrayEncoding::noBrackets).queryString(p), "a=x&lang=cs&lang=sk");
  EXPECT_EQ(encoding(URLEncoding::ArrayEncoding::brackets).queryString(p), "a=x&lang%5B%5D=cs&lang%5B%5D=sk");
}

// An empty list or an empty nested dictionary adds no pair in either array form, but empty text
// still adds "value=". No parameters at all gives an empty string.
TEST(URLEncoding, EmptyListOrDictionaryGivesNoPairButEmptyTextDoes) {
  Parameters p{{"value", ParameterList{}}, {"nested", Parameters{}}, {"days", "730"}};
  for (auto arrays : {URLEncoding::ArrayEncoding::noBrackets, URLEncoding::ArrayEncoding::brackets})
    EXPECT_EQ(encoding(arrays).queryString(p), "days=730");
  EXPECT_EQ(URLEncoding{}.queryString({{"value", ""}}), "value=");
  EXPECT_EQ(URLEncoding{}.queryString({}), "");
}

// The smallest int64 is built as -9223372036854775807LL - 1 because 9223372036854775808 does not
// fit as a signed literal. It must print with its full magnitude and sign.
TEST(URLEncoding, BooleansAndIntegers) {
  Parameters p{{"no", false}, {"yes", true}, {"neg", std::int64_t{-9223372036854775807LL - 1}}};
  EXPECT_EQ(URLEncoding{}.queryString(p), "neg=-9223372036854775808&no=0&yes=1");
  EXPECT_EQ(encoding(URLEncoding::ArrayEncoding::brackets, URLEncoding::BoolEncoding::literal).queryString(p),
            "neg=-9223372036854775808&no=false&yes=true");
}

// Each constructor takes its own kind only: a real is no Boolean, every integer width is an
// integer, a literal is a text.
static_assert(!std::is_constructible_v<ParameterValue, char>);
// `long double` has no constructor, so it cannot narrow silently into the real alternative.
static_assert(!std::is_constructible_v<ParameterValue, long double>);
// A pointer is rejected rather than converting to a Boolean or being read as text.
static_assert(!std::is_constructible_v<ParameterValue, const int*>);

// The lambda asks the accessors in a fixed order: text, integer, real, Boolean. Each accessor
// yields a value only for the alternative actually held, so the first one that answers names the
// kind.
TEST(ParameterValue, EachKindPicksItsOwnAlternative) {
  auto kind = [](const ParameterValue& v) -> std::string {
    if (v.text()) return "text";
    if (v.integer()) return "integer";
    if (v.real()) return "real";
    if (v.boolean()) return "boolean";
    return "other";
  };
  struct Case {
    ParameterValue value;
    std::string kind;
    const char* from;
  };
  // A float widens to a real. Every integer width, signed or unsigned, lands in the integer
  // alternative, and `from` names the failing case in the output.
  const Case cases[] = {
      {1.5, "real", "1.5"},
      {0.75f, "real", "0.75f"},
      {true, "boolean", "true"},
      {std::int8_t{-8}, "integer", "std::int8_t{-8}"},
      {std::uint8_t{200}, "integer", "std::uint8_t{200}"},
      {short{-16}, "integer", "short{-16}"},
      {std::uint16_t{65535}, "integer", "std::uint16_t{65535}"},
      {-32, "integer", "-32"},
      {32u, "integer", "32u"},
      {-64L, "integer", "-64L"},
      {64UL, "integer", "64UL"},
      {std::int64_t{-1}, "integer", "std::int64_t{-1}"},
      {std::uint64_t{1}, "integer", "std::uint64_t{1}"},
      {"literal", "text", "\"literal\""},
      {std::string("text"), "text", "std::string(\"text\")"},
      {std::string_view("view"), "text", "std::string_view(\"view\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(kind(c.value), c.kind) << c.from;
  EXPECT_EQ(*ParameterValue(1.5).real(), 1.5);
  // The unsigned 8-bit 200 and 16-bit 65535 keep their values, so they are not reinterpreted as
  // signed on the way in.
  EXPECT_EQ(*ParameterValue(std::uint8_t{200}).integer(), 200);
  EXPECT_EQ(*ParameterValue(std::uint16_t{65535}).integer(), 65535);
}

// The shortest text that reads back as the same double, in the query and as a JSON number.
TEST(ParameterEncoding, RealsInTheirShortestForm) {
  struct Case {
    double value;
    std::string_view text;   // in JSON
    std::string_view query;  // escaped
  };
  // The exponent is written with at least two digits, as in "1e-07". The "+" of a positive
  // exponent is escaped in the query as %2B. The literal 9007199254740993.0 has no exact double,
  // so the stored nearest value prints as ...992. Negative zero keeps its sign.
  const Case cases[] = {
      {1.5, "1.5", "1.5"},
      {0.25, "0.25", "0.25"},
      {0.1, "0.1", "0.1"},
      {-2.75, "-2.75", "-2.75"},
      {100.0, "100", "100"},
      {1e-7, "1e-07", "1e-07"},
      {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
      {5e-324, "5e-324", "5e-324"},
      {1e21, "1e+21", "1e%2B21"},
      {9007199254740993.0, "9007199254740992", "9007199254740992"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308", "1.7976931348623157e%2B308"},
      {-0.0, "-0", "-0"},
  };
  for (const auto& c : cases) {
    const Parameters p{{"r", c.value}};
    EXPECT_EQ(URLEncoding{}.queryString(p), "r=" + std::string(c.query)) << c.text;
    EXPECT_EQ(JSONEncoding{}.body(p), R"({"r":)" + std::string(c.text) + "}");

    double back = 0;
    // The JSON text is parsed back to a double to confirm it is the shortest text that still reads
    // as the same value.
    std::from_chars(c.text.data(), c.text.data() + c.text.size(), back);
    // `memcmp` compares bits, so -0 against 0 counts as a mismatch, which `==` would miss.
    EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0) << c.text;  // reads back, -0 included
  }
  // Inside a list a Boolean follows the Boolean encoding, giving 1 in the query and true in JSON.
  // A nested key is written as d[x], and "d" sorts before "list".
  const Parameters mixed{{"list", ParameterList{1.5, 2, true}}, {"d", Parameters{{"x", 0.25}}}};
  EXPECT_EQ(encoding(URLEncoding::ArrayEncoding::brackets).queryString(mixed),
            "d%5Bx%5D=0.25&list%5B%5D=1.5&list%5B%5D=2&list%5B%5D=1");
  EXPECT_EQ(JSONEncoding{}.body(mixed), R"({"d":{"x":0.25},"list":[1.5,2,true]})");
}

// Neither encoding has a number for NaN or an infinity; writing them as words would send
// something else than a number.
TEST(ParameterEncoding, NonFiniteRealsFailInEveryEncoding) {
  // Each of NaN and the two infinities is tried at the top level, inside a list, and inside a
  // nested dictionary placed after another key. The message must name the top-level key "price"
  // even when the bad value sits under "k". `ADD_FAILURE` is reached only if nothing was thrown.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    for (const Parameters& p : {Parameters{{"price", bad}}, Parameters{{"price", ParameterList{1, bad}}},
                                Parameters{{"a", "x"}, {"price", Parameters{{"k", bad}}}}}) {
      try {
        URLEncoding{}.queryString(p);
        ADD_FAILURE() << "URL encoding accepted " << bad;
      } catch (const requests::ParameterEncodingFailure& e) {
        EXPECT_NE(e.localizedDescription().find("price"), std::string::npos) << e.localizedDescription();
        EXPECT_NE(e.localizedDescription().find("not a finite number"), std::string::npos);
      }
      EXPECT_THROW(JSONEncoding{}.body(p), requests::ParameterEncodingFailure) << bad;
    }
  }
}

TEST(URLEncoding, NestedDictionaryAndListsInsideIt) {
  // Keys inside the nested dictionary are sorted too, so "a" comes before "b". A list under a
  // nested key repeats f[a], or f[a][] in the bracket form.
  Parameters p{{"f", Parameters{{"b", 2}, {"a", ParameterList{"x", true}}}}};
  EXPECT_EQ(encoding(URLEncoding::ArrayEncoding::noBrackets).queryString(p),
            "f%5Ba%5D=x&f%5Ba%5D=1&f%5Bb%5D=2");
  EXPECT_EQ(encoding(URLEncoding::ArrayEncoding::brackets).queryString(p),
            "f%5Ba%5D%5B%5D=x&f%5Ba%5D%5B%5D=1&f%5Bb%5D=2");
}

TEST(URLEncoding, EscapesKeysAndValues) {
  struct Case {
    std::string_view in, out;
  };
  // Letters, digits, "-", ".", "_", "~", "/" and "?" pass unescaped. Every other byte becomes %XX
  // with uppercase hex, and a multi-byte UTF-8 character is escaped one byte at a time.
  const Case cases[] = {
      {"AZaz09-._~/?", "AZaz09-._~/?"},
      {":#[]@", "%3A%23%5B%5D%40"},
      {"!$&'()*+,;=", "%21%24%26%27%28%29%2A%2B%2C%3B%3D"},
      {" \"%<>\\^`{|}", "%20%22%25%3C%3E%5C%5E%60%7B%7C%7D"},
      {"\n\x7f", "%0A%7F"},
      {"č", "%C4%8D"},
      {"😀", "%F0%9F%98%80"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(requests::escape(c.in), c.out) << c.in;
    // The same escaping applies to keys as to values; the "k" suffix keeps the key non-empty when
    // the input is empty.
    EXPECT_EQ(URLEncoding{}.queryString({{std::string(c.in) + "k", std::string(c.in)}}),
              std::string(c.out) + "k=" + std::string(c.out))
        << c.in;
  }
}

// The default destination depends on the method: GET, HEAD and DELETE carry parameters in the URL
// and the other methods do not. The `queryString` destination carries them in the URL for every
// method.
TEST(URLEncoding, DestinationByMethod) {
  URLEncoding byMethod;
  URLEncoding query;
  query.destination = URLEncoding::Destination::queryString;
  for (std::string_view m : {"GET", "HEAD", "DELETE"}) {
    EXPECT_TRUE(byMethod.encodesParametersInURL(m)) << m;
    EXPECT_TRUE(query.encodesParametersInURL(m)) << m;
  }
  for (std::string_view m : {"POST", "PUT", "PATCH", "OPTIONS"}) {
    EXPECT_FALSE(byMethod.encodesParametersInURL(m)) << m;
    EXPECT_TRUE(query.encodesParametersInURL(m)) << m;
  }
}

// JSON strings escape the quote and the newline but keep "č" and "/" as written. An empty list is
// written as [] here, unlike the query string, where it vanishes. No parameters gives "{}".
TEST(JSONEncoding, WritesOneObjectWithKeysAscending) {
  Parameters p{{"url", "https://h/x?y=1"},
               {"a", "č\"\n"},
               {"n", -5},
               {"b", true},
               {"list", ParameterList{"x", 1, false}},
               {"empty", ParameterList{}},
               {"d", Parameters{{"z", ""}}}};
  EXPECT_EQ(
      JSONEncoding{}.body(p),
      R"({"a":"č\"\n","b":true,"d":{"z":""},"empty":[],"list":["x",1,false],"n":-5,"url":"https://h/x?y=1"})");
  EXPECT_EQ(JSONEncoding{}.body({}), "{}");
}

TEST(JSONEncoding, InvalidUTF8IsAnEncodingFailure) {
  // Each malformed byte sequence must be rejected whether it appears as a value, as a key or deep
  // inside a nested list.
  for (std::string bad : {"\xff", "\xc0\xaf", "\xed\xa0\x80", "a\xe2\x82"}) {
    EXPECT_THROW(JSONEncoding{}.body({{"k", bad}}), requests::ParameterEncodingFailure);
    EXPECT_THROW(JSONEncoding{}.body({{bad, "v"}}), requests::ParameterEncodingFailure);
    EXPECT_THROW(JSONEncoding{}.body({{"k", Parameters{{"k", ParameterList{bad}}}}}),
                 requests::ParameterEncodingFailure);
  }
}

}  // namespace
