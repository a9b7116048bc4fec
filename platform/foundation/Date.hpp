#pragma once
// A point in time: seconds since 1970-01-01 00:00 UTC.
#include <compare>

namespace Foundation {

struct Date {
  double timeIntervalSince1970 = 0;

  auto operator<=>(const Date&) const = default;
};

}  // namespace Foundation
