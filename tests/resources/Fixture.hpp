#pragma once
// Every test in this program sees the fixture's main bundle, which holds its own resource bundle
// with small tables; the lookup must prefer it over the one next to the binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/Locale.hpp"

inline std::filesystem::path fixtureMainBundle() {
  return std::filesystem::path(QUILLMERE_FIXTURES) / "resources" / "main";
}

class ResourceFixture : public ::testing::Test {
 protected:
  void TearDown() override { Foundation::Locale::setPreferredLanguagesForTesting(std::nullopt); }
  static void prefer(std::vector<std::string> languages) {
    Foundation::Locale::setPreferredLanguagesForTesting(std::move(languages));
  }
};
