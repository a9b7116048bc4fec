#pragma once
// URL(string:) as an RFC 3986 URI reference, and URLComponents with query items.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Foundation {

class URL {
 public:
  // None for a text that is no URI reference (and for the empty text, as the platform does).
  static std::optional<URL> string(std::string_view text);

  // The text the URL was made from.
  const std::string& absoluteString() const { return text_; }

  bool operator==(const URL&) const = default;

 private:
  explicit URL(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

struct URLQueryItem {
  std::string name;
  std::optional<std::string> value;

  bool operator==(const URLQueryItem&) const = default;
};

// Only the query part is modelled; that is all the system builds with it.
struct URLComponents {
  // Absent: no query at all. Present and empty: a bare "?".
  std::optional<std::vector<URLQueryItem>> queryItems;

  // "?name=value&name2" with names and values percent-encoded: every character not allowed in a
  // URL query, and "&" (and "=" in a name), so each item travels whole. "+" stays as it is.
  std::optional<std::string> string() const;
  std::optional<URL> url() const;
};

}  // namespace Foundation
