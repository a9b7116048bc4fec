#include "foundation/DateComponentsFormatter.hpp"

#include <unicode/listformatter.h>
#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/Locale.hpp"

namespace Foundation {

namespace {

// What ICU's MeasureFormat does for several measures in the narrow width, with the per-unit
// number formatters and the unit list formatter built once per locale instead of on every call.
struct Formatters {
  std::string locale;
  std::optional<icu::number::LocalizedNumberFormatter> hours, minutes, seconds;
  std::unique_ptr<icu::ListFormatter> list;

  static std::unique_ptr<Formatters> make(const std::string& id) {
    icu::Locale locale(id.c_str());
    auto unit = [&](const icu::MeasureUnit& u) {
      return icu::number::NumberFormatter::withLocale(locale).unit(u).unitWidth(UNUM_UNIT_WIDTH_NARROW);
    };
    auto f = std::make_unique<Formatters>();
    f->locale = id;
    f->hours = unit(icu::MeasureUnit::getHour());
    f->minutes = unit(icu::MeasureUnit::getMinute());
    f->seconds = unit(icu::MeasureUnit::getSecond());
    UErrorCode status = U_ZERO_ERROR;
    f->list.reset(
        icu::ListFormatter::createInstance(locale, ULISTFMT_TYPE_UNITS, ULISTFMT_WIDTH_NARROW, status));
    if (U_FAILURE(status) || !f->list) return nullptr;
    return f;
  }
};

Formatters* formatters() {
  // ICU formatters are not safe to share between threads.
  thread_local std::unique_ptr<Formatters> cached;
  std::string locale = Locale::current().identifier();
  if (!cached || cached->locale != locale) cached = Formatters::make(locale);
  return cached.get();
}

}  // namespace

std::optional<std::string> DateComponentsFormatter::string(double fromTimeInterval) const {
  if (!std::isfinite(fromTimeInterval)) return std::nullopt;
  Formatters* f = formatters();
  if (f == nullptr) return std::nullopt;
  struct Step {
    Unit unit;
    std::int64_t seconds;
    const icu::number::LocalizedNumberFormatter& format;
  };
  const Step steps[] = {{hour, 3600, *f->hours}, {minute, 60, *f->minutes}, {second, 1, *f->seconds}};
  std::int64_t smallest = 0;
  for (const auto& step : steps)
    if (allowedUnits & step.unit) smallest = step.seconds;
  if (smallest == 0) return std::nullopt;
  const auto unit = static_cast<double>(smallest);  // 1, 60 or 3600: exact
  double rounded = std::round(std::fabs(fromTimeInterval) / unit) * unit;
  if (rounded >= 0x1p62) return std::nullopt;
  auto rest = static_cast<std::int64_t>(rounded);
  bool negative = fromTimeInterval < 0 && rest != 0;

  UErrorCode status = U_ZERO_ERROR;
  std::vector<icu::UnicodeString> parts;
  for (const auto& step : steps) {
    if (!(allowedUnits & step.unit)) continue;
    parts.push_back(step.format.formatInt(rest / step.seconds, status).toString(status));
    rest %= step.seconds;
  }
  icu::UnicodeString text;
  f->list->format(parts.data(), static_cast<int32_t>(parts.size()), text, status);
  if (U_FAILURE(status)) return std::nullopt;
  // One sign for the whole interval; on a unit it would vanish from a leading zero ("-0h").
  std::string out = negative ? "-" : "";
  text.toUTF8String(out);
  return out;
}

}  // namespace Foundation
