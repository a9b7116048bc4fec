#pragma once
// The lz-string compressor in its URI-component form, which packs a long filter value list into
// one short "query" parameter.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace Quillmere {

// The character whose scalar value is `value`, as UTF-8; U+FFFD where there is none (negative,
// a surrogate, or above U+10FFFF).
std::string defaultCharFromInt(std::int64_t value);

class LZString {
 public:
  std::string keyStrBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  std::string keyStrUriSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-$";
  std::function<std::string(std::int64_t)> getCharFromInt = defaultCharFromInt;
  std::map<std::string, std::map<std::string, std::int64_t>> baseReserveDict;

  // The input is read as UTF-16 code units; bytes that are not valid UTF-8 count as U+FFFD, one per
  // maximal invalid sequence. The empty text gives the empty text. Throws Foundation::Error when
  // keyStrUriSafe does not begin with 64 ASCII characters, whatever the text.
  std::string compressToEncodedURIComponent(std::string_view utf8) const;
};

}  // namespace Quillmere
