#include "foundation/JSON.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

#include "foundation/Console.hpp"

namespace Foundation {

namespace {
std::vector<std::string> materialise(const CodingPathNode* node) {
  std::vector<std::string> path;
  for (; node != nullptr; node = node->parent)
    path.push_back(node->isIndex ? fmt::format("Index {}", node->index) : std::string(node->key));
  std::reverse(path.begin(), path.end());
  return path;
}

std::string_view jsonKindName(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null:
      return "null";
    case boost::json::kind::bool_:
      return "a boolean";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
      return "a number";
    case boost::json::kind::string:
      return "a string";
    case boost::json::kind::array:
      return "an array";
    case boost::json::kind::object:
      return "a dictionary";
  }
  return "a value";
}
}  // namespace

std::string_view kindName(DecodingError::Kind kind) {
  switch (kind) {
    case DecodingError::Kind::typeMismatch:
      return "typeMismatch";
    case DecodingError::Kind::valueNotFound:
      return "valueNotFound";
    case DecodingError::Kind::keyNotFound:
      return "keyNotFound";
    case DecodingError::Kind::dataCorrupted:
      return "dataCorrupted";
  }
  return "unknown";
}

namespace {
// The steps as "a.b[2].c"; `shorten` names only the start of a long key.
std::string joinPath(const std::vector<std::string>& steps, bool shorten) {
  std::string out;
  for (const auto& step : steps) {
    if (step.starts_with("Index ")) {
      out.append("[").append(step, 6).append("]");
    } else {
      if (!out.empty()) out += ".";
      out += shorten ? shortened(step) : step;
    }
  }
  return out;
}
}  // namespace

DecodingError::DecodingError(Kind kind, std::vector<std::string> codingPath, std::string debugDescription)
    : Error(""),
      kind_(kind),
      codingPath_(std::move(codingPath)),
      debugDescription_(std::move(debugDescription)) {
  // A key may be megabytes of a page: the message, which is kept and copied, names its start.
  message_ = fmt::format("{} at \"{}\": {}", kindName(kind_), joinPath(codingPath_, true), debugDescription_);
}

std::string DecodingError::pathText() const {
  return joinPath(codingPath_, false);
}

DecodingError DecodingError::at(Kind kind, const CodingPathNode* node, std::string debugDescription) {
  return DecodingError(kind, materialise(node), std::move(debugDescription));
}

void DecodingBudget::take(std::size_t count, std::size_t size, const CodingPathNode* path) {
  if (size != 0 && count > left_ / size) exceeded(path);
  left_ -= count * size;
}

void DecodingBudget::exceeded(const CodingPathNode* path) const {
  throw DecodingError::at(DecodingError::Kind::dataCorrupted, path,
                          fmt::format("The given data decodes to lists of more than {} bytes.", total_));
}

void throwTypeMismatch(std::string_view expected, const boost::json::value& found,
                       const CodingPathNode* path) {
  throw DecodingError::at(
      DecodingError::Kind::typeMismatch, path,
      fmt::format("Expected to decode {} but found {} instead.", expected, jsonKindName(found)));
}

void throwValueNotFound(std::string_view expected, const CodingPathNode* path) {
  throw DecodingError::at(DecodingError::Kind::valueNotFound, path,
                          fmt::format("Expected {} but found null instead.", expected));
}

void KeyedDecodingContainer::throwKeyNotFound(std::string_view key) const {
  throw DecodingError::at(DecodingError::Kind::keyNotFound, path_,
                          fmt::format("No value associated with key \"{}\".", key));
}

std::string_view encodableText(const String& text) {
  if (!isValidUTF8(text.view()))
    throw EncodingError("Unable to encode a text that is not valid UTF-8 as JSON.");
  return text.view();
}

namespace {
// The value of a JSON number text (already validated by the parser) when it names a whole number
// within Int's range, else none: "2001.0", "2.001e3", "1e2" and "-0.0" are whole, "2001.0000000000001"
// and "1e-400" are not, "9223372036854775808.0" is out of range.
std::optional<std::int64_t> wholeValue(std::string_view text) {
  std::size_t i = 0;
  const bool negative = text[i] == '-';
  if (negative) ++i;
  const std::size_t intStart = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  const std::size_t intEnd = i;
  std::size_t fracStart = i, fracEnd = i;
  if (i < text.size() && text[i] == '.') {
    fracStart = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    fracEnd = i;
  }
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool negativeExponent = text[i] == '-';
    if (text[i] == '-' || text[i] == '+') ++i;
    // Stops growing once beyond any text's length: no run of digits can balance it any more.
    constexpr std::int64_t cap = 1'000'000'000'000'000;
    for (; i < text.size(); ++i)
      if (exponent < cap) exponent = exponent * 10 + (text[i] - '0');
    if (negativeExponent) exponent = -exponent;
  }
  // The digits of both parts as one run, the value being that run times 10^scale.
  const std::size_t intDigits = intEnd - intStart;
  const std::size_t count = intDigits + (fracEnd - fracStart);
  auto digit = [&](std::size_t k) {
    return text[k < intDigits ? intStart + k : fracStart + (k - intDigits)] - '0';
  };
  std::size_t first = 0;
  while (first < count && digit(first) == 0) ++first;
  if (first == count) return 0;
  std::size_t last = count - 1;
  while (digit(last) == 0) --last;
  // Trailing zeros move into the scale; what remains has none, so any negative scale is a fraction.
  const std::int64_t scale =
      exponent - static_cast<std::int64_t>(fracEnd - fracStart) + static_cast<std::int64_t>(count - 1 - last);
  if (scale < 0) return std::nullopt;
  // 19 digits stay below 2^64; more are beyond Int.
  if (static_cast<std::int64_t>(last - first + 1) + scale > 19) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (std::size_t k = first; k <= last; ++k)
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(digit(k));
  for (std::int64_t k = 0; k < scale; ++k) magnitude *= 10;
  constexpr std::uint64_t limit = std::uint64_t{1} << 63;
  if (negative) {
    if (magnitude > limit) return std::nullopt;
    return static_cast<std::int64_t>(0 - magnitude);
  }
  if (magnitude >= limit) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// Builds the document like Boost.JSON's own parser, with two changes for numbers with a fraction or an
// exponent. Each is read again with std::from_chars: Boost 1.81's fast path can land one unit in the
// last place away from the value the text names. And one whose text names a whole value within Int's
// range is stored as that exact integer (a negative zero as the uint64 0, which the parser never gives
// otherwise), so an Int field is judged on the text rather than on the rounded double, while a Double
// field reads the same value as from the double.
struct DocumentBuilder {
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();

