#include "foundation/String.hpp"

#include <fmt/format.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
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

// ICU keeps a text's length in an int32_t: a longer text is refused whole, never cut short.
void refuseTooLongForICU(std::string_view utf8) {
  if (utf8.size() > maxUnicodeTextBytes) throw std::length_error("text too long for ICU");
}

icu::StringPiece piece(std::string_view utf8) {
  refuseTooLongForICU(utf8);
  return {utf8.data(), static_cast<std::int32_t>(utf8.size())};
}

enum class QuickCheck { yes, no, maybe };

// Whether valid UTF-8 is its own NFC form, by each scalar's quick-check value and the order of its
// marks: yes and no are sure, maybe takes the form itself to tell. (ICU's own isNormalized answers
// for sure, but orders a run of marks by insertion to do it.)
QuickCheck quickCheck(std::string_view utf8) {
  const icu::Normalizer2& nfc = nfcNormalizer();
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* const end = p + utf8.size();
  QuickCheck result = QuickCheck::yes;
  std::uint8_t lastClass = 0;
  while (p != end) {
    const unsigned char b0 = *p++;
    if (b0 < 0x80) {
      lastClass = 0;
      continue;
    }
    const char32_t c = *continueUTF8(b0, p, end);
    // Nothing below U+0300 is a mark or anything but its own NFC form.
    if (c < 0x300) {
      lastClass = 0;
      continue;
    }
    const auto cc = static_cast<std::uint8_t>(nfc.getCombiningClass(static_cast<UChar32>(c)));
    if (cc != 0 && lastClass > cc) return QuickCheck::no;
    switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NFC_QUICK_CHECK)) {
      case UNORM_NO:
        return QuickCheck::no;
      case UNORM_MAYBE:
        result = QuickCheck::maybe;
        break;
      default:
        break;
    }
    lastClass = cc;
  }
  return result;
}

// Whether valid UTF-8 is its own NFC form. ICU tells a maybe for sure; its marks are in canonical
// order already, so it inserts each at the end.
bool isNormalized(std::string_view utf8) {
  switch (quickCheck(utf8)) {
    case QuickCheck::yes:
      return true;
    case QuickCheck::no:
      return false;
    case QuickCheck::maybe:
      break;
  }
  UErrorCode status = U_ZERO_ERROR;
  const bool normalized = nfcNormalizer().isNormalizedUTF8(piece(utf8), status);
  if (U_FAILURE(status)) throw std::runtime_error("ICU NFC check failed");
  return normalized;
}

std::size_t utf8Length(char32_t c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

char* writeUTF8(char* out, char32_t c) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (c >> 18));
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The NFC form as it is made, never longer than its limit: a text may be megabytes, and no form of
// it but this one is kept whole.
class NFCOutput {
 public:
  NFCOutput(std::string& out, std::size_t limit) : out_(out), limit_(limit) {}

  bool full() const { return full_; }
  // Room for `n` more bytes, or false (and full) past the limit.
  bool reserve(std::size_t n) {
    if (full_ || n > limit_ - out_.size()) {
      full_ = true;
      return false;
    }
    // Grows as a string would, but never past the limit: what is held is what the limit allows.
    if (out_.size() + n > out_.capacity())
      out_.reserve(std::min(limit_, std::max(out_.size() + n, 2 * out_.capacity())));
    return true;
  }
  void append(const char* bytes, std::size_t n) {
    if (reserve(n)) out_.append(bytes, n);
  }
  void append(char32_t c) {
    char bytes[4];
    append(bytes, static_cast<std::size_t>(writeUTF8(bytes, c) - bytes));
  }
  // `n` bytes to fill in place, or none past the limit.
  char* extend(std::size_t n) {
    if (!reserve(n)) return nullptr;
    out_.resize(out_.size() + n);
    return out_.data() + out_.size() - n;
  }

 private:
  std::string& out_;
  std::size_t limit_;
  bool full_ = false;
};

// ICU calls the sink from its own code, which nothing may be thrown through: a failure to grow the
// output is kept and thrown once ICU has returned.
class OutputSink : public icu::ByteSink {
 public:
  explicit OutputSink(NFCOutput& out) : out_(out) {}
  void Append(const char* bytes, std::int32_t n) override {
    if (failure_) return;
    try {
      out_.append(bytes, static_cast<std::size_t>(n));
    } catch (...) {
      failure_ = std::current_exception();
    }
  }
  void rethrow() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  NFCOutput& out_;
  std::exception_ptr failure_;
};

// The scalars of the canonical decomposition of valid UTF-8, each with its combining class.
class Decomposition {
 public:
  Decomposition(const char* begin, const char* end)
      : nfd_(&nfdNormalizer()),
        p_(reinterpret_cast<const unsigned char*>(begin)),
        end_(reinterpret_cast<const unsigned char*>(end)) {}

