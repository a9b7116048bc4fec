#include "foundation/JSON.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <system_error>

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

DecodingError::DecodingError(Kind kind, std::vector<std::string> codingPath, std::string debugDescription)
    : Error(""),
      kind_(kind),
      codingPath_(std::move(codingPath)),
      debugDescription_(std::move(debugDescription)) {
  message_ = fmt::format("{} at \"{}\": {}", kindName(kind_), pathText(), debugDescription_);
}

std::string DecodingError::pathText() const {
  std::string out;
  for (const auto& step : codingPath_) {
    if (step.starts_with("Index ")) {
      out.append("[").append(step, 6).append("]");
    } else {
      if (!out.empty()) out += ".";
      out += step;
    }
  }
  return out;
}

DecodingError DecodingError::at(Kind kind, const CodingPathNode* node, std::string debugDescription) {
  return DecodingError(kind, materialise(node), std::move(debugDescription));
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

namespace {
// Builds the document like Boost.JSON's own parser, but reads every number with a fraction or an
// exponent again with std::from_chars: Boost 1.81's fast path can land one unit in the last place
// away from the value the text names.
struct DocumentBuilder {
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();

  boost::json::value_stack st;
  std::string number;

  explicit DocumentBuilder(boost::json::storage_ptr storage) { st.reset(std::move(storage)); }

  bool on_document_begin(boost::json::error_code&) { return true; }
  bool on_document_end(boost::json::error_code&) { return true; }
  bool on_object_begin(boost::json::error_code&) { return true; }
  bool on_object_end(std::size_t n, boost::json::error_code&) {
    st.push_object(n);
    return true;
  }
  bool on_array_begin(boost::json::error_code&) { return true; }
  bool on_array_end(std::size_t n, boost::json::error_code&) {
    st.push_array(n);
    return true;
  }
  bool on_key_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    st.push_chars(s);
    return true;
  }
  bool on_key(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    st.push_key(s);
    return true;
  }
  bool on_string_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    st.push_chars(s);
    return true;
  }
  bool on_string(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    st.push_string(s);
    return true;
  }
  bool on_number_part(boost::json::string_view s, boost::json::error_code&) {
    number.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, boost::json::string_view, boost::json::error_code&) {
    number.clear();
    st.push_int64(i);
    return true;
  }
  bool on_uint64(std::uint64_t u, boost::json::string_view, boost::json::error_code&) {
    number.clear();
    st.push_uint64(u);
    return true;
  }
  bool on_double(double d, boost::json::string_view s, boost::json::error_code&) {
    number.append(s.data(), s.size());
    double exact = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), exact);
    // Out of range keeps Boost's infinity or zero; the field decoders judge those.
    if (ec == std::errc() && end == number.data() + number.size()) d = exact;
    number.clear();
    st.push_double(d);
    return true;
  }
  bool on_bool(bool b, boost::json::error_code&) {
    st.push_bool(b);
    return true;
  }
  bool on_null(boost::json::error_code&) {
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
  if (ec) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                        fmt::format("The given data was not valid JSON: {}.", ec.message()));
  }
  return parser.handler().st.release();
}

}  // namespace Foundation
