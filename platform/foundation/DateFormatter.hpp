#pragma once
// Parsing dates by an ICU pattern in the current locale and time zone.
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Date.hpp"

namespace Foundation {

// Cheap to create: the ICU formatter behind it is kept per thread and per (pattern, locale,
// time zone), and made anew when any of them changes.
class DateFormatter {
 public:
  std::string dateFormat;

  // Not lenient, and the whole text must be used, so a trailing time part or blank is a miss. White
  // space before a number is skipped, as ICU (and so the platform's formatter) does: a leading blank,
  // tab or line break (" 19-01-10") and one after a hyphen ("19- 01-10") are accepted, one before a
  // hyphen ("19 -01-10") is not.
  // With "yy" a two-digit year falls within 80 years before and 20 after today (ICU's rule) and
  // a longer year is taken as written ("2019-01-10" is 10 January 2019).
  std::optional<Date> date(std::string_view from) const;
};

}  // namespace Foundation
