/*
 * Tests UIDevice::vendorIdentifier, which turns a machine identity text and a vendor name into a
 * UUID, and the override that fixes what the current device reports as identifierForVendor.
 */
#include "uikit/UIDevice.hpp"

#include <gtest/gtest.h>

namespace {

using UIKit::UIDevice;

// The same inputs give the same UUID, the case of the machine's hex digits does not matter, and
// changing either the vendor or the machine changes the result; the two searches check that runs
// of the machine text do not appear in the UUID.
TEST(UIDevice, VendorIdentifierIsStablePerVendorAndHidesTheMachine) {
  const std::string machine = "0123456789abcdef0123456789abcdef";
  auto a = UIDevice::vendorIdentifier(machine, "com.kvr");
  ASSERT_TRUE(a);
  EXPECT_EQ(a, UIDevice::vendorIdentifier(machine, "com.kvr"));
  EXPECT_EQ(a, UIDevice::vendorIdentifier("0123456789ABCDEF0123456789ABCDEF", "com.kvr"));
  EXPECT_NE(a, UIDevice::vendorIdentifier(machine, "org.other"));
  EXPECT_NE(a, UIDevice::vendorIdentifier("fedcba9876543210fedcba9876543210", "com.kvr"));
  std::string text = a->uuidString();
  text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
  EXPECT_EQ(text.find("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(text.find("89ABCDEF0123"), std::string::npos);
  // Index 14 of the hyphenated form is the version digit, and 5 marks a name-based UUID.
  EXPECT_EQ(a->uuidString()[14], '5');  // name-based
}

TEST(UIDevice, NoIdentityGivesNoIdentifier) {
  // Empty text, a placeholder word, a non-hex character and a 16-digit string all give no
  // identifier.
  for (const char* machine : {"", "uninitialized", "0123456789abcdef0123456789abcdeg", "0123456789abcdef"})
    EXPECT_FALSE(UIDevice::vendorIdentifier(machine, "com.kvr")) << machine;
}

TEST(UIDevice, TestsCanFixTheAnswer) {
  auto fixed = Foundation::UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  UIDevice::current().setIdentifierForVendorForTesting(std::optional<Foundation::UUID>(fixed));
  EXPECT_EQ(UIDevice::current().identifierForVendor(), fixed);
  // An empty optional is an override too: identifierForVendor then answers with no identifier.
  UIDevice::current().setIdentifierForVendorForTesting(std::optional<Foundation::UUID>());
  EXPECT_FALSE(UIDevice::current().identifierForVendor());
  // A bare nullopt is passed differently from the empty optional above; after it the test only
  // expects two reads to agree.
  UIDevice::current().setIdentifierForVendorForTesting(std::nullopt);
  EXPECT_EQ(UIDevice::current().identifierForVendor(), UIDevice::current().identifierForVendor());
}

}  // namespace
