#pragma once
// UTF-8 text handed to ICU, whose strings keep their length in an int32_t.
#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace Foundation {

// The longest UTF-8 text ICU takes in one piece.
inline constexpr std::size_t maxUnicodeTextBytes = std::numeric_limits<std::int32_t>::max();

// The text as ICU's UTF-16 string; ill-formed bytes read as U+FFFD. A longer text than ICU can
// hold throws std::length_error instead of being cut short.
inline icu::UnicodeString unicodeText(std::string_view utf8) {
  if (utf8.size() > maxUnicodeTextBytes) throw std::length_error("text too long for ICU");
  return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
}

}  // namespace Foundation