  boost::json::value_stack st;
  // The earlier parts of a number split across input buffers.
  std::string number;
  // Values and keys met so far; past JSONDecoder::maxValues the parse stops.
  std::size_t values = 0;
  bool tooManyValues = false;

  explicit DocumentBuilder(boost::json::storage_ptr storage) { st.reset(std::move(storage)); }

  // Counts one more value or key; a container counts as it opens, before anything inside it.
  bool count(boost::json::error_code& ec) {
    if (++values <= JSONDecoder::maxValues) return true;
    tooManyValues = true;
    ec = boost::json::error::exception;
    return false;
  }

  bool on_document_begin(boost::json::error_code&) { return true; }
  bool on_document_end(boost::json::error_code&) { return true; }
  bool on_object_begin(boost::json::error_code& ec) { return count(ec); }
  bool on_object_end(std::size_t n, boost::json::error_code&) {
    st.push_object(n);
    return true;
  }
  bool on_array_begin(boost::json::error_code& ec) { return count(ec); }
  bool on_array_end(std::size_t n, boost::json::error_code&) {
    st.push_array(n);
    return true;
  }
  bool on_key_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    st.push_chars(s);
    return true;
  }
  bool on_key(boost::json::string_view s, std::size_t, boost::json::error_code& ec) {
    if (!count(ec)) return false;
    st.push_key(s);
    return true;
  }
  bool on_string_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    st.push_chars(s);
    return true;
  }
  bool on_string(boost::json::string_view s, std::size_t, boost::json::error_code& ec) {
    if (!count(ec)) return false;
    st.push_string(s);
    return true;
  }
  bool on_number_part(boost::json::string_view s, boost::json::error_code&) {
    number.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, boost::json::string_view, boost::json::error_code& ec) {
    number.clear();
    if (!count(ec)) return false;
    st.push_int64(i);
    return true;
  }
  bool on_uint64(std::uint64_t u, boost::json::string_view, boost::json::error_code& ec) {
    number.clear();
    if (!count(ec)) return false;
    st.push_uint64(u);
    return true;
  }
  bool on_double(double d, boost::json::string_view s, boost::json::error_code& ec) {
    if (!count(ec)) return false;
    std::string_view text(s.data(), s.size());
    if (!number.empty()) {
      number.append(s.data(), s.size());
      text = number;
    }
    double exact = 0;
    auto [end, read] = std::from_chars(text.data(), text.data() + text.size(), exact);
    // Out of range keeps Boost's infinity or zero; the field decoders judge those.
    if (read == std::errc() && end == text.data() + text.size()) d = exact;
    // A whole value in range always rounds to a whole double no larger than 2^63: only those need
    // their text looked at.
    std::optional<std::int64_t> whole;
    if (d == std::trunc(d) && std::fabs(d) <= 0x1p63) whole = wholeValue(text);
    number.clear();
    if (!whole) {
      st.push_double(d);
    } else if (*whole == 0 && std::signbit(d)) {
      st.push_uint64(0);
    } else {
      st.push_int64(*whole);
    }
    return true;
  }
  bool on_bool(bool b, boost::json::error_code& ec) {
    if (!count(ec)) return false;
    st.push_bool(b);
    return true;
  }
  bool on_null(boost::json::error_code& ec) {
    if (!count(ec)) return false;
    st.push_null();
    return true;
  }
  bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }
};
}  // namespace

boost::json::value JSONDecoder::parse(std::string_view body, boost::json::storage_ptr storage) {
  boost::json::parse_options options;
  options.max_depth = maxDepth;
  boost::json::basic_parser<DocumentBuilder> parser(options, std::move(storage));
  boost::json::error_code ec;
  std::size_t used = parser.write_some(false, body.data(), body.size(), ec);
  if (!ec && used < body.size()) ec = boost::json::error::extra_data;
  if (parser.handler().tooManyValues) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                        fmt::format("The given data holds more than {} JSON values.", maxValues));
  }
  if (ec) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                        fmt::format("The given data was not valid JSON: {}.", ec.message()));
  }
  return parser.handler().st.release();
}

}  // namespace Foundation
