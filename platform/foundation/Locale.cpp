/*
 * Reads the user's language list and locale from the process environment and caches each result
 * until refreshFromEnvironment clears it. Test overrides are checked before the cache. The
 * language list and the locale both parse POSIX names such as "cs_CZ.UTF-8" through splitPosix.
 * One mutex guards every cached value and override.
 */
#include "foundation/Locale.hpp"

#include <unicode/uloc.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <unordered_set>

namespace Foundation {

namespace {

std::mutex settingsMutex;
std::shared_ptr<const std::vector<std::string>> languagesOverride;
std::optional<std::string> currentOverride;
// What the environment said when first asked; reset by refreshFromEnvironment.
std::shared_ptr<const std::vector<std::string>> environmentLanguages;
std::optional<Locale> environmentLocale;

// An empty variable counts as unset, so LANG="" lets the search move on to the next name.
std::optional<std::string_view> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string_view(value);
}

bool isAlnumText(std::string_view s) {
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return !s.empty();
}

// "cs_CZ.UTF-8@euro" -> {"cs", "CZ"}; none when the language part is no 2-8 letter code.
std::optional<std::pair<std::string, std::string>> splitPosix(std::string_view name) {
  // Example: "cs_CZ.UTF-8@euro" is cut to "cs_CZ", which gives language "cs" and rest "CZ";
  // "sr_Latn_RS" gives rest "Latn_RS" and region "Latn-RS".
  name = name.substr(0, name.find_first_of(".@"));
  if (name == "C" || name == "POSIX") return std::nullopt;
  std::string_view language = name.substr(0, name.find_first_of("_-"));
  // The separator itself is skipped; a name with no separator has an empty rest.
  std::string_view rest = language.size() < name.size() ? name.substr(language.size() + 1) : "";
  if (language.size() < 2 || language.size() > 8) return std::nullopt;
  for (char c : language)
    if (!std::isalpha(static_cast<unsigned char>(c))) return std::nullopt;
  // Every piece between separators must be non-empty and alphanumeric, so "cs__CZ" is refused.
  for (std::size_t start = 0; start < rest.size();) {
    std::size_t end = std::min(rest.find_first_of("_-", start), rest.size());
    if (!isAlnumText(rest.substr(start, end - start))) return std::nullopt;
    start = end + 1;
  }
  std::string region(rest);
  std::replace(region.begin(), region.end(), '_', '-');
  return std::pair{std::string(language), std::move(region)};
}

std::vector<std::string> languagesOfTheEnvironment() {
  std::vector<std::string> tags;
  std::unordered_set<std::string> seen;
  auto add = [&](std::string_view entry) {
    auto tag = languageTag(entry);
    if (tag && seen.insert(*tag).second) tags.push_back(std::move(*tag));
  };
  // Empty entries in the colon list (for example "cs::en") give no tag, and a repeated tag is kept
  // only once. The other variables are read only when this list gives no tag.
  if (auto list = environment("LANGUAGE")) {
    std::string_view rest = *list;
    while (!rest.empty()) {
      std::size_t colon = rest.find(':');
      add(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
    if (!tags.empty()) return tags;
  }
  // Only the first set variable counts; if it is "C", the list stays empty instead of falling back
  // further.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto value = environment(name)) {
      add(*value);
      break;
    }
  }
  return tags;
}

// ICU keeps a locale's name in ULOC_FULLNAME_CAPACITY bytes and builds no formatter for a longer one.
bool icuHoldsName(const std::string& id) {
  char name[ULOC_FULLNAME_CAPACITY];
  UErrorCode status = U_ZERO_ERROR;
  // Any status other than U_ZERO_ERROR counts as not held, warnings included.
  uloc_getName(id.c_str(), name, ULOC_FULLNAME_CAPACITY, &status);
  return status == U_ZERO_ERROR;
}

Locale localeOfTheEnvironment() {
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
    if (auto value = environment(name)) {
      auto parts = splitPosix(*value);
      // The first set variable decides here too: a bad name goes straight to the fallback rather
      // than to the next variable.
      if (!parts) break;
      std::string id = std::move(parts->first);
      if (!parts->second.empty()) {
        id += '_';
        id += parts->second;
        // Converts "sr" with region "Latn-RS" into ICU's "sr_Latn_RS".
        std::replace(id.begin(), id.end(), '-', '_');
      }
      if (!icuHoldsName(id)) break;
      return Locale(std::move(id));
    }
  }
  return Locale("en_US_POSIX");
}

}  // namespace

std::optional<std::string> languageTag(std::string_view posixLocale) {
  auto parts = splitPosix(posixLocale);
  if (!parts) return std::nullopt;
  if (parts->second.empty()) return std::move(parts->first);
  return parts->first + "-" + parts->second;
}

std::shared_ptr<const std::vector<std::string>> Locale::sharedPreferredLanguages() {
  std::lock_guard lock(settingsMutex);
  if (languagesOverride) return languagesOverride;
  if (!environmentLanguages)
    environmentLanguages = std::make_shared<const std::vector<std::string>>(languagesOfTheEnvironment());
  return environmentLanguages;
}

std::vector<std::string> Locale::preferredLanguages() {
  return *sharedPreferredLanguages();
}

Locale Locale::current() {
  std::lock_guard lock(settingsMutex);
  // An overridden locale is built anew on each call and never cached.
  if (currentOverride) return Locale(*currentOverride);
  if (!environmentLocale) environmentLocale = localeOfTheEnvironment();
  return *environmentLocale;
}

void Locale::refreshFromEnvironment() {
  std::lock_guard lock(settingsMutex);
  // Only the environment caches are cleared; overrides stay in place.
  environmentLanguages.reset();
  environmentLocale.reset();
}

void Locale::setPreferredLanguagesForTesting(std::optional<std::vector<std::string>> languages) {
  std::lock_guard lock(settingsMutex);
  // Passing no languages stores null, so sharedPreferredLanguages goes back to the environment
  // list.
  languagesOverride =
      languages ? std::make_shared<const std::vector<std::string>>(std::move(*languages)) : nullptr;
}

void Locale::setCurrentForTesting(std::optional<std::string> identifier) {
  std::lock_guard lock(settingsMutex);
  currentOverride = std::move(identifier);
}

}  // namespace Foundation
