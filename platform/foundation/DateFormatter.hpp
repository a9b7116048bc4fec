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

  // Not lenient; the whole text must match the pattern, so a trailing time part is a miss.
  // With "yy" a two-digit year falls within 80 years before and 20 after today (ICU's rule) and
  // a longer year is taken as written ("2019-01-10" is 10 January 2019).
  std::optional<Date> date(std::string_view from) const;
};

}  // namespace Foundation
