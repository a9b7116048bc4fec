#include "requests/ParameterEncoding.hpp"

#include <gtest/gtest.h>

namespace {

using requests::JSONEncoding;
using requests::ParameterList;
using requests::Parameters;
using requests::URLEncoding;

URLEncoding encoding(URLEncoding::ArrayEncoding arrays,
                     URLEncoding::BoolEncoding bools = URLEncoding::BoolEncoding::numeric) {
  URLEncoding e;
  e.arrayEncoding = arrays;
  e.boolEncoding = bools;
  return e;
}

TEST(URLEncoding, KeysAscendWhateverOrderTheyWereSetIn) {
  Parameters p;
  p["type"] = "movie";
  p["size"] = 10;
  p["access_token"] = "t";
  p["from"] = 0;
  p["days"] = "730";
  EXPECT_EQ(URLEncoding{}.queryString(p), "access_token=t&days=730&from=0&size=10&type=movie");
}

TEST(URLEncoding, ListsWithBareKeysOrBrackets) {
  Parameters p{{"lang", std::vector<std::string>{"cs", "sk"}}, {"a", "x"}};
  EXPECT_EQ(encoding(URLEncoding::ArrayEncoding::noBrackets).queryString(p), "a=x&lang=cs&lang=sk");
  EXPECT_EQ(encoding(URLEncoding::ArrayEncoding::brackets).queryString(p), "a=x&lang%5B%5D=cs&lang%5B%5D=sk");
}

TEST(URLEncoding, EmptyListOrDictionaryGivesNoPairButEmptyTextDoes) {
  Parameters p{{"value", ParameterList{}}, {"nested", Parameters{}}, {"days", "730"}};
  for (auto arrays : {URLEncoding::ArrayEncoding::noBrackets, URLEncoding::ArrayEncoding::brackets})
    EXPECT_EQ(encoding(arrays).queryString(p), "days=730");
  EXPECT_EQ(URLEncoding{}.queryString({{"value", ""}}), "value=");
  EXPECT_EQ(URLEncoding{}.queryString({}), "");
}

TEST(URLEncoding, BooleansAndIntegers) {
  Parameters p{{"no", false}, {"yes", true}, {"neg", std::int64_t{-9223372036854775807LL - 1}}};
  EXPECT_EQ(URLEncoding{}.queryString(p), "neg=-9223372036854775808&no=0&yes=1");
  EXPECT_EQ(encoding(URLEncoding::ArrayEncoding::brackets, URLEncoding::BoolEncoding::literal).queryString(p),
            "neg=-9223372036854775808&no=false&yes=true");
}

TEST(URLEncoding, NestedDictionaryAndListsInsideIt) {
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
    EXPECT_EQ(URLEncoding{}.queryString({{std::string(c.in) + "k", std::string(c.in)}}),
              std::string(c.out) + "k=" + std::string(c.out))
        << c.in;
  }
}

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
  for (std::string bad : {"\xff", "\xc0\xaf", "\xed\xa0\x80", "a\xe2\x82"}) {
    EXPECT_THROW(JSONEncoding{}.body({{"k", bad}}), requests::ParameterEncodingFailure);
    EXPECT_THROW(JSONEncoding{}.body({{bad, "v"}}), requests::ParameterEncodingFailure);
    EXPECT_THROW(JSONEncoding{}.body({{"k", Parameters{{"k", ParameterList{bad}}}}}),
                 requests::ParameterEncodingFailure);
  }
}

}  // namespace
