/*
 * Derives a per-vendor device identifier from the machine's identity. machineIdentity reads the
 * first line of a machine-id file, and vendorOfMainBundle trims the main bundle identifier to its
 * vendor part. vendorIdentifier then hashes both into a name-based UUID. UIDevice::current is the
 * one shared instance, and a test may fix the answer under its mutex; identifierForVendor returns
 * that fixed answer instead of deriving one.
 */
#include "uikit/UIDevice.hpp"

#include <algorithm>
#include <boost/uuid/name_generator_sha1.hpp>
#include <boost/uuid/uuid.hpp>
#include <cctype>
#include <fstream>
#include <string>

#include "foundation/Bundle.hpp"

namespace UIKit {

namespace {

// This platform's namespace for vendor identifiers; never changes, or every identifier would.
constexpr boost::uuids::uuid vendorNamespace{
    {0x6b, 0x1f, 0x3c, 0x52, 0x9a, 0x0e, 0x4d, 0x27, 0xb8, 0x41, 0x5e, 0xd2, 0x07, 0x93, 0xa6, 0xcf}};

// A machine identifier is 32 hexadecimal digits; more than that is read of no file.
constexpr std::size_t machineIDReadLimit = 64;

// Tries the two locations in turn, moving on when a file is missing or empty. At most 64 bytes are
// read and the text is cut at the first line feed, so 32 digits plus a newline give just the
// digits. No readable file gives the empty text.
std::string machineIdentity() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream file(path);
    if (!file) continue;
    std::string line(machineIDReadLimit, '\0');
    file.read(line.data(), static_cast<std::streamsize>(line.size()));
    line.resize(static_cast<std::size_t>(file.gcount()));
    if (line.empty()) continue;
    return line.substr(0, line.find('\n'));
  }
  return {};
}

// Drops the last dot-separated part, so "a.b.c" gives "a.b". An identifier without a dot is used
// whole, and no main bundle or identifier gives the empty text.
std::string vendorOfMainBundle() {
  auto bundle = Foundation::Bundle::main();
  std::string id = bundle ? bundle->bundleIdentifier().value_or("") : "";
  auto dot = id.rfind('.');
  return dot == std::string::npos ? id : id.substr(0, dot);
}

}  // namespace

UIDevice& UIDevice::current() {
  static UIDevice device;
  return device;
}

std::optional<Foundation::UUID> UIDevice::vendorIdentifier(std::string_view machineID,
                                                           std::string_view vendor) {
  // Rejects anything but exactly 32 hex digits, which includes the empty text machineIdentity
  // gives when no file was found.
  if (machineID.size() != 32 ||
      !std::all_of(machineID.begin(), machineID.end(), [](unsigned char c) { return std::isxdigit(c) != 0; }))
    return std::nullopt;
  // Machine-id files are lower case; accept either and hash one form.
  std::string machine(machineID);
  std::transform(machine.begin(), machine.end(), machine.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  std::string name = std::string(vendor) + "\n" + machine;
  boost::uuids::name_generator_sha1 generate(vendorNamespace);
  boost::uuids::uuid id = generate(name.data(), name.size());
  Foundation::UUID::Bytes bytes{};
  std::copy(id.begin(), id.end(), bytes.begin());
  return Foundation::UUID(bytes);
}

std::optional<Foundation::UUID> UIDevice::identifierForVendor() const {
  {
    std::lock_guard lock(mutex_);
    // A fixed answer may itself be none; it is returned as it stands without looking at the
    // machine.
    if (fixed_) return *fixed_;
  }
  // Derived anew on every call and outside the lock: nothing is cached, so the files are read each
  // time.
  return vendorIdentifier(machineIdentity(), vendorOfMainBundle());
}

void UIDevice::setIdentifierForVendorForTesting(std::optional<std::optional<Foundation::UUID>> identifier) {
  std::lock_guard lock(mutex_);
  // std::nullopt clears the override, while an engaged but empty inner optional fixes the answer
  // to none.
  fixed_ = std::move(identifier);
}

}  // namespace UIKit
