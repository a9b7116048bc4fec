#include "foundation/URL.hpp"

#include <boost/url/parse.hpp>

namespace Foundation {

std::optional<URL> URL::string(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (!boost::urls::parse_uri_reference(text)) return std::nullopt;
  return URL(std::string(text));
}

namespace {

// RFC 3986 query characters: unreserved, sub-delims, ":", "@", "/", "?".
bool allowedInQuery(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
    case '/':
    case '?':
      return true;
    default:
      return false;
  }
}

void appendEncoded(std::string& out, std::string_view text, bool isName) {
  // "&" would end the item, "=" would end a name.
  appendPercentEncoded(out, text, [isName](unsigned char c) {
    return allowedInQuery(c) && c != '&' && !(isName && c == '=');
  });
}

}  // namespace

std::optional<std::string> URLComponents::string() const {
  std::string out;
  if (!queryItems) return out;
  out += '?';
  bool first = true;
  for (const auto& item : *queryItems) {
    if (!first) out += '&';
    first = false;
    appendEncoded(out, item.name, true);
    if (item.value) {
      out += '=';
      appendEncoded(out, *item.value, false);
    }
  }
  return out;
}

std::optional<URL> URLComponents::url() const {
  auto text = string();
  if (!text) return std::nullopt;
  // Without any part the text is empty, which makes no URL.
  return URL::string(*text);
}

}  // namespace Foundation
