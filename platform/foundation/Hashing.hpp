#pragma once
// Feeding values into a Hasher by the records' hashing rule:
// optional: byte 0, or byte 1 then the value; Boolean: one byte; integer: one word;
// double: bit pattern with -0 as 0; text: NFC; list: count, then elements;
// map: no count, the exclusive or of per-entry hashes taken on copies of the hasher.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <type_traits>
#include <vector>

#include "foundation/Enum.hpp"
#include "foundation/Hasher.hpp"
#include "foundation/String.hpp"

namespace Foundation {

template <class T>
concept SelfHashing = requires(const T& value, Hasher& h) {
  value.hash(h);
};

template <class T>
void feed(Hasher& h, const T& value);

template <class T>
void feed(Hasher& h, const std::optional<T>& value) {
  if (value) {
    h.combine(static_cast<std::uint8_t>(1));
    feed(h, *value);
  } else {
    h.combine(static_cast<std::uint8_t>(0));
  }
}

template <class T>
void feed(Hasher& h, const std::vector<T>& list) {
  h.combine(static_cast<std::uint64_t>(list.size()));
  for (const auto& element : list) feed(h, element);
}

template <class K, class V, class C>
void feed(Hasher& h, const std::map<K, V, C>& map) {
  std::uint64_t folded = 0;
  for (const auto& [key, value] : map) {
    Hasher entry = h;
    feed(entry, key);
    feed(entry, value);
    folded ^= entry.finalize();
  }
  h.combine(folded);
}

template <class T>
void feed(Hasher& h, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    h.combine(value);
  } else if constexpr (std::is_same_v<T, double>) {
    h.combine(value);
  } else if constexpr (std::is_integral_v<T>) {
    h.combine(static_cast<std::uint64_t>(value));
  } else if constexpr (std::is_same_v<T, String>) {
    h.combine(value);
  } else if constexpr (TextEnum<T>) {
    hashEnum(h, value);
  } else if constexpr (SelfHashing<T>) {
    value.hash(h);
  } else {
    static_assert(SelfHashing<T>, "no hashing rule for this type");
  }
}

// The hash value of a fresh hasher with the given seed, fed with the value.
template <class T>
std::uint64_t hashValue(const T& value, std::uint64_t seed = 0) {
  Hasher h(seed);
  feed(h, value);
  return h.finalize();
}

template <class T>
struct HashOf {
  std::size_t operator()(const T& value) const { return static_cast<std::size_t>(hashValue(value)); }
};

}  // namespace Foundation

// std::hash for a record with hash(Hasher&); use at global scope.
#define FOUNDATION_STD_HASH(Type) \
  template <>                     \
  struct std::hash<Type> : Foundation::HashOf<Type> {}
