/*
 * Keeps a process-wide table from class name to factory, guarded by one mutex, so principal
 * classes can be registered, removed, listed and instantiated by name from any thread.
 */
#include "tvservices/PrincipalClass.hpp"

#include <map>
#include <mutex>

namespace TVServices {

namespace {
std::mutex registryMutex;
// A function-local static is built on first use, whatever order other files' static initializers
// run in.
std::map<std::string, PrincipalFactory>& registry() {
  static std::map<std::string, PrincipalFactory> factories;
  return factories;
}
}  // namespace

void registerPrincipalClass(const std::string& name, PrincipalFactory factory) {
  std::lock_guard lock(registryMutex);
  registry().insert_or_assign(name, std::move(factory));
}

void unregisterPrincipalClass(const std::string& name) {
  std::lock_guard lock(registryMutex);
  registry().erase(name);
}

std::shared_ptr<TVTopShelfContentProvider> makePrincipalObject(const std::string& name) {
  PrincipalFactory factory;
  {
    std::lock_guard lock(registryMutex);
    auto it = registry().find(name);
    // A name registered with an empty factory counts as unregistered.
    if (it == registry().end() || !it->second) return nullptr;
    // The copy keeps the factory callable even if the name is replaced or removed before it runs.
    factory = it->second;
  }
  // Outside the lock: a constructor may itself look at the registry.
  return factory();
}

std::vector<std::string> principalClassNames() {
  std::lock_guard lock(registryMutex);
  std::vector<std::string> names;
  for (const auto& entry : registry()) names.push_back(entry.first);
  return names;
}

}  // namespace TVServices
