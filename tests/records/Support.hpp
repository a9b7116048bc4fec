#pragma once
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "foundation/Hashing.hpp"
#include "foundation/JSON.hpp"

namespace records_test {

// The decoded value, or none on a DecodingError; any other exception fails the test.
template <class T>
std::optional<T> tryDecode(std::string_view body) {
  try {
    return Foundation::JSONDecoder().decode<T>(body);
  } catch (const Foundation::DecodingError&) {
    return std::nullopt;
  }
}

template <class T>
std::string encode(const T& value) {
  return Foundation::JSONEncoder().encode(value);
}

inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QUILLMERE_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace records_test
