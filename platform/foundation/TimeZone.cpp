/*
 * Builds a key for the current zone: a test override, read and written under one mutex, wins over
 * the TZ variable.
 */
#include "foundation/TimeZone.hpp"

#include <cstdlib>
#include <mutex>

namespace Foundation {

namespace {
std::mutex overrideMutex;
std::optional<std::string> zoneOverride;
}  // namespace

std::string TimeZone::currentKey() {
  {
    std::lock_guard lock(overrideMutex);
    // The "=" and "TZ:" prefixes keep an override apart from an equal TZ value: "UTC" gives "=UTC"
    // or "TZ:UTC".
    if (zoneOverride) return "=" + *zoneOverride;
  }
  const char* tz = std::getenv("TZ");
  return tz ? std::string("TZ:") + tz : std::string();
}

void TimeZone::setCurrentForTesting(std::optional<std::string> identifier) {
  std::lock_guard lock(overrideMutex);
  zoneOverride = std::move(identifier);
}

}  // namespace Foundation
