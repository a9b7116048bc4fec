#include "foundation/String.hpp"

#include <fmt/format.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cstring>
#include <stdexcept>

#include "foundation/Hasher.hpp"
#include "foundation/UnicodeText.hpp"

namespace Foundation {

namespace {
const icu::Normalizer2& nfcNormalizer() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || n == nullptr) throw std::runtime_error("ICU NFC normalizer unavailable");
  return *n;
}
}  // namespace

bool isASCII(std::string_view utf8) {
  // Eight bytes at a time: any byte with its high bit set stops the fast path.
  std::size_t i = 0;
  const char* p = utf8.data();
  for (; i + 8 <= utf8.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ULL) return false;
  }
  for (; i < utf8.size(); ++i)
    if (static_cast<unsigned char>(p[i]) & 0x80) return false;
  return true;
}

void appendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string toNFC(std::string_view utf8) {
  if (isASCII(utf8)) return std::string(utf8);
  const auto& n = nfcNormalizer();
  icu::UnicodeString text = unicodeText(utf8);
  UErrorCode status = U_ZERO_ERROR;
  if (n.quickCheck(text, status) == UNORM_YES && U_SUCCESS(status)) {
    // Already NFC, but re-encode so invalid bytes read as U+FFFD consistently.
    std::string out;
    text.toUTF8String(out);
    return out;
  }
  status = U_ZERO_ERROR;
  icu::UnicodeString normal = n.normalize(text, status);
  if (U_FAILURE(status)) throw std::runtime_error("ICU NFC normalization failed");
  std::string out;
  normal.toUTF8String(out);
  return out;
}

std::string String::nfc() const {
  return toNFC(utf8_);
}

bool String::isNFC() const {
  if (isASCII(utf8_)) return true;
  return nfc() == utf8_;
}

std::string String::comparisonKey() const {
  if (!isASCII(utf8_) && !isValidUTF8(utf8_)) return utf8_;
  return toNFC(utf8_);
}

bool operator==(const String& a, const String& b) {
  if (a.utf8_ == b.utf8_) return true;
  if (isASCII(a.utf8_) && isASCII(b.utf8_)) return false;
  // Different bytes of which one is not UTF-8: no canonical equivalence to find.
  if (!isValidUTF8(a.utf8_) || !isValidUTF8(b.utf8_)) return false;
  return toNFC(a.utf8_) == toNFC(b.utf8_);
}

std::strong_ordering operator<=>(const String& a, const String& b) {
  if (a.utf8_ == b.utf8_) return std::strong_ordering::equal;
  if (isASCII(a.utf8_) && isASCII(b.utf8_)) return a.utf8_ <=> b.utf8_;
  // Byte order of UTF-8 is code point order. An NFC form is valid UTF-8 and invalid bytes are not,
  // so the two kinds of key never meet: the order stays consistent with equality.
  return a.comparisonKey() <=> b.comparisonKey();
}

void appendEscaped(std::string& out, unsigned char b) {
  switch (b) {
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\\':
      out += "\\\\";
      break;
    default:
      out += fmt::format("\\x{:02x}", b);
  }
}

bool isEscaped(unsigned char b) {
  return b < 0x20 || b == 0x7F || b >= 0x80 || b == '\\';
}

void appendEscapedControls(std::string& out, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char* start = p;
    const unsigned char b0 = *p++;
    if (b0 < 0x80) {
      if (isEscaped(b0))
        appendEscaped(out, b0);
      else
        out += static_cast<char>(b0);
      continue;
    }
    const auto scalar = continueUTF8(b0, p, end);
    if (scalar && *scalar >= 0xA0) {
      out.append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start));
    } else {
      for (const unsigned char* q = start; q < p; ++q) appendEscaped(out, *q);
    }
  }
}

std::string escapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscapedControls(out, text);
  return out;
}

}  // namespace Foundation

std::size_t std::hash<Foundation::String>::operator()(const Foundation::String& s) const {
  Foundation::Hasher h;
  h.combine(s);
  return static_cast<std::size_t>(h.finalize());
}
