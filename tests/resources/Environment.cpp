/*
 * Before any test runs, a global environment opens the fixture directory as the process's main
 * bundle.
 */
#include <gtest/gtest.h>

#include "Fixture.hpp"
#include "foundation/Bundle.hpp"

namespace {
class MainBundle : public ::testing::Environment {
 public:
  void SetUp() override { Foundation::Bundle::setMain(Foundation::Bundle::open(fixtureMainBundle())); }
};
const auto* const registered = ::testing::AddGlobalTestEnvironment(new MainBundle);
}  // namespace
