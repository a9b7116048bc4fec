/*
 * Finds the module's resource bundle by checking candidate directories in a fixed order, and keeps
 * it for the rest of the process. resourceBundle() runs the search once under std::call_once, and
 * a search that finds nothing prints a fatal message and exits without unwinding.
 */
#include "iKVRCore/resource_bundle_accessor.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "foundation/Console.hpp"

namespace iKVRCore {

namespace {
// Only its address matters: it tells the platform which binary holds this module.
class BundleFinder {
 public:
  static const char anchor;
};
const char BundleFinder::anchor = 0;
}  // namespace

namespace detail {

std::vector<std::optional<std::filesystem::path>> resourceBundleCandidates() {
  auto main = Foundation::Bundle::main();
  // The anchor's address identifies the binary that holds this module, which need not be the main
  // bundle's binary.
  auto module = Foundation::Bundle::forCode(&BundleFinder::anchor);
  return {
      main ? main->resourceURL() : std::nullopt,
      module ? module->resourceURL() : std::nullopt,
      main ? std::optional(main->bundleURL()) : std::nullopt,
  };
}

std::shared_ptr<Foundation::Bundle> locateResourceBundle(
    const std::vector<std::optional<std::filesystem::path>>& candidates) {
  for (const auto& candidate : candidates) {
    if (!candidate) continue;
    if (auto bundle = Foundation::Bundle::open(*candidate / resourceBundleName)) return bundle;
  }
  // Pending standard output is flushed first because std::_Exit runs no stdio flushing or atexit
  // handlers.
  std::fflush(stdout);
  Foundation::printLine(std::cerr, "Fatal error: unable to find bundle named iKVRCore_iKVRCore");
  std::_Exit(EXIT_FAILURE);
}

}  // namespace detail

const std::shared_ptr<Foundation::Bundle>& resourceBundle() {
  static std::once_flag once;
  static std::shared_ptr<Foundation::Bundle> bundle;
  std::call_once(once, [] { bundle = detail::locateResourceBundle(detail::resourceBundleCandidates()); });
  return bundle;
}

}  // namespace iKVRCore
