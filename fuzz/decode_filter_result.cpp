// Any body must decode into a FilterResult or fail with a DecodingError; anything else
// (a crash, another exception, a sanitizer report) is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Quillmere/records/FilterResult.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  Quillmere::FilterResult result;
  try {
    result = Foundation::JSONDecoder().decode<Quillmere::FilterResult>(body);
  } catch (const Foundation::DecodingError&) {
    return 0;
  }
  // A decoded envelope must encode, and its encoding must decode to an equal envelope that
  // hashes alike.
  std::string encoded = Foundation::JSONEncoder().encode(result);
  auto again = Foundation::JSONDecoder().decode<Quillmere::FilterResult>(encoded);
  if (!(again == result) || Foundation::hashValue(again) != Foundation::hashValue(result)) __builtin_trap();
  return 0;
}
