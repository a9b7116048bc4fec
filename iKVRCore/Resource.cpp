#include "iKVRCore/Resource.hpp"

#include <string>

#include "foundation/Console.hpp"
#include "iKVRCore/resource_bundle_accessor.hpp"

namespace iKVRCore {

namespace {

// NSLocalizedString(key, bundle: resourceBundle, value: "", comment: ""); a result equal to the
// key counts as missing, whatever the table says.
Foundation::String lookup(std::string_view key, std::string_view name) {
  Foundation::String result(resourceBundle()->localizedString(key, ""));
  if (result == Foundation::String(key)) {
    // A key may come from the catalogue (a genre word): quoted, it stays one short line and can send
    // the terminal nothing.
    Foundation::printLine(Foundation::ConsoleLine()
                              .append("WARRNING: Missed localization: \"")
                              .quote(name)
                              .append("\"=\"")
                              .quote(result.view())
                              .append("\";"));
  }
  return result;
}

}  // namespace

Foundation::String localized(Resource::Text key) {
  return lookup(Foundation::rawValue(key), Foundation::caseName(key));
}

Foundation::String localized(const Foundation::String& key) {
  return lookup(key.view(), key.view());
}

}  // namespace iKVRCore
