#include "foundation/String.hpp"

#include <fmt/format.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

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

const icu::Normalizer2& nfdNormalizer() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status) || n == nullptr) throw std::runtime_error("ICU NFD normalizer unavailable");
  return *n;
}

// The canonical decomposition of the text with its marks in canonical order. ICU orders marks by
// insertion, so a long run of marks of alternating classes would cost the square of its length;
// a stable sort of each run by combining class gives the same order in n log n. ICU's composition
// of text that is already ordered inserts every mark at the end.
icu::UnicodeString orderedDecomposition(const icu::UnicodeString& text) {
  const auto& nfd = nfdNormalizer();
  // Each scalar with its combining class in the top byte; a scalar takes 21 bits.
  std::vector<std::uint32_t> scalars;
  scalars.reserve(static_cast<std::size_t>(text.length()));
  auto add = [&](UChar32 c) {
    const std::uint32_t cc = c < 0x300 ? 0 : nfd.getCombiningClass(c);
    scalars.push_back(static_cast<std::uint32_t>(c) | cc << 24);
  };
  icu::UnicodeString mapping;
  for (std::int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    i += U16_LENGTH(c);
    // Nothing below U+00C0 decomposes canonically.
    if (c >= 0xC0 && nfd.getDecomposition(c, mapping)) {
      for (std::int32_t j = 0; j < mapping.length();) {
        const UChar32 d = mapping.char32At(j);
        j += U16_LENGTH(d);
        add(d);
      }
    } else {
      add(c);
    }
  }
  const auto byClass = [](std::uint32_t a, std::uint32_t b) { return (a >> 24) < (b >> 24); };
  for (auto run = scalars.begin(); run != scalars.end();) {
    if ((*run >> 24) == 0) {
      ++run;
      continue;
    }
    const auto end = std::find_if(run, scalars.end(), [](std::uint32_t s) { return (s >> 24) == 0; });
    if (end - run > 1) std::stable_sort(run, end, byClass);
    run = end;
  }
  icu::UnicodeString out(static_cast<std::int32_t>(scalars.size()), 0, 0);
  for (const std::uint32_t s : scalars) out.append(static_cast<UChar32>(s & 0xFFFFFF));
  return out;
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
  // Each form goes as soon as the next is made: a text may be megabytes.
  icu::UnicodeString ordered = orderedDecomposition(text);
  text = icu::UnicodeString();
  icu::UnicodeString normal = n.normalize(ordered, status);
  if (U_FAILURE(status)) throw std::runtime_error("ICU NFC normalization failed");
  ordered = icu::UnicodeString();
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
  if (const auto known = key_.view(utf8_)) return std::string(*known);
  if (!isASCII(utf8_) && !isValidUTF8(utf8_)) return utf8_;
  return toNFC(utf8_);
}

String String::withComparisonKey(std::string utf8) {
  String text(std::move(utf8));
  if (isASCII(text.utf8_) || !isValidUTF8(text.utf8_)) {
    text.key_ = KnownKey::ownBytes();
  } else if (std::string nfc = toNFC(text.utf8_); nfc == text.utf8_) {
    text.key_ = KnownKey::ownBytes();
  } else {
    text.key_ = KnownKey::held(std::move(nfc));
  }
  return text;
}

std::string_view String::keyView(std::string& scratch) const {
  if (const auto known = key_.view(utf8_)) return *known;
  if (isASCII(utf8_) || !isValidUTF8(utf8_)) return utf8_;
  scratch = toNFC(utf8_);
  return scratch;
}

bool operator==(const String& a, const String& b) {
  if (a.utf8_ == b.utf8_) return true;
  if (a.key_.known() && b.key_.known()) return *a.key_.view(a.utf8_) == *b.key_.view(b.utf8_);
  if (isASCII(a.utf8_) && isASCII(b.utf8_)) return false;
  // Different bytes of which one is not UTF-8: no canonical equivalence to find. A known key of
  // such bytes is those bytes, and no NFC form equals them.
  if ((!a.key_.known() && !isValidUTF8(a.utf8_)) || (!b.key_.known() && !isValidUTF8(b.utf8_))) return false;
  std::string scratchA, scratchB;
  return a.keyView(scratchA) == b.keyView(scratchB);
}

std::strong_ordering operator<=>(const String& a, const String& b) {
  if (a.utf8_ == b.utf8_) return std::strong_ordering::equal;
  if (a.key_.known() && b.key_.known()) return *a.key_.view(a.utf8_) <=> *b.key_.view(b.utf8_);
  if (isASCII(a.utf8_) && isASCII(b.utf8_)) return a.utf8_ <=> b.utf8_;
  // Byte order of UTF-8 is code point order. An NFC form is valid UTF-8 and invalid bytes are not,
  // so the two kinds of key never meet: the order stays consistent with equality.
  std::string scratchA, scratchB;
  return a.keyView(scratchA) <=> b.keyView(scratchB);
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
