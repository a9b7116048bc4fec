#pragma once
// Reads a deep link back the way the receiving application would: Boost.URL parses it and
// decodes its query.
#include <boost/url/encoding_opts.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace provider_test {

struct ParsedLink {
  std::string scheme, host, path;
  std::vector<std::pair<std::string, std::string>> params;  // decoded, in link order

  std::size_t count(std::string_view name) const {
    std::size_t n = 0;
    for (const auto& [k, v] : params) n += k == name;
    return n;
  }
  std::optional<std::string> value(std::string_view name) const {
    for (const auto& [k, v] : params)
      if (k == name) return v;
    return std::nullopt;
  }
  // Every name but the fixed pieces of the link, with its value.
  std::map<std::string, std::string> services() const {
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : params)
      if (k != "type" && k != "movieID" && k != "startPlaying") out[k] = v;
    return out;
  }
};

inline std::optional<ParsedLink> parseLink(std::string_view text) {
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return std::nullopt;
  boost::urls::url_view url = *parsed;
  ParsedLink link{url.scheme(), url.host(), url.path(), {}};
  // Percent-escapes decoded, "+" kept: the platform's URL components read a query so.
  for (auto param : url.params(boost::urls::encoding_opts(false, false, false))) {
    link.params.emplace_back(param.key, param.has_value ? param.value : "");
  }
  return link;
}

}  // namespace provider_test
