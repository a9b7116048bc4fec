#pragma once
// JSONDecoder / JSONEncoder over Boost.JSON with keyed containers.
//
// A record decodes itself with `static T decode(Foundation::Decoder&)`, reading one key at a time
// in its key-set order, so the first failing key is the one reported; it encodes itself with
// `void encode(Foundation::Encoder&) const`. Supported values: String, std::int64_t, double, bool,
// records, std::vector of those (and of std::optional<String>), std::map<String, record>.
#include <boost/json.hpp>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/Enum.hpp"
#include "foundation/Error.hpp"
#include "foundation/String.hpp"

namespace Foundation {

// One step of a coding path, kept on the stack while decoding; turned into text only for errors.
struct CodingPathNode {
  const CodingPathNode* parent = nullptr;
  std::string_view key;
  std::size_t index = 0;
  bool isIndex = false;
};

class DecodingError : public Error {
 public:
  enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

  DecodingError(Kind kind, std::vector<std::string> codingPath, std::string debugDescription);

  Kind kind() const { return kind_; }
  const std::vector<std::string>& codingPath() const { return codingPath_; }
  const std::string& debugDescription() const { return debugDescription_; }
  // The coding path as "hits.hits[0]._id"; empty at the top level.
  std::string pathText() const;

  static DecodingError at(Kind kind, const CodingPathNode* node, std::string debugDescription);

 private:
  Kind kind_;
  std::vector<std::string> codingPath_;
  std::string debugDescription_;
};

std::string_view kindName(DecodingError::Kind kind);

class EncodingError : public Error {
 public:
  using Error::Error;
};

class KeyedDecodingContainer;

// What the lists and dictionaries decoded from one document may still take, each element at its
// size in memory: a two-byte {} in the body becomes a whole record, hundreds of bytes when the
// record has many fields.
class DecodingBudget {
 public:
  explicit DecodingBudget(std::size_t bytes) : total_(bytes), left_(bytes) {}
  // Takes `count` elements of `size` bytes, or fails as dataCorrupted at `path` before any is made.
  void take(std::size_t count, std::size_t size, const CodingPathNode* path);
  std::size_t left() const { return left_; }
  // Fails as take does when what is asked for is more than is left.
  [[noreturn]] void exceeded(const CodingPathNode* path) const;

 private:
  std::size_t total_;
  std::size_t left_;
};

class Decoder {
 public:
  Decoder(const boost::json::value& value, const CodingPathNode* path, DecodingBudget& budget)
      : value_(&value), path_(path), budget_(&budget) {}
  // The value as a keyed container; fails unless it is a JSON object.
  KeyedDecodingContainer container() const;
  const boost::json::value& value() const { return *value_; }
  const CodingPathNode* path() const { return path_; }

