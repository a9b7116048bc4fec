/*
 * Checks that decoding a FilterResult fails on malformed JSON, out-of-range numbers in fields it
 * reads, excess nesting and every sampled truncation of a real response. It also checks that keys
 * it does not read may hold extreme numbers and nesting just inside the depth limit. Each body is
 * traced by its first 80 bytes so a failing case can be found.
 */
#include <gtest/gtest.h>

#include "Quillmere/records/FilterResult.hpp"
#include "Support.hpp"

namespace {

using Quillmere::FilterResult;
using records_test::tryDecode;

// A hits member that, wrapped in braces alone, decodes with a total of 1. The other bodies add to
// it or break it.
const std::string kHits = R"("hits":{"total":{"value":1,"relation":"eq"}})";

// Gives depth nested empty arrays; nested(3) is "[[[]]]".
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(BadInput, EveryMalformedBodyEndsInADecodingError) {
  // The numbers 18446744073709551616 and -9223372036854775809 lie just outside the 64-bit unsigned
  // and signed ranges. "took" fails with 1e400, while an unread key may hold it, as the next test
  // shows.
  const std::string bodies[] = {
      "",
      " ",
      "nul",
      "{",
      "{" + kHits,
      "{" + kHits + "}}",
      "{" + kHits + "} {}",
      "{" + kHits + ",}",
      "{/*c*/" + kHits + "}",
      "[]",
      "\"hits\"",
      "1",
      "null",
      "{" + kHits + "}" + std::string(1, '\0'),
      std::string("{\"_x\":\"\xC3\x28\",") + kHits + "}",      // invalid UTF-8, even under an unknown key
      std::string("{\"_x\":\"\xC0\xAF\",") + kHits + "}",      // overlong encoding
      std::string("{\"_x\":\"\xED\xA0\x80\",") + kHits + "}",  // an encoded surrogate
      R"({"_x":"\ud800",)" + kHits + "}",
      R"({"_x":"\udc00x",)" + kHits + "}",
      R"({"_x":"\ud800\u0041",)" + kHits + "}",
      R"({"took":1e400,)" + kHits + "}",
      R"({"took":18446744073709551616,)" + kHits + "}",
      R"({"took":-9223372036854775809,)" + kHits + "}",
      R"({"hits":{"total":{"value":123456789012345678901234567890,"relation":"eq"}}})",
      R"({"hits":{"total":{"value":1,"relation":"eq"},"hits":[{"_source":{"tags":[],"ratings":{"x":{"votes":1e300}}}}]}})",
      // A floating-point field cannot hold a number beyond the double range either.
      R"({"hits":{"total":{"value":1,"relation":"eq"},"hits":[{"_score":1e400}]}})",
      R"({"hits":{"total":{"value":1,"relation":"eq"},"hits":[{"_source":{"tags":[],"ratings":{"x":{"rating":-1e400}}}}]}})",
      R"({"hits":{"total":{"value":1,"relation":"eq"},"hits":[{"_source":{"tags":[],"stream_info":{"video":{"aspect":1e999}}}}]}})",
      R"({"_x":)" + std::string(100000, '[') + "}",
      R"({"_x":)" + nested(100000) + "," + kHits + "}",
      R"({"_x":)" + nested(Foundation::JSONDecoder::maxDepth + 1) + "," + kHits + "}",
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body.substr(0, 80));
    EXPECT_FALSE(tryDecode<FilterResult>(body));
  }
}

TEST(BadInput, UnreadKeysMayHoldAnyNumberAndRealisticNesting) {
  // Out-of-range numbers, negative zero, a valid surrogate pair and nesting two levels under the
  // maximum are all accepted when no field reads them.
  const std::string bodies[] = {
      R"({"_x":1e400,"_y":-1e400,"_z":123456789012345678901234567890,"_w":-0.0,)" + kHits + "}",
      R"({"hits":{"max_score":1e999,"total":{"value":1,"relation":"eq","x":18446744073709551616}}})",
      R"({"_x":"\ud83d\ude00",)" + kHits + "}",
      R"({"_x":)" + nested(Foundation::JSONDecoder::maxDepth - 2) + "," + kHits + "}",
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body.substr(0, 80));
    auto result = tryDecode<FilterResult>(body);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->hits.total.value, 1);
  }
}

TEST(BadInput, EveryTruncationOfARealResponseFails) {
  // The fixture must decode whole first, so each failure below comes from the cut alone.
  std::string body = records_test::fixture("filter_ten_hits.json");
  ASSERT_TRUE(tryDecode<FilterResult>(body));
  std::size_t end = body.find_last_of('}');
  // Tries prefixes at every 613th byte, starting with the empty body and stopping before the last
  // closing brace.
  for (std::size_t cut = 0; cut < end; cut += 613) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(tryDecode<FilterResult>(std::string_view(body).substr(0, cut)));
  }
}

}  // namespace
