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
  // A decoded envelope must hash and encode, and its encoding must decode again. Equality of the
  // two is not asked: Boost.JSON 1.81 may round a long number literal one ulp away from the
  // nearest double, so a score can move by an ulp on the way back.
  (void)Foundation::hashValue(result);
  std::string encoded = Foundation::JSONEncoder().encode(result);
  (void)Foundation::JSONDecoder().decode<Quillmere::FilterResult>(encoded);
  return 0;
}
