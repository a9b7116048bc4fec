#pragma once
// A bundle is a directory: its Info.plist and its resources sit directly in it (flat bundles).
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/PropertyList.hpp"

namespace Foundation {

class Bundle {
 public:
  // Opens only an existing directory.
  static std::shared_ptr<Bundle> open(const std::filesystem::path& directory);

  // Bundle(for:): the directory of the binary (executable or shared object) holding `address`.
  static std::shared_ptr<Bundle> forCode(const void* address);

  // The extension bundle the host was given; none until set.
  static std::shared_ptr<Bundle> main();
  static void setMain(std::shared_ptr<Bundle> bundle);

  const std::filesystem::path& bundleURL() const { return url_; }
  std::optional<std::filesystem::path> resourceURL() const { return url_; }
  const std::optional<PropertyList::Dictionary>& infoDictionary() const { return info_; }
  // What kept the Info.plist from giving the information dictionary as the bundle was opened: there
  // is none, it cannot be read (infoPlistError() says why), it is a FIFO or a device (never opened),
  // or it was read and holds no property list dictionary.
  enum class InfoPlistFault { none, missing, unreadable, notARegularFile, notADictionary };
  InfoPlistFault infoPlistFault() const { return infoFault_; }
  // The errno of an unreadable Info.plist, else 0.
  int infoPlistError() const { return infoError_; }
  std::optional<std::string> bundleIdentifier() const { return infoString("CFBundleIdentifier"); }

  const PropertyList* infoValue(std::string_view key) const;
  // The value under `key` when it is a text.
  std::optional<std::string> infoString(std::string_view key) const;
  // Replaces one key for this process (the host's --info, tests); creates the dictionary.
  void setInfoValue(const std::string& key, PropertyList value);
  void removeInfoValue(const std::string& key);

  // The languages this bundle carries: the names of its `<lang>.lproj` directories.
  std::vector<std::string> localizations() const;
  // The localisation chosen for `preferred` (language tags, best first), else the development
  // region ("en" unless the Info.plist names another).
  std::string preferredLocalization(const std::vector<std::string>& preferred) const;

  // The entry for `key` in `<lang>.lproj/<table or "Localizable">.strings` of the language chosen
  // for Locale::preferredLanguages(); when there is none, `value`, or the key itself when `value`
  // is empty. A table is read once per bundle, table and language.
  std::string localizedString(std::string_view key, std::string_view value,
                              std::optional<std::string_view> table = std::nullopt) const;

 private:
  explicit Bundle(std::filesystem::path url);

  std::filesystem::path url_;
  std::optional<PropertyList::Dictionary> info_;
  InfoPlistFault infoFault_ = InfoPlistFault::none;
  int infoError_ = 0;

  struct Tables;
  std::shared_ptr<Tables> tables_;
};

// A text setting of the main bundle's information dictionary, else the built-in default.
std::string infoSetting(std::string_view key, std::string_view fallback);

}  // namespace Foundation
