#include "requests/ParameterEncoding.hpp"

#include <boost/json/serializer.hpp>
#include <boost/json/string_view.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <charconv>
#include <cmath>

#include "foundation/String.hpp"

namespace requests {

namespace {

// What a URL query allows, less the delimiters a key or value must not carry unescaped.
constexpr auto componentChars = boost::urls::pchars + '/' + '?' - ":#[]@!$&'()*+,;=";

void appendEscaped(std::string& out, std::string_view text) {
  boost::urls::encode(text, componentChars, {}, boost::urls::string_token::append_to(out));
}

void appendPair(std::string& out, std::string_view key, std::string_view value) {
  if (!out.empty()) out += '&';
  appendEscaped(out, key);
  out += '=';
  appendEscaped(out, value);
}

// The shortest decimal text that reads back as the same value ("1.5", "1e-07", "-0"). NaN and the
// infinities have none: JSON has no number for them and a query reader would take "nan" for a
// word, so they fail the encoding instead of going out as something else.
std::string realText(std::string_view key, double number) {
  if (!std::isfinite(number)) {
    throw ParameterEncodingFailure("The parameter \"" + std::string(key) + "\" is not a finite number.");
  }
  char buffer[32];  // the longest such text, "-2.2250738585072014e-308", has 24 characters
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, number).ptr);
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
  void writeValue(const std::string& key, double number) const {
    appendPair(out, key, realText(key, number));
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

// Writes the object straight to text, so a real keeps its shortest form (a JSON value tree would
// write 1.5 as "1.5E0"); texts are escaped by Boost.JSON's serializer.
class JSONWriter {
 public:
  explicit JSONWriter(std::string& out) : out_(out) {}

  void writeObject(const Parameters& parameters) {
    out_ += '{';
    bool first = true;
    for (const auto& [key, element] : parameters) {
      if (!first) out_ += ',';
      first = false;
      writeText(key);
      out_ += ':';
      write(key, element);
    }
    out_ += '}';
  }

 private:
  void write(std::string_view key, const ParameterValue& value) {
    std::visit([&](const auto& v) { writeValue(key, v); }, value.value);
  }

  void writeValue(std::string_view, const std::string& text) { writeText(text); }
  void writeValue(std::string_view, std::int64_t number) { out_ += std::to_string(number); }
  void writeValue(std::string_view key, double number) { out_ += realText(key, number); }
  void writeValue(std::string_view, bool flag) { out_ += flag ? "true" : "false"; }
  void writeValue(std::string_view key, const ParameterList& list) {
    out_ += '[';
    bool first = true;
    for (const auto& element : list) {
      if (!first) out_ += ',';
      first = false;
      write(key, element);
    }
    out_ += ']';
  }
  void writeValue(std::string_view, const Parameters& dictionary) { writeObject(dictionary); }

  void writeText(std::string_view text) {
    if (!Foundation::isValidUTF8(text)) {
      throw ParameterEncodingFailure(
          "The parameters could not be written as JSON: a text is not valid UTF-8.");
    }
    serializer_.reset(boost::json::string_view(text.data(), text.size()));
    char buffer[256];
    while (!serializer_.done()) {
      const auto part = serializer_.read(buffer);
      out_.append(part.data(), part.size());
    }
  }

  std::string& out_;
  boost::json::serializer serializer_;
};

}  // namespace

std::string escape(std::string_view text) {
  std::string out;
  appendEscaped(out, text);
  return out;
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
  std::string out;
  JSONWriter(out).writeObject(parameters);
  return out;
}

}  // namespace requests
