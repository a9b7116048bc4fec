#include "foundation/JSON.hpp"

#include <fmt/format.h>

#include <algorithm>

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
    : Error(""), kind_(kind), codingPath_(std::move(codingPath)), debugDescription_(std::move(debugDescription)) {
  message_ = fmt::format("{} at \"{}\": {}", kindName(kind_), pathText(), debugDescription_);
}

std::string DecodingError::pathText() const {
  std::string out;
  for (const auto& step : codingPath_) {
    if (step.starts_with("Index ")) {
      out += "[" + step.substr(6) + "]";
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

void throwTypeMismatch(std::string_view expected, const boost::json::value& found, const CodingPathNode* path) {
  throw DecodingError::at(DecodingError::Kind::typeMismatch, path,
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

boost::json::value JSONDecoder::parse(std::string_view body, boost::json::storage_ptr storage) {
  boost::json::parse_options options;
  options.max_depth = maxDepth;
  boost::json::error_code ec;
  boost::json::value root = boost::json::parse(body, ec, std::move(storage), options);
  if (ec) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                        fmt::format("The given data was not valid JSON: {}.", ec.message()));
  }
  return root;
}

}  // namespace Foundation
