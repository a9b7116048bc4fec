/*
 * Opens a directory as a bundle, reads its Info.plist once as it is built (keeping either the
 * dictionary or the reason it has none) and answers information and localised-string lookups from
 * it. Copies share one Tables object, guarded by its own mutex, which caches the `.lproj` names,
 * the language matched for the last preferred-language list, and every strings table read. The
 * main bundle lives in a function-local slot guarded by mainMutex. localizedString first settles a
 * language, then loads or reuses that language's table.
 */
#include "foundation/Bundle.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <system_error>

#include "foundation/Console.hpp"
#include "foundation/Locale.hpp"

namespace Foundation {

namespace {
std::mutex mainMutex;
std::shared_ptr<Bundle>& mainSlot() {
  static std::shared_ptr<Bundle> bundle;
  return bundle;
}
}  // namespace

// Read-once state shared by copies of a bundle; the directory's contents do not change under us.
struct Bundle::Tables {
  std::mutex mutex;
  std::optional<std::vector<std::string>> localizations;
  std::map<std::pair<std::string, std::string>, PropertyList::Dictionary> tables;
  // The localisation matched for the preferred languages Locale last handed out (none: no match).
  std::shared_ptr<const std::vector<std::string>> matchedFor;
  std::optional<std::string> matched;
};

// A property list that is not a dictionary is reported here on standard error. A failed read is
// only translated into the bundle's own fault.
Bundle::Bundle(std::filesystem::path url) : url_(std::move(url)), tables_(std::make_shared<Tables>()) {
  auto file = url_ / "Info.plist";
  PropertyList::ReadFailure failure;
  auto info = PropertyList::read(file, PropertyList::Kind::any, &failure);
  if (info) {
    if (const auto* dict = info->dictionary()) {
      info_ = *dict;
    } else {
      infoFault_ = InfoPlistFault::notADictionary;
      printLine(std::cerr, ConsoleLine().append("Info.plist is not a dictionary: ").quote(file.string()));
    }
    return;
  }
  // The read has said why on standard error; the bundle keeps it for its caller's own words.
  using Fault = PropertyList::Fault;
  // A null result with Fault::none also counts as notADictionary. Only an unreadable file keeps
  // its errno.
  switch (failure.fault) {
    case Fault::missing:
      infoFault_ = InfoPlistFault::missing;
      break;
    case Fault::unreadable:
      infoFault_ = InfoPlistFault::unreadable;
      infoError_ = failure.error;
      break;
    case Fault::notARegularFile:
      infoFault_ = InfoPlistFault::notARegularFile;
      break;
    case Fault::none:
    case Fault::notAPropertyList:
      infoFault_ = InfoPlistFault::notADictionary;
      break;
  }
}

std::shared_ptr<Bundle> Bundle::forCode(const void* address) {
  Dl_info info{};
  // A null address, a failed dladdr or a nameless object gives no bundle.
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return nullptr;
  std::error_code ec;
  // dladdr names the main executable by the path it was started with; resolve it.
  std::filesystem::path binary = info.dli_fname;
  // A relative or empty name is replaced by /proc/self/exe's target only when it is empty or ends
  // in the same file name. Any other relative name is left for weakly_canonical to resolve against
  // the working directory.
  if (binary.is_relative() || binary.empty()) {
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && (binary.empty() || binary.filename() == self.filename())) binary = self;
  }
  // If resolving fails, the unresolved path is kept. The bundle is always the binary's parent
  // directory.
  auto resolved = std::filesystem::weakly_canonical(binary, ec);
  if (!ec) binary = resolved;
  return open(binary.parent_path());
}

std::shared_ptr<Bundle> Bundle::open(const std::filesystem::path& directory) {
  std::error_code ec;
  if (!std::filesystem::is_directory(directory, ec)) return nullptr;
  auto absolute = std::filesystem::absolute(directory, ec);
  // The constructor is private, so the pointer is built with new rather than make_shared. If
  // absolute() fails, the path is kept as given.
  return std::shared_ptr<Bundle>(new Bundle(ec ? directory : absolute.lexically_normal()));
}

std::shared_ptr<Bundle> Bundle::main() {
  std::lock_guard lock(mainMutex);
  return mainSlot();
}

void Bundle::setMain(std::shared_ptr<Bundle> bundle) {
  std::lock_guard lock(mainMutex);
  mainSlot() = std::move(bundle);
}

const PropertyList* Bundle::infoValue(std::string_view key) const {
  // Gives null both when there is no dictionary and when the key is absent.
  if (!info_) return nullptr;
  auto it = info_->find(key);
  return it == info_->end() ? nullptr : &it->second;
}

std::optional<std::string> Bundle::infoString(std::string_view key) const {
  const PropertyList* v = infoValue(key);
  // A value that is not a text is treated like a missing one.
  if (v == nullptr || v->text() == nullptr) return std::nullopt;
  return *v->text();
}

void Bundle::setInfoValue(const std::string& key, PropertyList value) {
  // An empty dictionary is created first, so a bundle without an Info.plist can still take values.
  // Its infoPlistFault is left unchanged.
  if (!info_) info_.emplace();
  info_->insert_or_assign(key, std::move(value));
}

void Bundle::removeInfoValue(const std::string& key) {
  if (info_) info_->erase(key);
}

