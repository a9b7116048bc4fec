#pragma once
// Property lists (Info.plist, .strings tables), XML or binary, read with libplist.
#include <cstddef>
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

  // A bundle file is a few KB; anything past this is no file of ours.
  static constexpr std::size_t maxFileSize = 4 * 1024 * 1024;
  // Arrays and dictionaries inside one another, as deep as the JSON decoder goes.
  static constexpr std::size_t maxDepth = 512;
  // Values in the whole list, keys included; binary lists may share one value many times over,
  // and each use counts.
  static constexpr std::size_t maxValues = 1 << 18;

  // What the file is read as. A strings table gives texts to show, so each text and key in it must
  // be Unicode: an XML file whose bytes are not UTF-8 or that names a surrogate by a character
  // reference, a binary list's ASCII text of other bytes or its UTF-16 text with an unpaired
  // surrogate (which libplist drops without a word) make the whole table none, with one console
  // line "unreadable strings table FILE: REASON".
  enum class Kind { any, stringsTable };

  // Why read() gave none, for a caller that says so in its own words: the file is missing, cannot be
  // read (`error` says why; a directory is EISDIR), is no regular file (a FIFO or a device, never
  // opened), or holds no property list of ours.
  enum class Fault { none, missing, unreadable, notARegularFile, notAPropertyList };
  struct ReadFailure {
    Fault fault = Fault::none;
    int error = 0;  // for an unreadable file
  };

  // The top level of a regular file of at most maxFileSize bytes; none when the file cannot be
  // read or is no property list (with one line on standard error naming the file and the reason),
  // and `failure`, where given, says which. A missing file is simply none.
  static std::optional<PropertyList> read(const std::filesystem::path& file, Kind kind = Kind::any,
                                          ReadFailure* failure = nullptr);
  // XML or binary property list text; none when it does not parse, nests deeper than maxDepth,
  // holds more than maxValues values or a text or key holding a NUL character.
  static std::optional<PropertyList> parse(std::string_view data);
};

}  // namespace Foundation
