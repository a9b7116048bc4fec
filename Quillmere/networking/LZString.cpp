#include "Quillmere/networking/LZString.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/Error.hpp"
#include "foundation/String.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Quillmere {

namespace {

constexpr char16_t replacement = 0xFFFD;

// Writes the UTF-16 code units of a UTF-8 text to `out`, which has room for one unit per byte, and
// returns their end; U+FFFD stands for each maximal invalid subpart (the replacement rule of the
// WHATWG decoder, which JavaScript hosts use too). Runs of ASCII go 16 or 8 bytes at a time.
char16_t* toUTF16(std::string_view s, char16_t* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* const end = p + s.size();
  while (p != end) {
#if defined(__SSE2__)
    while (end - p >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      if (_mm_movemask_epi8(bytes) != 0) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
      p += 16;
      out += 16;
    }
#endif
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if (word & 0x8080808080808080ULL) break;
      for (int k = 0; k < 8; ++k) out[k] = p[k];
      p += 8;
      out += 8;
    }
    if (p == end) break;
    const unsigned char b0 = *p++;
    if (b0 < 0x80) {
      *out++ = b0;
      continue;
    }
    const std::optional<char32_t> scalar = Foundation::continueUTF8(b0, p, end);
    if (!scalar) {
      *out++ = replacement;
    } else if (*scalar >= 0x10000) {
      const char32_t v = *scalar - 0x10000;
      *out++ = static_cast<char16_t>(0xD800 + (v >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      *out++ = static_cast<char16_t>(*scalar);
    }
  }
  return out;
}

// Phrases of two or more units, keyed by (code of the prefix, next code unit). Single units have
// their own array, so every prefix code here is at least 3 and a zero key marks an empty slot.
// Open addressing, kept at most half full. The slot comes from a hash of the phrase's text, which
// the caller rolls along the input: it does not wait for the previous lookup, so consecutive
// lookups overlap instead of forming one chain of cache misses.
template <class Slot>
class PhraseTable {
 public:
  // Sized from the text, as sparse tables probe least: a unit takes at least one byte.
  explicit PhraseTable(std::size_t textBytes) : store_(storage()) {
    store_.log.clear();
    allocate(std::bit_ceil(std::clamp<std::size_t>(textBytes, 4096, std::size_t{1} << 22)));
  }

  PhraseTable(const PhraseTable&) = delete;
  PhraseTable& operator=(const PhraseTable&) = delete;

  ~PhraseTable() {
    if (slots_ != nullptr) clearPlaced();
    if (store_.capacity > keptSlots) {
      store_.slots.reset();
      store_.capacity = 0;
    }
    if (store_.log.capacity() > keptSlots) std::vector<Entry>().swap(store_.log);
  }

  static std::uint64_t key(std::uint32_t prefix, char16_t unit) {
    return (static_cast<std::uint64_t>(prefix) << 16) | unit;
  }

  // Hash of the text of a phrase from the hash of its prefix (0 for the empty text).
  static std::uint64_t extend(std::uint64_t hash, char16_t unit) {
    return (hash + unit + 1) * 0x9E3779B97F4A7C15ULL;
  }

  // Where a walk stopped, and the code of the phrase it found.
  struct Walk {
    const char16_t* at;
    std::uint32_t code;
  };

  // Walks the units from `u` while (w, unit) is a phrase, w starting as `w` with `hash` the hash
  // of its text. Where a unit ends the walk, the key, the hash and the free slot it failed on are
  // kept for `insert`. Out of line, so that the few values of this loop, where the time goes,
  // stay in registers.
  [[gnu::noinline]] Walk follow(const char16_t* u, const char16_t* end, std::uint32_t w, std::uint64_t hash) {
    const Slot* const slots = slots_;
    const std::size_t mask = mask_;
    const int shift = shift_;
    std::uint32_t code = w;
    std::uint64_t h = hash;
    // One unit: false when (code, unit) is no phrase. The probe beyond the first slot is kept out
    // of the straight path, which a matching unit takes.
    auto step = [&](char16_t unit) {
      const std::uint64_t k = key(code, unit);
      const std::uint64_t longer = extend(h, unit);
      std::size_t i = static_cast<std::size_t>(longer >> shift);
      Slot s = slots[i];
      if (s.key() != k) [[unlikely]] {
        for (;;) {
          if (s.empty()) {
            failed_ = {k, longer, i};
            return false;
          }
          i = (i + 1) & mask;
          s = slots[i];
          if (s.key() == k) break;
        }
      }
      code = s.code();
      h = longer;
      return true;
    };
    // Four units per end check.
    for (; end - u >= 4; u += 4) {
      if (!step(u[0])) goto out;
      if (!step(u[1])) {
        u += 1;
        goto out;
      }
      if (!step(u[2])) {
        u += 2;
        goto out;
      }
      if (!step(u[3])) {
        u += 3;
        goto out;
      }
    }
    for (; u != end; ++u)
      if (!step(*u)) break;
  out:
    return {u, code};
  }

  // Enters the phrase on which `follow` last stopped.
  void insert(std::uint32_t code) {
    Entry& e = store_.log.emplace_back(
        Entry{Slot(failed_.key, code), static_cast<std::uint32_t>(failed_.hash >> 32), 0});
    if (store_.log.size() * 2 > mask_ + 1) {
      grow();  // places every entry, this one too
      return;
    }
    // The slot where the search stopped: the first free one from its hash.
    slots_[failed_.slot] = e.slot;
    e.at = static_cast<std::uint32_t>(failed_.slot);
  }

 private:
  struct Entry {
    Slot slot;
    std::uint32_t high;  // top half of the hash of its text
    std::uint32_t at;    // its slot
  };

  // Kept per thread from one text to the next, since fresh memory costs a page fault for each
  // page first touched, as much as compressing the text; large buffers are not kept. Between texts
  // every slot is empty.
  struct Storage {
    std::unique_ptr<Slot[]> slots;
    std::size_t capacity = 0;
    std::vector<Entry> log;  // every entry in the order of insertion, to rehash from
  };
  static constexpr std::size_t keptSlots = std::size_t{1} << 18;

  static Storage& storage() {
    thread_local Storage s;
    return s;
  }

  void place(Entry& e) {
    std::size_t i = static_cast<std::size_t>(e.high >> (shift_ - 32));
    while (!slots_[i].empty()) i = (i + 1) & mask_;
    slots_[i] = e.slot;
    e.at = static_cast<std::uint32_t>(i);
  }

  // Empties the slots in use: one by one while they are few, which costs less than clearing all.
  void clearPlaced() {
    if (store_.log.size() * 4 < mask_ + 1) {
      for (const Entry& e : store_.log) slots_[e.at] = Slot();
    } else {
      std::fill_n(slots_, mask_ + 1, Slot());
    }
  }

  void allocate(std::size_t capacity) {
    if (store_.capacity < capacity) {
      slots_ = nullptr;
      store_.capacity = 0;
      store_.slots.reset();
      store_.slots = std::make_unique<Slot[]>(capacity);  // value-initialised: all empty
      store_.capacity = capacity;
    }
    slots_ = store_.slots.get();
    mask_ = capacity - 1;
    shift_ = 64 - std::countr_zero(capacity);
  }

  void grow() {
    clearPlaced();
    allocate((mask_ + 1) * 2);
    for (Entry& e : store_.log) place(e);
  }

  Storage& store_;
  Slot* slots_ = nullptr;
  std::size_t mask_ = 0;
  int shift_ = 0;
  struct Failed {
    std::uint64_t key;
    std::uint64_t hash;
    std::size_t slot;  // the first free one from its hash
  };
  Failed failed_{};  // the phrase on which `follow` last stopped
};

// Key and code in one word, for texts whose codes stay below 2^24: half the memory, so more of
// the table stays in cache.
class CompactSlot {
 public:
  static constexpr std::uint32_t codeLimit = 1u << 24;
  CompactSlot() = default;
  CompactSlot(std::uint64_t key, std::uint32_t code) : word_((key << 24) | code) {}
  std::uint64_t key() const { return word_ >> 24; }
  std::uint32_t code() const { return static_cast<std::uint32_t>(word_ & (codeLimit - 1)); }
  bool empty() const { return word_ == 0; }

 private:
  std::uint64_t word_ = 0;
};

class WideSlot {
 public:
  WideSlot() = default;
  WideSlot(std::uint64_t key, std::uint32_t code) : key_(key), code_(code) {}
  std::uint64_t key() const { return key_; }
  std::uint32_t code() const { return code_; }
  bool empty() const { return key_ == 0; }

 private:
  std::uint64_t key_ = 0;
  std::uint32_t code_ = 0;
};

// Values go out least significant bit first; each output character holds six bits, the first
// written being its most significant. Bits gather in the low end of a word, in the order written,
// and leave four characters at a time; the table maps six bits, first written lowest, to their
// character, so no bit is reversed one by one.
class SixBitWriter {
 public:
  SixBitWriter(const char* alphabet, std::string& out) : out_(out) {
    for (unsigned v = 0; v < 64; ++v) {
      unsigned reversed = 0;
      for (int b = 0; b < 6; ++b) reversed |= ((v >> b) & 1u) << (5 - b);
      table_[v] = alphabet[reversed];
    }
    out_.resize(std::max<std::size_t>(out_.capacity(), 64));
    next_ = out_.data();
    end_ = next_ + out_.size();
  }

  // `width` is at most 32.
  void write(std::uint32_t value, int width) {
    bits_ |= (value & ((std::uint64_t{1} << width) - 1)) << count_;
    count_ += width;
    while (count_ >= 24) {
      if (end_ - next_ < 4) enlarge();
      next_[0] = table_[bits_ & 0x3F];
      next_[1] = table_[(bits_ >> 6) & 0x3F];
      next_[2] = table_[(bits_ >> 12) & 0x3F];
      next_[3] = table_[(bits_ >> 18) & 0x3F];
      next_ += 4;
      bits_ >>= 24;
      count_ -= 24;
    }
  }

  // Pads the pending bits to a full character; a character is always appended, "A" when no
  // bits are pending.
  void finish() {
    std::string tail;
    for (; count_ >= 6; count_ -= 6, bits_ >>= 6) tail += table_[bits_ & 0x3F];
    tail += table_[bits_ & 0x3F];
    out_.resize(static_cast<std::size_t>(next_ - out_.data()));
    out_ += tail;
  }

 private:
  void enlarge() {
    const std::size_t used = static_cast<std::size_t>(next_ - out_.data());
    out_.resize(out_.size() * 2);
    next_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }

  std::array<char, 64> table_;
  std::string& out_;
  char* next_;
  char* end_;
  std::uint64_t bits_ = 0;  // pending bits, fewer than 24 between writes
  int count_ = 0;
};

class UnitSet {
 public:
  bool contains(char16_t u) const { return (words_[u >> 6] >> (u & 63)) & 1; }
  void insert(char16_t u) { words_[u >> 6] |= std::uint64_t{1} << (u & 63); }

 private:
  std::array<std::uint64_t, 1024> words_{};
};

template <class Slot>
std::string compress(std::string_view utf8, const char* alphabet) {
  std::string out;
  out.reserve(utf8.size() / 2 + 8);

  // Kept per thread like the phrase table; a unit takes at least one byte.
  thread_local std::vector<char16_t> unitBuffer;
  if (unitBuffer.size() < utf8.size()) unitBuffer.resize(utf8.size());
  const char16_t* u = unitBuffer.data();
  const char16_t* const end = toUTF16(utf8, unitBuffer.data());

  PhraseTable<Slot> phrases(utf8.size());
  UnitSet seen;       // units entered in the dictionary
  UnitSet announced;  // units already written as a literal
  // Code of each seen unit; scratch that is read only where `seen` says it was written.
  thread_local const std::unique_ptr<std::uint32_t[]> unitCode =
      std::make_unique_for_overwrite<std::uint32_t[]>(0x10000);
  std::uint32_t* const code = unitCode.get();
  SixBitWriter writer(alphabet, out);

  std::uint32_t dictSize = 3;
  int numBits = 2;
  std::uint64_t enlargeIn = 2;
  auto countDown = [&] {
    if (--enlargeIn == 0) {
      enlargeIn = std::uint64_t{1} << numBits;
      ++numBits;
    }
  };
  auto enter = [&](char16_t c) {
    if (!seen.contains(c)) {
      seen.insert(c);
      code[c] = dictSize++;
    }
  };

  // The current phrase: its code, its unit when it is one unit long, and the hash of its text.
  char16_t wUnit = *u++;
  enter(wUnit);
  std::uint32_t w = code[wUnit];
  bool wSingle = true;
  std::uint64_t hash = PhraseTable<Slot>::extend(0, wUnit);

  auto emit = [&] {
    if (wSingle && !announced.contains(wUnit)) {
      if (wUnit < 256) {
        writer.write(0, numBits);
        writer.write(wUnit, 8);
      } else {
        writer.write(1, numBits);
        writer.write(wUnit, 16);
      }
      countDown();
      announced.insert(wUnit);
    } else {
      writer.write(w, numBits);
    }
    countDown();
  };

  for (;;) {
    const auto [stop, found] = phrases.follow(u, end, w, hash);
    w = found;
    if (stop != u) wSingle = false;
    u = stop;
    if (u == end) break;
    // A unit not seen before is in no phrase, so it ends one too.
    const char16_t c = *u++;
    enter(c);
    emit();
    phrases.insert(dictSize++);
    w = code[c];
    wUnit = c;
    wSingle = true;
    hash = PhraseTable<Slot>::extend(0, c);
  }
  emit();
  writer.write(2, numBits);
  writer.finish();
  if (unitBuffer.size() > std::size_t{1} << 20) std::vector<char16_t>().swap(unitBuffer);
  return out;
}

}  // namespace

std::string defaultCharFromInt(std::int64_t value) {
  std::uint32_t cp = static_cast<std::uint32_t>(value);
  if (value < 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) cp = 0xFFFD;
  std::string out;
  Foundation::appendUTF8(out, cp);
  return out;
}

std::string LZString::compressToEncodedURIComponent(std::string_view utf8) const {
  // Each output character is one byte of the alphabet, so a character of several bytes would be
  // split, and a short alphabet read past its end.
  const std::string_view head = std::string_view(keyStrUriSafe).substr(0, 64);
  std::size_t ascii = 0;
  while (ascii < head.size() && static_cast<unsigned char>(head[ascii]) < 0x80) ++ascii;
  if (ascii < head.size())
    throw Foundation::Error("LZString: keyStrUriSafe has a character that is not ASCII at index " +
                            std::to_string(ascii) + "; the output needs 64 ASCII characters");
  if (head.size() < 64)
    throw Foundation::Error("LZString: keyStrUriSafe has " + std::to_string(head.size()) +
                            " characters; the output needs 64");
  if (utf8.empty()) return {};
  // Each code unit takes at least one byte, and each adds at most two codes.
  if (utf8.size() < (CompactSlot::codeLimit - 0x10010) / 2)
    return compress<CompactSlot>(utf8, keyStrUriSafe.data());
  return compress<WideSlot>(utf8, keyStrUriSafe.data());
}

}  // namespace Quillmere
