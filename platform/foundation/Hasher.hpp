#pragma once
// Streaming hasher over XXH3. Its state copies, so a hash can fork mid-feed.
#include <cstdint>
#include <memory>
#include <string_view>

namespace Foundation {

class String;

class Hasher {
 public:
  explicit Hasher(std::uint64_t seed = 0);
  Hasher(const Hasher& other);
  Hasher& operator=(const Hasher& other);
  Hasher(Hasher&&) noexcept;
  Hasher& operator=(Hasher&&) noexcept;
  ~Hasher();

  void combine(std::uint8_t byte);
  void combine(bool value) { combine(static_cast<std::uint8_t>(value ? 1 : 0)); }
  void combine(std::uint64_t word);
  void combine(std::int64_t word) { combine(static_cast<std::uint64_t>(word)); }
  // The bit pattern; negative zero is fed as zero so that 0.0 == -0.0 hash alike.
  void combine(double value);
  // What the text compares by (String::comparisonKey), then a terminator that no UTF-8 text contains.
  void combine(const String& text);
  void combineBytes(std::string_view bytes);

  std::uint64_t finalize() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace Foundation
