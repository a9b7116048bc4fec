#pragma once
// The classes an extension bundle may name as NSExtensionPrincipalClass, by name.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tvservices/TVServices.hpp"

namespace TVServices {

using PrincipalFactory = std::function<std::shared_ptr<TVTopShelfContentProvider>()>;

// Replaces an earlier factory of the same name.
void registerPrincipalClass(const std::string& name, PrincipalFactory factory);
void unregisterPrincipalClass(const std::string& name);
// A new principal object; null when the name is not registered or the factory gives none.
std::shared_ptr<TVTopShelfContentProvider> makePrincipalObject(const std::string& name);
std::vector<std::string> principalClassNames();

}  // namespace TVServices
