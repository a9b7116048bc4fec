#include "foundation/DateFormatter.hpp"

#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

#include "foundation/Locale.hpp"
#include "foundation/TimeZone.hpp"
#include "foundation/UnicodeText.hpp"

namespace Foundation {

namespace {

struct Cached {
  std::string pattern, locale, zone;
  std::unique_ptr<icu::SimpleDateFormat> format;
};

// A zone override names an identifier; otherwise ICU detects the host's zone, TZ included.
std::unique_ptr<icu::TimeZone> zoneFor(const std::string& key) {
  if (key.starts_with("=")) {
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(unicodeText(key.substr(1))));
  }
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::detectHostTimeZone());
}

icu::SimpleDateFormat* formatter(const std::string& pattern) {
  // ICU formatters are not safe to share between threads.
  thread_local Cached cached;
  std::string locale = Locale::current().identifier();
  std::string zone = TimeZone::currentKey();
  if (cached.format && cached.pattern == pattern && cached.locale == locale && cached.zone == zone)
    return cached.format.get();
  UErrorCode status = U_ZERO_ERROR;
  auto format =
      std::make_unique<icu::SimpleDateFormat>(unicodeText(pattern), icu::Locale(locale.c_str()), status);
  if (U_FAILURE(status)) return nullptr;
  format->adoptTimeZone(zoneFor(zone).release());
  format->setLenient(false);
  cached = Cached{pattern, std::move(locale), std::move(zone), std::move(format)};
  return cached.format.get();
}

}  // namespace

std::optional<Date> DateFormatter::date(std::string_view from) const {
  icu::SimpleDateFormat* format = formatter(dateFormat);
  // A text too long for ICU matches no pattern; cut short, its start might.
  if (format == nullptr || from.size() > maxUnicodeTextBytes) return std::nullopt;
  icu::UnicodeString text = unicodeText(from);
  icu::ParsePosition position(0);
  UDate millis = format->parse(text, position);
  if (position.getErrorIndex() != -1 || position.getIndex() != text.length()) return std::nullopt;
  return Date{millis / 1000.0};
}

}  // namespace Foundation
