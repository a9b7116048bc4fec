#pragma once
// Enumerations with text values. A type opts in by specialising EnumTraits at global scope:
//
//   template <> struct Foundation::EnumTraits<KVRType> {
//     static constexpr bool hasRawValues = true;
//     static constexpr std::array<Foundation::EnumCase<KVRType>, 4> cases{{
//         {KVRType::movie, "movie", "movie"}, ...}};
//   };
//
// `raw` is the text on the wire; `name` is the case name used for printing. A type without
// declared text values sets hasRawValues = false: it compares and hashes by case position.
#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string_view>
#include <type_traits>

#include "foundation/Hasher.hpp"
#include "foundation/String.hpp"

namespace Foundation {

template <class E>
struct EnumCase {
  E value;
  std::string_view name;
  std::string_view raw;
};

template <class E>
struct EnumTraits;

template <class E>
concept TextEnum = std::is_enum_v<E> && requires {
  EnumTraits<E>::cases;
  { EnumTraits<E>::hasRawValues } -> std::convertible_to<bool>;
};

template <TextEnum E>
constexpr const auto& allCases() {
  return EnumTraits<E>::cases;
}

template <TextEnum E>
constexpr std::size_t casePosition(E value) {
  const auto& cases = EnumTraits<E>::cases;
  for (std::size_t i = 0; i < cases.size(); ++i)
    if (cases[i].value == value) return i;
  return cases.size();
}

// The text value (for a type without text values, its case name).
template <TextEnum E>
constexpr std::string_view rawValue(E value) {
  const auto& cases = EnumTraits<E>::cases;
  std::size_t i = casePosition(value);
  return i < cases.size() ? cases[i].raw : std::string_view{};
}

template <TextEnum E>
constexpr std::string_view caseName(E value) {
  const auto& cases = EnumTraits<E>::cases;
  std::size_t i = casePosition(value);
  return i < cases.size() ? cases[i].name : std::string_view{};
}

// init(rawValue:): the whole text, exactly and case-sensitively, else none.
template <TextEnum E>
constexpr std::optional<E> fromRawValue(std::string_view text) {
  for (const auto& c : EnumTraits<E>::cases)
    if (c.raw == text) return c.value;
  return std::nullopt;
}

// Printing shows the case name, never the text value.
template <TextEnum E>
constexpr std::string_view description(E value) {
  return caseName(value);
}

// Hashing: the text for types with text values, else the case position.
template <TextEnum E>
void hashEnum(Hasher& h, E value) {
  if constexpr (EnumTraits<E>::hasRawValues) {
    h.combine(String(rawValue(value)));
  } else {
    h.combine(static_cast<std::uint64_t>(casePosition(value)));
  }
}

// Coding keys: key to text, text to key; they have no integer form.
template <TextEnum E>
constexpr std::string_view stringValue(E key) {
  return rawValue(key);
}
template <TextEnum E>
constexpr std::optional<int> intValue(E) {
  return std::nullopt;
}
template <TextEnum E>
constexpr std::optional<E> keyFromInt(int) {
  return std::nullopt;
}

}  // namespace Foundation

// Streams print an enumeration by its case name; found by ordinary lookup for any TextEnum.
template <Foundation::TextEnum E>
std::ostream& operator<<(std::ostream& os, E value) {
  return os << Foundation::caseName(value);
}