 private:
  const boost::json::value* value_;
  const CodingPathNode* path_;
  DecodingBudget* budget_;
};

template <class T>
concept DecodableRecord = requires(Decoder& d) {
  { T::decode(d) } -> std::same_as<T>;
};

[[noreturn]] void throwTypeMismatch(std::string_view expected, const boost::json::value& found,
                                    const CodingPathNode* path);
[[noreturn]] void throwValueNotFound(std::string_view expected, const CodingPathNode* path);

template <class T>
struct ValueCoder;

template <>
struct ValueCoder<String> {
  static String decode(const boost::json::value& v, const CodingPathNode* path, DecodingBudget&) {
    if (const auto* s = v.if_string()) return String(std::string(s->data(), s->size()));
    throwTypeMismatch("String", v, path);
  }
};

// Numbers as JSONDecoder::parse leaves them: one whose text names a whole value within Int's range is an
// int64 (a negative zero the uint64 0); any other is a uint64 beyond Int or a double.
template <>
struct ValueCoder<std::int64_t> {
  static std::int64_t decode(const boost::json::value& v, const CodingPathNode* path, DecodingBudget&) {
    switch (v.kind()) {
      case boost::json::kind::int64:
        return v.get_int64();
      case boost::json::kind::uint64:
        if (v.get_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          return static_cast<std::int64_t>(v.get_uint64());
        break;
      case boost::json::kind::double_:
        // A fraction, or a whole number beyond Int.
        break;
      default:
        throwTypeMismatch("Int", v, path);
    }
    throw DecodingError::at(DecodingError::Kind::dataCorrupted, path,
                            "Parsed JSON number does not fit in Int.");
  }
};

template <>
struct ValueCoder<double> {
  static double decode(const boost::json::value& v, const CodingPathNode* path, DecodingBudget&) {
    switch (v.kind()) {
      case boost::json::kind::int64:
        return static_cast<double>(v.get_int64());
      case boost::json::kind::uint64:
        if (v.get_uint64() == 0) return -0.0;
        return static_cast<double>(v.get_uint64());
      case boost::json::kind::double_:
        // The parser turns a literal beyond the double range into an infinity; that is no value the
        // body held, and it could not be written back.
        if (std::isfinite(v.get_double())) return v.get_double();
        break;
      default:
        throwTypeMismatch("Double", v, path);
    }
    throw DecodingError::at(DecodingError::Kind::dataCorrupted, path,
                            "Parsed JSON number does not fit in Double.");
  }
};

template <>
struct ValueCoder<bool> {
  static bool decode(const boost::json::value& v, const CodingPathNode* path, DecodingBudget&) {
    if (const bool* b = v.if_bool()) return *b;
    throwTypeMismatch("Bool", v, path);
  }
};

template <DecodableRecord T>
struct ValueCoder<T> {
  static T decode(const boost::json::value& v, const CodingPathNode* path, DecodingBudget& budget) {
    Decoder d(v, path, budget);
    return T::decode(d);
  }
};

// An element of a list of optionals: null is an absent entry.
template <class T>
struct ValueCoder<std::optional<T>> {
  static std::optional<T> decode(const boost::json::value& v, const CodingPathNode* path,
                                 DecodingBudget& budget) {
    if (v.is_null()) return std::nullopt;
    return ValueCoder<T>::decode(v, path, budget);
  }
};

template <class T>
struct ValueCoder<std::vector<T>> {
  static std::vector<T> decode(const boost::json::value& v, const CodingPathNode* path,
                               DecodingBudget& budget) {
    const auto* array = v.if_array();
    if (array == nullptr) throwTypeMismatch("Array", v, path);
    budget.take(array->size(), sizeof(T), path);
    std::vector<T> out;
    out.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
      CodingPathNode node{path, {}, i, true};
      const auto& element = (*array)[i];
      if constexpr (!std::is_same_v<T, std::optional<String>>) {
        if (element.is_null()) throwValueNotFound("element", &node);
      }
      out.push_back(ValueCoder<T>::decode(element, &node, budget));
    }
    return out;
  }
};

template <class T>
struct ValueCoder<std::map<String, T>> {
  static std::map<String, T> decode(const boost::json::value& v, const CodingPathNode* path,
                                    DecodingBudget& budget) {
    const auto* object = v.if_object();
    if (object == nullptr) throwTypeMismatch("Dictionary", v, path);
    // A tree node holds its entry and three links and a colour beside it.
    budget.take(object->size(), sizeof(typename std::map<String, T>::value_type) + 4 * sizeof(void*), path);
    std::map<String, T> out;
    for (const auto& member : *object) {
      CodingPathNode node{path, member.key(), 0, false};
      if (member.value().is_null()) throwValueNotFound("value", &node);
      // Each key meets some log n others on its way in: its NFC form is worked out once, here, and
      // held beside it within the budget, which a key that normalisation lengthens could pass alone.
      auto key = String::withComparisonKey(std::string(member.key()), budget.left());
      if (!key) budget.exceeded(path);
      budget.take(1, key->heldKeyBytes(), path);
      out.insert_or_assign(std::move(*key), ValueCoder<T>::decode(member.value(), &node, budget));
    }
    return out;
  }
};

class KeyedDecodingContainer {
 public:
  KeyedDecodingContainer(const boost::json::object& object, const CodingPathNode* path,
                         DecodingBudget& budget)
      : object_(&object), path_(path), budget_(&budget) {}

  bool contains(std::string_view key) const { return object_->contains(key); }

  // A required value: a missing key or a null fails.
  template <class T>
  T decode(std::string_view key) const {
    CodingPathNode node{path_, key, 0, false};
    const boost::json::value* v = object_->if_contains(key);
    if (v == nullptr) throwKeyNotFound(key);
    if (v->is_null()) throwValueNotFound("value", &node);
    return ValueCoder<T>::decode(*v, &node, *budget_);
  }

  // An optional value: a missing key or a null is absent; anything else must decode.
  template <class T>
  std::optional<T> decodeIfPresent(std::string_view key) const {
    const boost::json::value* v = object_->if_contains(key);
    if (v == nullptr || v->is_null()) return std::nullopt;
    CodingPathNode node{path_, key, 0, false};
    return ValueCoder<T>::decode(*v, &node, *budget_);
  }

  template <class T, TextEnum K>
  T decode(K key) const {
    return decode<T>(rawValue(key));
  }
  template <class T, TextEnum K>
  std::optional<T> decodeIfPresent(K key) const {
    return decodeIfPresent<T>(rawValue(key));
  }

 private:
  [[noreturn]] void throwKeyNotFound(std::string_view key) const;