namespace {

std::string lowered(std::string_view s) {
  std::string out(s);
  // Makes tags comparable, for example "pt_BR" becomes "pt-br".
  for (char& c : out) c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view languageOf(std::string_view loweredTag) {
  // For example, "pt-br" gives "pt"; a tag with no hyphen is returned whole.
  return loweredTag.substr(0, loweredTag.find('-'));
}

// The first of `available` that a preferred tag names: the tag itself, then its language, then a
// localisation of that language; each tag is lowered once, whatever its length.
std::optional<std::string> matchingLocalization(const std::vector<std::string>& available,
                                                const std::vector<std::string>& preferred) {
  struct Candidate {
    const std::string* name;
    std::string lowered;
  };
  std::vector<Candidate> candidates;
  for (const auto& l : available)
    if (l != "Base") candidates.push_back({&l, lowered(l)});
  if (candidates.empty()) return std::nullopt;
  // Each preferred tag runs all three passes before the next tag is tried. With available
  // {"Base","en","pt-PT"} and preferred {"pt-BR","en"}: the exact pass and the "pt" pass fail,
  // then the third pass matches "pt-pt", so "pt-PT" wins over "en".
  for (const auto& tag : preferred) {
    const std::string wanted = lowered(tag);
    const std::string_view language = languageOf(wanted);
    for (const auto& c : candidates)
      if (c.lowered == wanted) return *c.name;
    for (const auto& c : candidates)
      if (c.lowered == language) return *c.name;
    for (const auto& c : candidates)
      if (languageOf(c.lowered) == language) return *c.name;
  }
  return std::nullopt;
}

std::string developmentRegion(const Bundle& bundle) {
  auto region = bundle.infoString("CFBundleDevelopmentRegion");
  // A missing, non-text or empty region falls back to "en".
  return region && !region->empty() ? *region : "en";
}

}  // namespace

std::vector<std::string> Bundle::localizations() const {
  std::lock_guard lock(tables_->mutex);
  // The directory is scanned once per Tables. A listing error ends the scan with what was found so
  // far, and even an empty result is cached.
  if (!tables_->localizations) {
    std::vector<std::string> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(url_, ec), end; !ec && it != end; it.increment(ec)) {
      const auto& path = it->path();
      std::error_code typeError;
      if (path.extension() == ".lproj" && it->is_directory(typeError)) found.push_back(path.stem().string());
    }
    // Sorting makes ties in matchingLocalization go to the alphabetically first name.
    std::sort(found.begin(), found.end());
    tables_->localizations = std::move(found);
  }
  return *tables_->localizations;
}

std::string Bundle::preferredLocalization(const std::vector<std::string>& preferred) const {
  auto matched = matchingLocalization(localizations(), preferred);
  return matched ? *matched : developmentRegion(*this);
}

std::string Bundle::localizedString(std::string_view key, std::string_view value,
                                    std::optional<std::string_view> table) const {
  // An absent or empty table name means "Localizable".
  std::string tableName(table && !table->empty() ? *table : "Localizable");
  // The preferred languages are worked out once per run; so is their match, while the list stays.
  auto preferred = Locale::sharedPreferredLanguages();
  std::optional<std::string> matched;
  bool known = false;
  {
    std::lock_guard lock(tables_->mutex);
    // The cache is keyed by pointer identity, so a newly handed-out list is matched again even if
    // its contents are equal.
    if (tables_->matchedFor == preferred) {
      matched = tables_->matched;
      known = true;
    }
  }
  if (!known) {
    // Matching runs outside the lock because localizations() takes the same non-recursive mutex.
    matched = matchingLocalization(localizations(), *preferred);
    std::lock_guard lock(tables_->mutex);
    tables_->matchedFor = preferred;
    tables_->matched = matched;
  }
  // With no match, the development region is used even if it has no `.lproj`. Its table then
  // simply reads as empty.
  std::string language = matched ? std::move(*matched) : developmentRegion(*this);

  std::lock_guard lock(tables_->mutex);
  auto slot = tables_->tables.find({language, tableName});
  if (slot == tables_->tables.end()) {
    PropertyList::Dictionary entries;
    auto file = url_ / (language + ".lproj") / (tableName + ".strings");
    // A missing or unreadable file leaves the entries empty. The empty table is still cached, so
    // the file is not tried again.
    if (auto list = PropertyList::read(file, PropertyList::Kind::stringsTable)) {
      if (auto* dict = std::get_if<PropertyList::Dictionary>(&list->value)) {
        entries = std::move(*dict);
      } else {
        printLine(std::cerr,
                  ConsoleLine().append("strings table is not a dictionary: ").quote(file.string()));
      }
    }
    slot = tables_->tables.emplace(std::pair{language, tableName}, std::move(entries)).first;
  }
  if (auto it = slot->second.find(key); it != slot->second.end()) {
    if (const auto* text = it->second.text()) return *text;
  }
  // A missing key or a non-text entry returns value, or key when value is empty.
  return std::string(value.empty() ? key : value);
}

std::string infoSetting(std::string_view key, std::string_view fallback) {
  // With no main bundle set, or a missing or non-text key, the result is fallback.
  if (auto bundle = Bundle::main()) {
    if (auto text = bundle->infoString(key)) return *text;
  }
  return std::string(fallback);
}

}  // namespace Foundation
