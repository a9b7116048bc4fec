#include "requests/ParameterEncoding.hpp"

#include <boost/json.hpp>

#include "foundation/String.hpp"
#include "foundation/URL.hpp"

namespace requests {

namespace {

bool staysUnescaped(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '/':
    case '?':
      return true;
    default:
      return false;
  }
}

void appendPair(std::string& out, std::string_view key, std::string_view value) {
  if (!out.empty()) out += '&';
  out += escape(key);
  out += '=';
  out += escape(value);
}

struct QueryWriter {
  const URLEncoding& encoding;
  std::string& out;

  void write(const std::string& key, const ParameterValue& value) const {
    std::visit([&](const auto& v) { writeValue(key, v); }, value.value);
  }

  void writeValue(const std::string& key, const std::string& text) const { appendPair(out, key, text); }
  void writeValue(const std::string& key, std::int64_t number) const {
    appendPair(out, key, std::to_string(number));
  }
  void writeValue(const std::string& key, bool flag) const {
    if (encoding.boolEncoding == URLEncoding::BoolEncoding::numeric)
      appendPair(out, key, flag ? "1" : "0");
    else
      appendPair(out, key, flag ? "true" : "false");
  }
  void writeValue(const std::string& key, const ParameterList& list) const {
    const std::string elementKey =
        encoding.arrayEncoding == URLEncoding::ArrayEncoding::brackets ? key + "[]" : key;
    for (const auto& element : list) write(elementKey, element);
  }
  void writeValue(const std::string& key, const Parameters& dictionary) const {
    for (const auto& [sub, element] : dictionary) write(key + "[" + sub + "]", element);
  }
};

std::string checkedText(std::string_view text) {
  if (!Foundation::isValidUTF8(text))
    throw ParameterEncodingFailure("The parameters could not be written as JSON: a text is not valid UTF-8.");
  return std::string(text);
}

boost::json::value toJSON(const ParameterValue& value);

boost::json::object toJSON(const Parameters& parameters) {
  boost::json::object object;
  object.reserve(parameters.size());
  for (const auto& [key, element] : parameters) object.emplace(checkedText(key), toJSON(element));
  return object;
}

boost::json::value toJSON(const ParameterValue& value) {
  struct Visitor {
    boost::json::value operator()(const std::string& text) const {
      return boost::json::string(checkedText(text));
    }
    boost::json::value operator()(std::int64_t number) const { return number; }
    boost::json::value operator()(bool flag) const { return flag; }
    boost::json::value operator()(const ParameterList& list) const {
      boost::json::array array;
      array.reserve(list.size());
      for (const auto& element : list) array.push_back(toJSON(element));
      return array;
    }
    boost::json::value operator()(const Parameters& dictionary) const { return toJSON(dictionary); }
  };
  return std::visit(Visitor{}, value.value);
}

}  // namespace

std::string escape(std::string_view text) {
  return Foundation::percentEncoded(text, staysUnescaped);
}

std::string URLEncoding::queryString(const Parameters& parameters) const {
  std::string out;
  const QueryWriter writer{*this, out};
  for (const auto& [key, value] : parameters) writer.write(key, value);
  return out;
}

bool URLEncoding::encodesParametersInURL(std::string_view method) const {
  if (destination == Destination::queryString) return true;
  return method == "GET" || method == "HEAD" || method == "DELETE";
}

std::string JSONEncoding::body(const Parameters& parameters) const {
  return boost::json::serialize(toJSON(parameters));
}

}  // namespace requests
