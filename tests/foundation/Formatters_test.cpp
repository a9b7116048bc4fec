/*
 * Tests for date parsing and duration formatting, run with the current locale and time zone
 * swapped in through test hooks. The fixture sets both to fixed values in SetUp and clears them in
 * TearDown, so each test starts from the same settings and leaves none behind. The parse helper
 * builds a fresh DateFormatter on each call, so a change between calls is always seen. The
 * duration locale test instead reuses one formatter, which checks that it reads the locale at each
 * call rather than once at construction.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/DateComponentsFormatter.hpp"
#include "foundation/DateFormatter.hpp"
#include "foundation/Locale.hpp"
#include "foundation/TimeZone.hpp"

namespace {

using Foundation::DateComponentsFormatter;
using Foundation::DateFormatter;

class Formatters : public ::testing::Test {
 protected:
  // Fixed settings keep the expected timestamps and the English month names independent of the
  // machine the tests run on.
  void SetUp() override {
    Foundation::Locale::setCurrentForTesting("en_US_POSIX");
    Foundation::TimeZone::setCurrentForTesting("UTC");
  }
  void TearDown() override {
    // Passing std::nullopt removes the override, so later tests see the real current locale and
    // time zone.
    Foundation::Locale::setCurrentForTesting(std::nullopt);
    Foundation::TimeZone::setCurrentForTesting(std::nullopt);
  }

  // Returns seconds since 1970, or std::nullopt when the formatter rejects the text. The default
  // pattern has a two-digit year.
  static std::optional<double> parse(const char* text, const char* pattern = "yy-MM-dd") {
    DateFormatter formatter;
    formatter.dateFormat = pattern;
    auto date = formatter.date(text);
    if (!date) return std::nullopt;
    return date->timeIntervalSince1970;
  }
};

constexpr double jan10of2019 = 1547078400;

TEST_F(Formatters, ShortDatesParseStrictlyAndWhole) {
  struct Case {
    const char* text;
    std::optional<double> expected;
  } cases[] = {
      {"19-01-10", jan10of2019},
      // More year digits are taken as written.
      {"2019-01-10", jan10of2019},
      // White space before a number is skipped, as ICU does.
      {" 19-01-10", jan10of2019},
      // ICU stops after the date and calls it a success.
      {"2020-05-01T10:00", std::nullopt},
      {"19-01-10 ", std::nullopt},
      {"19-13-01", std::nullopt},
      {"19-02-30", std::nullopt},
      {"19/01/10", std::nullopt},
      {"", std::nullopt},
      {"not a date", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.expected) << c.text;
}

TEST_F(Formatters, DateFormatterFollowsTimeZoneAndLocaleChanges) {
  EXPECT_EQ(parse("19-01-10"), jan10of2019);
  Foundation::TimeZone::setCurrentForTesting("Europe/Prague");
  // Prague is one hour ahead of UTC in January, so local midnight falls at 23:00 UTC the day
  // before, 3600 seconds earlier.
  EXPECT_EQ(parse("19-01-10"), jan10of2019 - 3600);
  Foundation::TimeZone::setCurrentForTesting("UTC");
  EXPECT_EQ(parse("19-01-10"), jan10of2019);

  EXPECT_EQ(parse("10 Jan 19", "dd MMM yy"), jan10of2019);
  Foundation::Locale::setCurrentForTesting("cs_CZ");
  // Under cs_CZ the English month abbreviation no longer parses, while the Czech one gives the
  // same instant.
  EXPECT_EQ(parse("10 Jan 19", "dd MMM yy"), std::nullopt);
  EXPECT_EQ(parse("10 led 19", "dd MMM yy"), jan10of2019);
}

TEST_F(Formatters, DurationsKeepZeroUnits) {
  constexpr unsigned hms =
      DateComponentsFormatter::hour | DateComponentsFormatter::minute | DateComponentsFormatter::second;
  // Without the hour unit, 7200 seconds comes out as 120m: the largest allowed unit takes the
  // whole. For -90 the sign appears once, on the leading unit.
  constexpr unsigned ms = DateComponentsFormatter::minute | DateComponentsFormatter::second;
  struct Case {
    double seconds;
    unsigned units;
    std::optional<std::string> expected;
  } cases[] = {
      {5400, hms, "1h 30m 0s"},
      {3600, hms, "1h 0m 0s"},
      {3599, ms, "59m 59s"},
      {0, ms, "0m 0s"},
      {7200, ms, "120m 0s"},
      {-90, ms, "-1m 30s"},
      {std::nan(""), hms, std::nullopt},
      {std::numeric_limits<double>::infinity(), hms, std::nullopt},
      {1e300, hms, std::nullopt},
  };
  for (const auto& c : cases) {
    DateComponentsFormatter formatter;
    formatter.allowedUnits = c.units;
    EXPECT_EQ(formatter.string(c.seconds), c.expected) << c.seconds;
  }
}

TEST_F(Formatters, DurationFollowsLocaleChanges) {
  // This single formatter lives across both locale changes.
  DateComponentsFormatter formatter;
  EXPECT_EQ(formatter.string(5400), "1h 30m 0s");
  Foundation::Locale::setCurrentForTesting("cs_CZ");
  auto czech = formatter.string(5400);
  ASSERT_TRUE(czech);
  EXPECT_NE(*czech, "1h 30m 0s");
  Foundation::Locale::setCurrentForTesting("en_US");
  EXPECT_EQ(formatter.string(5400), "1h 30m 0s");
}

}  // namespace
