#pragma once
// UTF-8 text whose equality, ordering and hash follow canonical equivalence (NFC). A text that is not
// valid UTF-8 goes by its bytes instead, so two texts of different invalid bytes stay apart.
#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace Foundation {

class String {
 public:
  String() = default;
  String(std::string utf8) : utf8_(std::move(utf8)) {}
  String(std::string_view utf8) : utf8_(utf8) {}
  String(const char* utf8) : utf8_(utf8) {}

  const std::string& utf8() const { return utf8_; }
  std::string_view view() const { return utf8_; }
  bool empty() const { return utf8_.empty(); }
  std::size_t byteCount() const { return utf8_.size(); }

  // The NFC form; the text itself when it already is NFC.
  std::string nfc() const;
  bool isNFC() const;
  // What equality, ordering and hashing go by: the NFC form, or the bytes themselves when they are
  // not valid UTF-8.
  std::string comparisonKey() const;
  // The text with its comparison key worked out now rather than at every comparison, for a text
  // that meets many (a dictionary's key). The bytes stay as given; copies keep the key, a change
  // drops it.
  static String withComparisonKey(std::string utf8);
  // The same, or none when the NFC form it would hold beside the text would take more than
  // `maxHeldBytes`; the form is then given up as soon as it grows past them.
  static std::optional<String> withComparisonKey(std::string utf8, std::size_t maxHeldBytes);
  bool knowsComparisonKey() const { return key_.known(); }
  // The memory an NFC form held beside the text takes: none when the key is the text's own bytes.
  std::size_t heldKeyBytes() const { return key_.heldBytes(); }

  bool contains(std::string_view needle) const { return utf8_.find(needle) != std::string::npos; }
  bool hasPrefix(std::string_view p) const { return utf8_.starts_with(p); }
  bool hasSuffix(std::string_view s) const { return utf8_.ends_with(s); }

  friend bool operator==(const String& a, const String& b);
  friend std::strong_ordering operator<=>(const String& a, const String& b);
  friend bool operator==(const String& a, std::string_view b) { return a == String(b); }
  friend bool operator==(const String& a, const char* b) { return a == String(b); }
  friend bool operator==(const String& a, const std::string& b) { return a == String(b); }

  friend std::ostream& operator<<(std::ostream& os, const String& s) { return os << s.utf8_; }
  String operator+(const String& other) const { return String(utf8_ + other.utf8_); }
  String& operator+=(std::string_view other) {
    utf8_ += other;
    key_ = {};
    return *this;
  }

 private:
  // A comparison key once worked out: none yet, the text's own bytes (valid NFC, or not UTF-8 at
  // all), or an NFC form of its own. One pointer wide, so a String grows by no more than a flag
  // would grow it.
  class KnownKey {
   public:
    KnownKey() = default;
    static KnownKey ownBytes() {
      KnownKey k;
      k.form_ = &ownBytesMark;
      return k;
    }
    static KnownKey held(std::string form) {
      KnownKey k;
      k.form_ = new std::string(std::move(form));
      return k;
    }
    KnownKey(const KnownKey& other) : form_(other.owns() ? new std::string(*other.form_) : other.form_) {}
    KnownKey(KnownKey&& other) noexcept : form_(std::exchange(other.form_, nullptr)) {}
    KnownKey& operator=(KnownKey other) noexcept {
      std::swap(form_, other.form_);
      return *this;
    }
    ~KnownKey() {
      if (owns()) delete form_;
    }

    bool known() const { return form_ != nullptr; }
    std::size_t heldBytes() const;
    // The key of a text whose bytes are `bytes`, or none when it is not known.
    std::optional<std::string_view> view(const std::string& bytes) const {
      if (form_ == nullptr) return std::nullopt;
      return owns() ? *form_ : bytes;
    }

   private:
    bool owns() const { return form_ != nullptr && form_ != &ownBytesMark; }
    static inline const std::string ownBytesMark;
    const std::string* form_ = nullptr;
  };

  std::string_view keyView(std::string& scratch) const;

  std::string utf8_;
  KnownKey key_;
};

// Whether every byte is ASCII: such a text is its own NFC form.
bool isASCII(std::string_view utf8);
// Reads the scalar of a multi-byte UTF-8 sequence whose lead byte `b0` (0x80 or above) has just
// been taken, and moves `p` past it. An ill-formed sequence gives none and leaves `p` after its
// maximal subpart, so each such subpart can count as one U+FFFD (the WHATWG decoder's rule).
inline std::optional<char32_t> continueUTF8(unsigned char b0, const unsigned char*& p,
                                            const unsigned char* end) {
  char32_t cp;
  int more;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    cp = b0 & 0x1F;
    more = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    cp = b0 & 0x0F;
    more = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    cp = b0 & 0x07;
    more = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return std::nullopt;
  }
  for (int k = 0; k < more; ++k, ++p) {
    if (p == end || *p < lo || *p > hi) return std::nullopt;
    cp = (cp << 6) | (*p & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  return cp;
}

// Whether a console line may write byte `b` escaped: C0 controls, DEL, "\\" and any byte that can
// start or continue a multi-byte sequence, which escapeControls escapes when the sequence is broken
// or a C1 control.
bool isEscaped(unsigned char b);
// The escape of one byte: "\n", "\r", "\t", "\\", else "\xNN".
void appendEscaped(std::string& out, unsigned char b);
// `text` with control characters (C0, DEL, C1), bytes that are no UTF-8 and "\" escaped: "\n",
// "\r", "\t", "\\", else "\xNN" per byte. The result holds no line break and no terminal escape.
std::string escapeControls(std::string_view text);
// The same, appended to `out`.
void appendEscapedControls(std::string& out, std::string_view text);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
inline bool isValidUTF8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (p != end) {
    const unsigned char b0 = *p++;
    if (b0 >= 0x80 && !continueUTF8(b0, p, end)) return false;
  }
  return true;
}

// Appends the UTF-8 form of one Unicode scalar value.
void appendUTF8(std::string& out, char32_t scalar);
// NFC of any UTF-8 text; invalid bytes become U+FFFD.
std::string toNFC(std::string_view utf8);

}  // namespace Foundation

template <>
struct std::hash<Foundation::String> {
  std::size_t operator()(const Foundation::String& s) const;
};
