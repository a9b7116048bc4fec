// Any body must decode into a FilterResult or fail with a DecodingError; anything else
// (a crash, another exception, a sanitizer report) is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Quillmere/records/FilterResult.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  try {
    Quillmere::FilterResult result = Foundation::JSONDecoder().decode<Quillmere::FilterResult>(body);
    // A decoded envelope must survive the other operations too.
    std::string encoded = Foundation::JSONEncoder().encode(result);
    Quillmere::FilterResult again = Foundation::JSONDecoder().decode<Quillmere::FilterResult>(encoded);
    if (!(again == result) || Foundation::hashValue(again) != Foundation::hashValue(result)) __builtin_trap();
  } catch (const Foundation::DecodingError&) {
  }
  return 0;
}
