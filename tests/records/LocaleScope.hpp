/*
 * Test helper that overrides the preferred languages, current locale and current time zone for as
 * long as one object lives.
 */
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "foundation/Locale.hpp"
#include "foundation/TimeZone.hpp"

namespace records_test {

// Preferred languages, locale and time zone for one test, restored when it ends.
struct LocaleScope {
  // The defaults give tests that pass only languages a fixed locale and time zone instead of the
  // host's.
  explicit LocaleScope(std::vector<std::string> languages, std::string locale = "en_US_POSIX",
                       std::string zone = "UTC") {
    Foundation::Locale::setPreferredLanguagesForTesting(std::move(languages));
    Foundation::Locale::setCurrentForTesting(std::move(locale));
    Foundation::TimeZone::setCurrentForTesting(std::move(zone));
  }
  ~LocaleScope() {
    // Nothing earlier is saved or put back: each setter simply receives nullopt.
    Foundation::Locale::setPreferredLanguagesForTesting(std::nullopt);
    Foundation::Locale::setCurrentForTesting(std::nullopt);
    Foundation::TimeZone::setCurrentForTesting(std::nullopt);
  }
  // Copies are refused so the reset runs only once for each scope.
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;
};

}  // namespace records_test
