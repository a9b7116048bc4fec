#include "foundation/DateComponentsFormatter.hpp"

#include <unicode/fieldpos.h>
#include <unicode/locid.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Locale.hpp"

namespace Foundation {

namespace {

icu::MeasureFormat* formatter() {
  // ICU formatters are not safe to share between threads.
  thread_local std::string cachedLocale;
  thread_local std::unique_ptr<icu::MeasureFormat> cached;
  std::string locale = Locale::current().identifier();
  if (cached && cachedLocale == locale) return cached.get();
  UErrorCode status = U_ZERO_ERROR;
  auto format = std::make_unique<icu::MeasureFormat>(icu::Locale(locale.c_str()),
                                                     UMEASFMT_WIDTH_NARROW, status);
  if (U_FAILURE(status)) return nullptr;
  cached = std::move(format);
  cachedLocale = std::move(locale);
  return cached.get();
}

}  // namespace

std::optional<std::string> DateComponentsFormatter::string(double fromTimeInterval) const {
  if (!std::isfinite(fromTimeInterval)) return std::nullopt;
  struct Step {
    Unit unit;
    std::int64_t seconds;
    icu::MeasureUnit* (*create)(UErrorCode&);
  };
  const Step steps[] = {{hour, 3600, &icu::MeasureUnit::createHour},
                        {minute, 60, &icu::MeasureUnit::createMinute},
                        {second, 1, &icu::MeasureUnit::createSecond}};
  std::int64_t smallest = 0;
  for (const auto& step : steps)
    if (allowedUnits & step.unit) smallest = step.seconds;
  if (smallest == 0) return std::nullopt;
  double rounded = std::round(std::fabs(fromTimeInterval) / smallest) * smallest;
  if (rounded >= 0x1p62) return std::nullopt;
  auto rest = static_cast<std::int64_t>(rounded);
  bool negative = fromTimeInterval < 0 && rest != 0;

  icu::MeasureFormat* format = formatter();
  if (format == nullptr) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  std::vector<icu::Measure> measures;
  for (const auto& step : steps) {
    if (!(allowedUnits & step.unit)) continue;
    std::int64_t amount = rest / step.seconds;
    rest %= step.seconds;
    measures.emplace_back(icu::Formattable(amount), step.create(status), status);
  }
  if (U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString text;
  icu::FieldPosition position(icu::FieldPosition::DONT_CARE);
  format->formatMeasures(measures.data(), static_cast<int32_t>(measures.size()), text, position,
                         status);
  if (U_FAILURE(status)) return std::nullopt;
  // One sign for the whole interval; on a unit it would vanish from a leading zero ("-0h").
  std::string out = negative ? "-" : "";
  text.toUTF8String(out);
  return out;
}

}  // namespace Foundation
