/*
 * Tests how the resource bundle is found: the order of the places searched, the rule that the
 * first openable place wins, the process exit when none opens, and that one bundle object serves
 * the whole process. The fixture main bundle set by the global environment and the copy the build
 * places in the binary directory are the two real bundles involved.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "Fixture.hpp"
#include "iKVRCore/resource_bundle_accessor.hpp"

namespace {

namespace fs = std::filesystem;
using iKVRCore::resourceBundle;
using iKVRCore::detail::locateResourceBundle;
using iKVRCore::detail::resourceBundleCandidates;

const fs::path binDir = fs::path(QUILLMERE_BINARY_DIR) / "bin";

// The main bundle's resource location, the directory beside the binaries, then the main bundle
// again; all three must be present here.
TEST(ResourceBundle, CandidatesAreMainResourcesModuleResourcesThenMain) {
  auto candidates = resourceBundleCandidates();
  ASSERT_EQ(candidates.size(), 3u);
  ASSERT_TRUE(candidates[0] && candidates[1] && candidates[2]);
  EXPECT_EQ(fs::canonical(*candidates[0]), fs::canonical(fixtureMainBundle()));
  EXPECT_EQ(fs::canonical(*candidates[1]), fs::canonical(binDir));
  EXPECT_EQ(fs::canonical(*candidates[2]), fs::canonical(fixtureMainBundle()));
}

TEST(ResourceBundle, FirstOpenableCandidateWins) {
  const fs::path fixtureBundle = fixtureMainBundle() / iKVRCore::resourceBundleName;
  const fs::path builtBundle = binDir / iKVRCore::resourceBundleName;
  // The second case below needs this directory, so its absence fails here with a clear reason
  // instead of as a wrong bundle.
  ASSERT_TRUE(fs::is_directory(builtBundle)) << "the build copies the bundle next to the binaries";
  struct Case {
    std::vector<std::optional<fs::path>> candidates;
    fs::path expected;
  };
  // An absent candidate or a path holding no bundle is skipped; in the last case "nowhere" does
  // not exist and the search falls through to the fixture.
  const std::vector<Case> cases = {
      {{fixtureMainBundle(), binDir, std::nullopt}, fixtureBundle},
      {{std::nullopt, binDir, fixtureMainBundle()}, builtBundle},
      {{binDir / "nowhere", std::nullopt, fixtureMainBundle()}, fixtureBundle},
  };
  for (const auto& c : cases) {
    auto bundle = locateResourceBundle(c.candidates);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(fs::canonical(bundle->bundleURL()), fs::canonical(c.expected));
  }
}

TEST(ResourceBundleDeathTest, NoBundleAnywhereStopsTheProcess) {
  // The threadsafe style re-runs the test binary for the child instead of forking the current
  // process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path empty = fs::path(QUILLMERE_FIXTURES) / "resources";  // holds no bundle itself
  // A directory with no bundle and two absent candidates leave nothing to open, so the process
  // exits with failure and this message.
  EXPECT_EXIT(locateResourceBundle({std::nullopt, empty, std::nullopt}),
              ::testing::ExitedWithCode(EXIT_FAILURE), "unable to find bundle named iKVRCore_iKVRCore");
  EXPECT_EXIT(locateResourceBundle({std::nullopt, std::nullopt, std::nullopt}),
              ::testing::ExitedWithCode(EXIT_FAILURE), "unable to find bundle named iKVRCore_iKVRCore");
}

// Eight threads make the first call at once; every one must get the same pointer.
TEST(ResourceBundle, OneObjectForTheWholeProcess) {
  std::vector<const Foundation::Bundle*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = resourceBundle().get(); });
  for (auto& t : threads) t.join();
  ASSERT_NE(seen[0], nullptr);
  for (const auto* b : seen) EXPECT_EQ(b, seen[0]);
  // The fixture's bundle wins over the built one, since it is the first candidate.
  EXPECT_EQ(resourceBundle()->bundleIdentifier(), "fixture.main.resources");
}

}  // namespace
