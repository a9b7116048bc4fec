#pragma once
// A 128-bit universally unique identifier; its text form is upper-case hex in 8-4-4-4-12 groups.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Foundation {

class UUID {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  // A fresh random (version 4) identifier.
  UUID();
  explicit UUID(const Bytes& bytes) : bytes_(bytes) {}
  // init(uuidString:): hex digits of either case in the 8-4-4-4-12 form, else none.
  static std::optional<UUID> fromString(std::string_view text);

  const Bytes& uuid() const { return bytes_; }
  std::string uuidString() const;

  bool operator==(const UUID&) const = default;
  auto operator<=>(const UUID&) const = default;

 private:
  Bytes bytes_{};
};

}  // namespace Foundation
