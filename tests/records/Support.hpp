#pragma once
#include <gtest/gtest.h>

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

// Each case's body decodes to its `expected` record, or fails to decode where none is expected.
template <class Cases>
void expectDecodings(const Cases& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto decoded = tryDecode<typename decltype(c.expected)::value_type>(c.body);
    ASSERT_EQ(decoded.has_value(), c.expected.has_value());
    if (decoded) {
      EXPECT_EQ(*decoded, *c.expected);
    }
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
