/*
 * Gives each networking test a main bundle in its own temporary directory holding a version and an
 * access token, and a fixed device vendor identifier; TearDown clears both process-wide settings
 * and removes the directory. Tests call pointAt with a server's base before requesting, and read
 * canned responses with fixture.
 */
#pragma once
// A main bundle in a temporary directory whose settings point the catalogue at a loopback server,
// and a fixed vendor identifier.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/Bundle.hpp"
#include "foundation/UUID.hpp"
#include "uikit/UIDevice.hpp"

namespace networking_fixture {

inline const char* vendorText = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
inline const char* token = "tok-S3CRET-42";

class CatalogueBundle : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel test processes and successive tests from sharing
    // a directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("quillmere-net-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    bundle = Foundation::Bundle::open(dir_);
    bundle->setInfoValue("CFBundleShortVersionString", "2.5");
    bundle->setInfoValue("CFBundleKVR", token);
    Foundation::Bundle::setMain(bundle);
    UIKit::UIDevice::current().setIdentifierForVendorForTesting(
        std::optional<Foundation::UUID>(Foundation::UUID::fromString(vendorText)));
  }
  void TearDown() override {
    Foundation::Bundle::setMain(nullptr);
    UIKit::UIDevice::current().setIdentifierForVendorForTesting(std::nullopt);
    std::filesystem::remove_all(dir_);
  }
  // The catalogue base is stored with "/api" appended to the given base.
  void pointAt(const std::string& base) { bundle->setInfoValue("KVRCatalogueBaseURL", base + "/api"); }

  std::shared_ptr<Foundation::Bundle> bundle;

 private:
  std::filesystem::path dir_;
};

inline std::string fixture(const std::string& name) {
  // Opened in binary so canned bytes arrive unaltered.
  std::ifstream in(std::string(QUILLMERE_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace networking_fixture
