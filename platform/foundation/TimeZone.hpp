#pragma once
// The process's time zone, as the date formatters see it.
#include <optional>
#include <string>

namespace Foundation {

class TimeZone {
 public:
  // A key that changes whenever the current zone may have: the test override, else the TZ
  // variable as set (empty when unset, which means the host's zone).
  static std::string currentKey();

  // Tests set a zone identifier ("Europe/Prague", "UTC") instead of TZ; none restores it.
  static void setCurrentForTesting(std::optional<std::string> identifier);
};

}  // namespace Foundation
