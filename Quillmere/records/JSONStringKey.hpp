#pragma once
// A coding key made from any text, the staff record, and the four record protocols.
#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Enum.hpp"
#include "foundation/Hashing.hpp"
#include "foundation/JSON.hpp"
#include "foundation/String.hpp"
#include "foundation/URL.hpp"

namespace Quillmere {

// Decodes and encodes itself, and reads a whole JSON body as one value.
template <class T>
concept Model = Foundation::DecodableRecord<T> && Foundation::EncodableRecord<T> &&
    requires(std::string_view body) {
  { T::fromJSON(body) } -> std::same_as<T>;
};

// Decodes and encodes itself, is made from data and turns back into data.
template <class T>
concept DataConvertible = Foundation::DecodableRecord<T> && Foundation::EncodableRecord<T> &&
    requires(const T& value, std::string_view data) {
  { T::fromData(data) } -> std::same_as<T>;
  { value.toData() } -> std::same_as<std::string>;
};

// Converts a value to another form and back; no type adopts it.
template <class T>
concept Converter = requires(const T& value) {
  value.convert();
  value.convertBack();
};

// A key and a value to look a case up by.
template <class T>
concept FindingValue = requires(const T& value) {
  { findingKey(value) } -> std::convertible_to<std::string_view>;
  { findingValue(value) } -> std::convertible_to<std::string_view>;
};

// Open to derivation; a key built from a number never exists.
class JSONStringKey {
 public:
  enum class CodingKeys { key };

  explicit JSONStringKey(Foundation::String key) : key_(std::move(key)) {}
  JSONStringKey(const JSONStringKey&) = default;
  JSONStringKey& operator=(const JSONStringKey&) = default;
  virtual ~JSONStringKey() = default;

  static std::optional<JSONStringKey> fromIntValue(int intValue);

  const Foundation::String& key() const { return key_; }
  const Foundation::String& stringValue() const { return key_; }
  std::optional<int> intValue() const { return std::nullopt; }

  virtual std::string description() const;
  virtual std::string debugDescription() const;

  static JSONStringKey decode(Foundation::Decoder& decoder);
  void encode(Foundation::Encoder& encoder) const;
  void hash(Foundation::Hasher& hasher) const;
  friend bool operator==(const JSONStringKey& left, const JSONStringKey& right) {
    return left.key_ == right.key_;
  }

  static JSONStringKey fromJSON(std::string_view body);  // Model

 private:
  Foundation::String key_;
};

enum class MovieStaffType { directors, writers, studios };

// A person or studio credited on a title.
class MovieStaff {
 public:
  MovieStaff(MovieStaffType type, Foundation::String name,
             std::optional<Foundation::URL> imageURL = std::nullopt)
      : type_(type), name_(std::move(name)), image(std::move(imageURL)) {}

  MovieStaffType type() const { return type_; }
  const Foundation::String& name() const { return name_; }

 private:
  MovieStaffType type_;
  Foundation::String name_;

 public:
  std::optional<Foundation::URL> image;
};

}  // namespace Quillmere

template <>
struct Foundation::EnumTraits<Quillmere::JSONStringKey::CodingKeys> {
  using K = Quillmere::JSONStringKey::CodingKeys;
  static constexpr bool hasRawValues = false;
  static constexpr std::array<Foundation::EnumCase<K>, 1> cases{{{K::key, "key", "key"}}};
};

template <>
struct Foundation::EnumTraits<Quillmere::MovieStaffType> {
  using K = Quillmere::MovieStaffType;
  static constexpr bool hasRawValues = false;
  static constexpr std::array<Foundation::EnumCase<K>, 3> cases{{
      {K::directors, "directors", "directors"},
      {K::writers, "writers", "writers"},
      {K::studios, "studios", "studios"},
  }};
};

FOUNDATION_STD_HASH(Quillmere::JSONStringKey);