  bool next(char32_t& c, std::uint8_t& cc) {
    if (i_ == n_) {
      if (p_ == end_) return false;
      const unsigned char b0 = *p_++;
      const char32_t scalar = b0 < 0x80 ? b0 : *continueUTF8(b0, p_, end_);
      i_ = 0;
      n_ = 0;
      // Nothing below U+00C0 decomposes canonically; no decomposition is longer than four.
      if (scalar >= 0xC0 && nfd_->getDecomposition(static_cast<UChar32>(scalar), mapping_)) {
        for (std::int32_t j = 0; j < mapping_.length() && n_ < 4;) {
          const UChar32 d = mapping_.char32At(j);
          j += U16_LENGTH(d);
          scalars_[n_++] = static_cast<char32_t>(d);
        }
      } else {
        scalars_[n_++] = scalar;
      }
    }
    c = scalars_[i_++];
    cc = c < 0x300 ? 0 : nfd_->getCombiningClass(static_cast<UChar32>(c));
    return true;
  }

 private:
  const icu::Normalizer2* nfd_;
  const unsigned char* p_;
  const unsigned char* end_;
  icu::UnicodeString mapping_;
  char32_t scalars_[4] = {};
  int n_ = 0, i_ = 0;
};

// NFC of one segment of valid UTF-8 that ICU would take too long for: one that starts with a
// normalisation boundary and is followed by one, and holds many marks. ICU orders marks by
// insertion, so a long run of marks of alternating classes would cost the square of its length.
// Here each run of marks between two starters of the decomposition is read twice instead: once
// to count its bytes by combining class and to compose, once to write each mark straight to its
// place in canonical order. Only the first marks of each class can compose with the starter before
// them (a kept mark of a class blocks the rest of it), and no starter composes more than three
// times (no decomposition is longer than four), so the first four of each class are all the
// composing needs. Nothing of the run is held beside the output.
void appendLongSegment(NFCOutput& out, const char* begin, const char* end) {
  const icu::Normalizer2& nfc = nfcNormalizer();
  constexpr int kept = 4;
  std::array<std::size_t, 256> bytes{}, count{}, composed{}, seen{}, offset{};
  std::array<std::array<char32_t, kept>, 256> first{};
  std::vector<std::uint8_t> classes;

  Decomposition scalars(begin, end);
  // The last starter, not written yet while it may still compose.
  std::optional<char32_t> starter;
  // Whether a mark after the starter is kept, which blocks a starter from composing with it.
  bool markKept = false;
  char32_t c;
  std::uint8_t cc;
  bool more = scalars.next(c, cc);
  while (more && !out.full()) {
    if (cc == 0) {
      if (starter && !markKept) {
        if (const UChar32 composite =
                nfc.composePair(static_cast<UChar32>(*starter), static_cast<UChar32>(c));
            composite >= 0) {
          starter = static_cast<char32_t>(composite);
          more = scalars.next(c, cc);
          continue;
        }
      }
      if (starter) out.append(*starter);
      starter = c;
      markKept = false;
      more = scalars.next(c, cc);
      continue;
    }
    // A run of marks: count it by class, up to the next starter.
    const Decomposition runStart = scalars;
    const char32_t firstMark = c;
    const std::uint8_t firstClass = cc;
    classes.clear();
    do {
      if (count[cc] == 0) classes.push_back(cc);
      if (count[cc] < kept) first[cc][count[cc]] = c;
      ++count[cc];
      bytes[cc] += utf8Length(c);
      more = scalars.next(c, cc);
    } while (more && cc != 0);
    std::sort(classes.begin(), classes.end());
    // Compose in canonical order: each class in turn, as long as its marks compose.
    for (const std::uint8_t k : classes) {
      std::size_t j = 0;
      // A kept mark of a lower class blocks no mark of this one.
      if (starter) {
        for (; j < std::min<std::size_t>(count[k], kept); ++j) {
          const UChar32 composite =
              nfc.composePair(static_cast<UChar32>(*starter), static_cast<UChar32>(first[k][j]));
          if (composite < 0) break;
          starter = static_cast<char32_t>(composite);
        }
      }
      composed[k] = j;
      if (j < count[k]) markKept = true;
      for (std::size_t m = 0; m < j; ++m) bytes[k] -= utf8Length(first[k][m]);
    }
    // The starter is final once a mark stays after it.
    if (starter && markKept) {
      out.append(*starter);
      starter.reset();
    }
    std::size_t runBytes = 0;
    for (const std::uint8_t k : classes) {
      offset[k] = runBytes;
      runBytes += bytes[k];
    }
    char* place = out.extend(runBytes);
    Decomposition again = runStart;
    char32_t mark = firstMark;
    std::uint8_t markClass = firstClass;
    for (bool inRun = true; inRun && place != nullptr;) {
      if (seen[markClass]++ >= composed[markClass])
        offset[markClass] = static_cast<std::size_t>(writeUTF8(place + offset[markClass], mark) - place);
      inRun = again.next(mark, markClass) && markClass != 0;
    }
    for (const std::uint8_t k : classes) bytes[k] = count[k] = composed[k] = seen[k] = 0;
    // After a run whose marks all composed, the starter may still compose with the next starter.
  }
  if (starter) out.append(*starter);
}

// Segments of more scalars than this go to appendLongSegment: ICU's insertion costs at most the
// square of this for each of the others. The text goes to ICU in pieces of some 64 KB, so a form
// past its limit stops early.
constexpr std::size_t kLongSegment = 32;
constexpr std::size_t kPiece = 64 * 1024;

