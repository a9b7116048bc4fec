#pragma once
// A URL request: address, method, header fields, body and cache policy.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace Foundation {

// Header names compare without regard to ASCII case, as HTTP requires.
struct HeaderNameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};
using HTTPHeaderFields = std::map<std::string, std::string, HeaderNameLess>;

// A CR or LF would end a header line early and let the rest pass for lines of its own; a NUL would
// cut it short.
inline bool breaksHeaderLine(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A header name must be an HTTP token (RFC 9110): a space or a colon in it would make the line say
// something else than its name.
inline bool isHeaderToken(std::string_view text) {
  auto tokenCharacter = [](char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  };
  return !text.empty() && std::all_of(text.begin(), text.end(), tokenCharacter);
}

struct URLRequest {
  enum class CachePolicy {
    useProtocolCachePolicy = 0,
    reloadIgnoringLocalCacheData = 1,
    returnCacheDataElseLoad = 2,
    returnCacheDataDontLoad = 3,
    reloadIgnoringLocalAndRemoteCacheData = 4,
    reloadRevalidatingCacheData = 5,
  };

  URLRequest() = default;
  explicit URLRequest(std::string address) : url(std::move(address)) {}

  // The absolute address text, already percent-encoded.
  std::string url;
  std::string httpMethod = "GET";
  std::optional<std::string> httpBody;
  CachePolicy cachePolicy = CachePolicy::useProtocolCachePolicy;
  // Seconds without any data before the request fails.
  double timeoutInterval = 60;

  const HTTPHeaderFields& allHTTPHeaderFields() const { return headers_; }
  std::optional<std::string> value(std::string_view field) const;
  // Replaces the field; none removes it.
  void setValue(std::optional<std::string> value, std::string_view field);
  // Appends to an existing value with ", ", else sets it.
  void addValue(const std::string& value, std::string_view field);

  bool operator==(const URLRequest&) const = default;

 private:
  HTTPHeaderFields headers_;
};

}  // namespace Foundation
