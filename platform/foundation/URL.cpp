#include "foundation/URL.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/pchars.hpp>

namespace Foundation {

std::optional<URL> URL::string(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (!boost::urls::parse_uri_reference(text)) return std::nullopt;
  return URL(std::string(text));
}

namespace {

// RFC 3986 query characters, less "&", which would end the item, and in a name "=", which would
// end the name.
constexpr auto valueChars = boost::urls::pchars + '/' + '?' - '&';
constexpr auto nameChars = valueChars - '=';

void appendEncoded(std::string& out, std::string_view text, bool isName) {
  boost::urls::encode(text, isName ? nameChars : valueChars, {}, boost::urls::string_token::append_to(out));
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
