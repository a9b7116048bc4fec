#pragma once
// Property lists (Info.plist, .strings tables), XML or binary, read with libplist.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Foundation {

struct PropertyList {
  using Array = std::vector<PropertyList>;
  // Transparent, so keys can be looked up by std::string_view without a copy.
  using Dictionary = std::map<std::string, PropertyList, std::less<>>;

  std::variant<std::string, std::int64_t, double, bool, Array, Dictionary> value;

  PropertyList() = default;
  PropertyList(std::string text) : value(std::move(text)) {}
  PropertyList(const char* text) : value(std::string(text)) {}
  PropertyList(std::int64_t n) : value(n) {}
  PropertyList(double d) : value(d) {}
  PropertyList(bool b) : value(b) {}
  PropertyList(Array a) : value(std::move(a)) {}
  PropertyList(Dictionary d) : value(std::move(d)) {}

  const std::string* text() const { return std::get_if<std::string>(&value); }
  const Dictionary* dictionary() const { return std::get_if<Dictionary>(&value); }
  const Array* array() const { return std::get_if<Array>(&value); }

  // The file's top level; none when the file cannot be read or is no property list
  // (with one line on standard error naming the file).
  static std::optional<PropertyList> read(const std::filesystem::path& file);
  // XML or binary property list text; none when it does not parse.
  static std::optional<PropertyList> parse(std::string_view data);
};

}  // namespace Foundation
