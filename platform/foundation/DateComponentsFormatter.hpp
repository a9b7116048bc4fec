#pragma once
// Durations as text with ICU's measure formatting in the current locale ("1h 30m 0s").
#include <optional>
#include <string>

namespace Foundation {

// Only the forms the system uses: abbreviated units, zero-valued units kept.
class DateComponentsFormatter {
 public:
  enum class UnitsStyle { abbreviated };
  enum class ZeroFormattingBehavior { pad };
  enum Unit : unsigned { hour = 1, minute = 2, second = 4 };

  UnitsStyle unitsStyle = UnitsStyle::abbreviated;
  ZeroFormattingBehavior zeroFormattingBehavior = ZeroFormattingBehavior::pad;
  unsigned allowedUnits = hour | minute | second;

  // The interval in the allowed units, largest first, rounded to the smallest one. None for a
  // value that is not finite or too large, or when no unit is allowed.
  std::optional<std::string> string(double fromTimeInterval) const;
};

}  // namespace Foundation
