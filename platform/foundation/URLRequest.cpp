/*
 * Keeps a request's header fields in a map ordered without regard to ASCII case, so lookup,
 * replacement and append find a field whatever case it was set in.
 */
#include "foundation/URLRequest.hpp"

#include <algorithm>

namespace Foundation {

bool HeaderNameLess::operator()(std::string_view a, std::string_view b) const {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) {
    // As bytes: a non-ASCII one sorts after every ASCII one.
    return lower(static_cast<unsigned char>(x)) < lower(static_cast<unsigned char>(y));
  });
}

std::optional<std::string> URLRequest::value(std::string_view field) const {
  auto it = headers_.find(field);
  if (it == headers_.end()) return std::nullopt;
  return it->second;
}

void URLRequest::setValue(std::optional<std::string> value, std::string_view field) {
  auto it = headers_.find(field);
  if (!value) {
    if (it != headers_.end()) headers_.erase(it);
    return;
  }
  if (it != headers_.end()) {
    it->second = std::move(*value);
  } else {
    // A new field keeps the case it was given; an existing one keeps its first spelling, since
    // only its value changes.
    headers_.emplace(std::string(field), std::move(*value));
  }
}

void URLRequest::addValue(const std::string& value, std::string_view field) {
  auto it = headers_.find(field);
  if (it == headers_.end()) {
    headers_.emplace(std::string(field), value);
  } else {
    // Repeated values join as an HTTP list: "gzip" then "br" gives "gzip, br".
    it->second += ", " + value;
  }
}

}  // namespace Foundation
