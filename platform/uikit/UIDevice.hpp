#pragma once
// The device, as far as the system asks about it: its identifier for the vendor.
#include <mutex>
#include <optional>
#include <string_view>

#include "foundation/UUID.hpp"

namespace UIKit {

class UIDevice {
 public:
  static UIDevice& current();

  // Stable for this machine and vendor (the main bundle identifier without its last part), and
  // derived one way from the machine's identity, so it tells nothing about the machine itself.
  // None when the machine has no identity.
  std::optional<Foundation::UUID> identifierForVendor() const;

  // Tests fix the answer (an identifier, or none); std::nullopt goes back to the machine's.
  void setIdentifierForVendorForTesting(std::optional<std::optional<Foundation::UUID>> identifier);

  // The derivation: a name-based (SHA-1) UUID of the vendor and the machine identity under this
  // platform's own namespace. None unless `machineID` is 32 hex digits.
  static std::optional<Foundation::UUID> vendorIdentifier(std::string_view machineID,
                                                          std::string_view vendor);

 private:
  UIDevice() = default;
  mutable std::mutex mutex_;
  std::optional<std::optional<Foundation::UUID>> fixed_;
};

}  // namespace UIKit
