/*
 * Makes random version 4 identifiers and turns identifiers to and from their 36-character text,
 * whose dashes fall after the 4th, 6th, 8th and 10th bytes.
 */
#include "foundation/UUID.hpp"

#include <random>

namespace Foundation {

UUID::UUID() {
  std::random_device device;
  for (std::size_t i = 0; i < bytes_.size(); i += 4) {
    std::uint32_t word = device();
    // Each 32-bit draw fills four bytes, lowest byte first.
    for (std::size_t k = 0; k < 4; ++k) bytes_[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
  }
  // Sets the version nibble to 4 and the top two variant bits to 10, as RFC 4122 requires.
  bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40);
  bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80);
}

std::optional<UUID> UUID::fromString(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  Bytes bytes{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    // Positions 8, 13, 18 and 23 must be dashes; the length of 36 keeps text[i + 1] in range and
    // yields exactly 16 bytes.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    auto nibble = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    int hi = nibble(text[i]);
    int lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[n++] = static_cast<std::uint8_t>(hi << 4 | lo);
    i += 2;
  }
  return UUID(bytes);
}

std::string UUID::uuidString() const {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(digits[bytes_[i] >> 4]);
    out.push_back(digits[bytes_[i] & 0x0F]);
  }
  return out;
}

}  // namespace Foundation
