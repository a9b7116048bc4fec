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
  std::optional<Date> date(std::string_view from) const;
};

}  // namespace Foundation