  const boost::json::object* object_;
  const CodingPathNode* path_;
  DecodingBudget* budget_;
};

inline KeyedDecodingContainer Decoder::container() const {
  const auto* object = value_->if_object();
  if (object == nullptr) throwTypeMismatch("Dictionary", *value_, path_);
  return KeyedDecodingContainer(*object, path_, *budget_);
}

// Parses the body and decodes a T from its top level.
class JSONDecoder {
 public:
  // Deep enough for any real document, shallow enough that nothing recursive runs out of stack.
  static constexpr std::size_t maxDepth = 512;
  // Values in the whole document, keys and containers included, as the property-list reader counts
  // them. The body limit bounds the bytes alone: two bytes ("" or {}) become a value, a record or a
  // text of their own. A ten-hit page holds some 4,200 and a hundred-hit page some 42,000; three
  // times that still leaves the parsed tree of a page at a few megabytes.
  static constexpr std::size_t maxValues = std::size_t{1} << 17;

  // Bytes the decoded lists and dictionaries of one document may take (DecodingBudget): a
  // hundred-hit page takes some 800 KB.
  static constexpr std::size_t maxListBytes = 2 * 1024 * 1024;

  template <class T>
  T decode(std::string_view body) const {
    boost::json::monotonic_resource resource;
    boost::json::value root = parse(body, &resource);
    DecodingBudget budget(maxListBytes);
    return ValueCoder<T>::decode(root, nullptr, budget);
  }

  // The parsed document; a body that is not valid JSON fails as dataCorrupted. A number whose text
  // names a whole value within Int's range is an int64 even when written with a fraction or an
  // exponent ("2.0"), a negative zero ("-0.0") the uint64 0; the value coders read both back.
  static boost::json::value parse(std::string_view body, boost::json::storage_ptr storage = {});
};

// ----- encoding

class KeyedEncodingContainer;

class Encoder {
 public:
  explicit Encoder(boost::json::value& target) : target_(&target) {}
  KeyedEncodingContainer container();

 private:
  boost::json::value* target_;
};

template <class T>
concept EncodableRecord = requires(const T& t, Encoder& e) {
  t.encode(e);
};

template <class T>
void encodeValue(boost::json::value& out, const T& value);

// The text itself; JSON is UTF-8, so a text of other bytes has no JSON form and fails with an
// EncodingError.
std::string_view encodableText(const String& text);

template <class T>
void encodeValue(boost::json::value& out, const std::optional<T>& value) {
  if (value) {
    encodeValue(out, *value);
  } else {
    out = nullptr;
  }
}

template <class T>
void encodeValue(boost::json::value& out, const std::vector<T>& list) {
  auto& array = out.emplace_array();
  array.reserve(list.size());
  for (const auto& element : list) {
    boost::json::value v;
    encodeValue(v, element);
    array.push_back(std::move(v));
  }
}

template <class T>
void encodeValue(boost::json::value& out, const std::map<String, T>& map) {
  auto& object = out.emplace_object();
  for (const auto& [key, value] : map) {
    boost::json::value v;
    encodeValue(v, value);
    object.insert_or_assign(encodableText(key), std::move(v));
  }
}

template <class T>
void encodeValue(boost::json::value& out, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    out = value;
  } else if constexpr (std::is_same_v<T, double>) {
    if (!std::isfinite(value)) throw EncodingError("Unable to encode a non-finite number as JSON.");
    out = value;
  } else if constexpr (std::is_integral_v<T>) {
    out = static_cast<std::int64_t>(value);
  } else if constexpr (std::is_same_v<T, String>) {
    out = boost::json::string(encodableText(value));
  } else if constexpr (EncodableRecord<T>) {
    Encoder e(out);
    value.encode(e);
  } else {
    static_assert(EncodableRecord<T>, "no encoding rule for this type");
  }
}

class KeyedEncodingContainer {
 public:
  explicit KeyedEncodingContainer(boost::json::object& object) : object_(&object) {}

  template <class T>
  void encode(std::string_view key, const T& value) {
    boost::json::value v;
    encodeValue(v, value);
    object_->insert_or_assign(key, std::move(v));
  }
  // Only a present value is written: never a null.
  template <class T>
  void encodeIfPresent(std::string_view key, const std::optional<T>& value) {
    if (value) encode(key, *value);
  }
  template <TextEnum K, class T>
  void encode(K key, const T& value) {
    encode(rawValue(key), value);
  }
  template <TextEnum K, class T>
  void encodeIfPresent(K key, const std::optional<T>& value) {
    encodeIfPresent(rawValue(key), value);
  }

 private:
  boost::json::object* object_;
};

inline KeyedEncodingContainer Encoder::container() {
  if (!target_->is_object()) target_->emplace_object();
  return KeyedEncodingContainer(target_->get_object());
}

class JSONEncoder {
 public:
  template <class T>
  std::string encode(const T& value) const {
    boost::json::value root;
    encodeValue(root, value);
    return boost::json::serialize(root);
  }
};

}  // namespace Foundation
