#pragma once
// The module's resource bundle "iKVRCore_iKVRCore.bundle", located once per process.
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/Bundle.hpp"

namespace iKVRCore {

inline constexpr const char* resourceBundleName = "iKVRCore_iKVRCore.bundle";

// The bundle; the first call runs the lookup, and a process without the bundle stops there.
const std::shared_ptr<Foundation::Bundle>& resourceBundle();

namespace detail {

// The directories to look in, in order: the main bundle's resource directory, the resource
// directory of the binary holding this module, the main bundle itself. None where one is missing.
std::vector<std::optional<std::filesystem::path>> resourceBundleCandidates();

// The first candidate holding an openable bundle; stops the process when there is none.
std::shared_ptr<Foundation::Bundle> locateResourceBundle(
    const std::vector<std::optional<std::filesystem::path>>& candidates);

}  // namespace detail

}  // namespace iKVRCore