// Appends the NFC form of `utf8` (each maximal subpart of bytes that are no UTF-8 as U+FFFD),
// segment by segment between normalisation boundaries: ICU's own normalisation of UTF-8 for the
// short ones, with no UTF-16 copy, appendLongSegment for the long ones.
void appendNFC(NFCOutput& out, std::string_view utf8) {
  const icu::Normalizer2& nfc = nfcNormalizer();
  OutputSink sink(out);
  const char* const text = utf8.data();
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const auto* const end = p + utf8.size();
  // Bytes from `pending` on are not written yet; the segment at `segment` holds `length` scalars.
  const char* pending = text;
  const char* segment = text;
  std::size_t length = 0;
  auto toICU = [&](const char* upTo) {
    if (upTo == pending || out.full()) return;
    UErrorCode status = U_ZERO_ERROR;
    nfc.normalizeUTF8(0, piece({pending, static_cast<std::size_t>(upTo - pending)}), sink, nullptr, status);
    sink.rethrow();
    if (U_FAILURE(status)) throw std::runtime_error("ICU NFC normalization failed");
    pending = upTo;
  };
  // The segment before `at` ends there.
  auto endSegment = [&](const char* at) {
    if (length > kLongSegment) {
      toICU(segment);
      if (!out.full()) appendLongSegment(out, segment, at);
      pending = at;
    } else if (at - pending >= static_cast<std::ptrdiff_t>(kPiece)) {
      toICU(at);
    }
  };
  while (p != end && !out.full()) {
    const char* at = reinterpret_cast<const char*>(p);
    const unsigned char b0 = *p++;
    if (b0 < 0x80) {
      endSegment(at);
      segment = at;
      length = 1;
      continue;
    }
    const auto c = continueUTF8(b0, p, end);
    if (!c) {
      // U+FFFD composes with nothing and has a boundary on either side.
      endSegment(at);
      toICU(at);
      out.append("\xEF\xBF\xBD", 3);
      pending = segment = reinterpret_cast<const char*>(p);
      length = 0;
      continue;
    }
    if (*c < 0x300 || nfc.hasBoundaryBefore(static_cast<UChar32>(*c))) {
      endSegment(at);
      segment = at;
      length = 1;
    } else {
      ++length;
    }
  }
  endSegment(reinterpret_cast<const char*>(end));
  toICU(reinterpret_cast<const char*>(end));
}

// The NFC form of a text that is not its own (valid UTF-8 that is not NFC, or bytes that are no
// UTF-8), or none once it would pass `limit` bytes.
std::optional<std::string> normalised(std::string_view utf8, std::size_t limit) {
  std::string form;
  form.reserve(std::min(utf8.size(), limit));
  NFCOutput out(form, limit);
  appendNFC(out, utf8);
  if (out.full()) return std::nullopt;
  return form;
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
  char bytes[4];
  out.append(bytes, static_cast<std::size_t>(writeUTF8(bytes, cp) - bytes));
}

std::string toNFC(std::string_view utf8) {
  if (isASCII(utf8)) return std::string(utf8);
  // ICU gets it in pieces, but it is refused as a whole text would be.
  refuseTooLongForICU(utf8);
  if (isValidUTF8(utf8) && quickCheck(utf8) == QuickCheck::yes) return std::string(utf8);
  return *normalised(utf8, std::string::npos);
}

std::string String::nfc() const {
  return toNFC(utf8_);
}

bool String::isNFC() const {
  if (isASCII(utf8_)) return true;
  return isValidUTF8(utf8_) && isNormalized(utf8_);
}

std::string String::comparisonKey() const {
  if (const auto known = key_.view(utf8_)) return std::string(*known);
  if (!isASCII(utf8_) && !isValidUTF8(utf8_)) return utf8_;
  return toNFC(utf8_);
}

String String::withComparisonKey(std::string utf8) {
  return *withComparisonKey(std::move(utf8), std::numeric_limits<std::size_t>::max());
}

std::optional<String> String::withComparisonKey(std::string utf8, std::size_t maxHeldBytes) {
  String text(std::move(utf8));
  text.key_ = KnownKey::ownBytes();
  if (isASCII(text.utf8_) || !isValidUTF8(text.utf8_) || isNormalized(text.utf8_)) return text;
  // The form is made within what may be held; its string and terminator take the rest.
  constexpr std::size_t frame = sizeof(std::string) + 1;
  if (maxHeldBytes <= frame) return std::nullopt;
  auto form = normalised(text.utf8_, maxHeldBytes - frame);
  if (!form) return std::nullopt;
  // What is held is charged: no room kept for growth.
  form->shrink_to_fit();
  text.key_ = KnownKey::held(std::move(*form));
  return text;
}

std::size_t String::KnownKey::heldBytes() const {
  if (!owns()) return 0;
  // A short form lives inside its string.
  const std::size_t inside = std::string().capacity();
  return sizeof(std::string) + (form_->capacity() > inside ? form_->capacity() + 1 : 0);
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
