/*
 * Tests for JSONStringKey, a coding key that holds only text: construction, decoding from an
 * object with a "key" member, round trips, equality and hashing. The file also checks the staff
 * types MovieStaffType and MovieStaff.
 */
#include "Quillmere/records/JSONStringKey.hpp"

#include <gtest/gtest.h>

#include "Support.hpp"

namespace {

using Foundation::String;
using Quillmere::JSONStringKey;
using records_test::tryDecode;

TEST(JSONStringKey, BuiltFromAnyTextButNeverFromANumber) {
  JSONStringKey empty{String("")};
  EXPECT_EQ(empty.stringValue(), String(""));
  // The integer form is always absent, and fromIntValue refuses even 0, so an array index can
  // never become this key.
  EXPECT_EQ(empty.intValue(), std::nullopt);
  EXPECT_FALSE(JSONStringKey::fromIntValue(0));
  EXPECT_EQ(JSONStringKey(String("hdr")).description(),
            R"(JSONStringKey(stringValue: "hdr", intValue: nil))");
}

TEST(JSONStringKey, DecodesOnlyAnObjectWithATextKey) {
  EXPECT_EQ(tryDecode<JSONStringKey>(R"({"key":"lang","other":1})"), JSONStringKey(String("lang")));
  // Only an object whose exact "key" member is a string decodes; extra members such as "other" are
  // ignored.
  for (const char* body : {"{}", R"({"key":null})", R"({"key":1})", R"("key")", R"({"Key":"x"})"})
    EXPECT_FALSE(tryDecode<JSONStringKey>(body)) << body;
}

TEST(JSONStringKey, RoundTripsAndHashesLikeItsText) {
  JSONStringKey key{String("Kronerov\xC3\xA1")};
  EXPECT_EQ(records_test::encode(key), R"({"key":"Kronerová"})");
  EXPECT_EQ(tryDecode<JSONStringKey>(records_test::encode(key)), key);
  JSONStringKey decomposed{String("Kronerova\xCC\x81")};
  // These two spellings differ in their bytes yet must compare and hash alike, so neither equality
  // nor hashing can be a plain byte comparison.
  EXPECT_EQ(key, decomposed);
  EXPECT_EQ(std::hash<JSONStringKey>()(key), std::hash<JSONStringKey>()(decomposed));
  EXPECT_EQ(Foundation::hashValue(key), Foundation::hashValue(key.key()));
}

TEST(MovieStaffType, ComparesAndHashesByPosition) {
  using Quillmere::MovieStaffType;
  // A case hashes like its position as a 64-bit integer; studios is at 2 of the 3 cases.
  EXPECT_EQ(Foundation::hashValue(MovieStaffType::studios), Foundation::hashValue(std::uint64_t{2}));
  EXPECT_EQ(Foundation::allCases<MovieStaffType>().size(), 3u);
}

TEST(MovieStaff, ImageIsAnAddressThatCanChange) {
  using Quillmere::MovieStaff;
  MovieStaff staff(Quillmere::MovieStaffType::writers, String("Petr Jarchovsk\xC3\xBD"));
  EXPECT_EQ(staff.image, std::nullopt);
  staff.image = Foundation::URL::string("https://img.example/jarchovsky.jpg");
  ASSERT_TRUE(staff.image);
  EXPECT_EQ(staff.image->absoluteString(), "https://img.example/jarchovsky.jpg");
  EXPECT_EQ(staff.type(), Quillmere::MovieStaffType::writers);
}

}  // namespace
