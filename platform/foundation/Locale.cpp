#include "foundation/Locale.hpp"

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace Foundation {

namespace {

std::mutex overrideMutex;
std::optional<std::vector<std::string>> languagesOverride;
std::optional<std::string> currentOverride;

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
  name = name.substr(0, name.find_first_of(".@"));
  if (name == "C" || name == "POSIX") return std::nullopt;
  std::string_view language = name.substr(0, name.find_first_of("_-"));
  std::string_view rest = language.size() < name.size() ? name.substr(language.size() + 1) : "";
  if (language.size() < 2 || language.size() > 8) return std::nullopt;
  for (char c : language)
    if (!std::isalpha(static_cast<unsigned char>(c))) return std::nullopt;
  std::string region;
  for (char c : rest) region += c == '_' ? '-' : c;
  for (std::size_t start = 0; start < region.size();) {
    std::size_t end = region.find('-', start);
    if (end == std::string::npos) end = region.size();
    if (!isAlnumText(std::string_view(region).substr(start, end - start))) return std::nullopt;
    start = end + 1;
  }
  if (!rest.empty() && region.empty()) return std::nullopt;
  return std::pair{std::string(language), region};
}

}  // namespace

std::optional<std::string> languageTag(std::string_view posixLocale) {
  auto parts = splitPosix(posixLocale);
  if (!parts) return std::nullopt;
  return parts->second.empty() ? parts->first : parts->first + "-" + parts->second;
}

std::vector<std::string> Locale::preferredLanguages() {
  {
    std::lock_guard lock(overrideMutex);
    if (languagesOverride) return *languagesOverride;
  }
  std::vector<std::string> tags;
  auto add = [&tags](std::string_view entry) {
    auto tag = languageTag(entry);
    if (!tag) return;
    for (const auto& t : tags)
      if (t == *tag) return;
    tags.push_back(std::move(*tag));
  };
  if (auto list = environment("LANGUAGE")) {
    std::string_view rest = *list;
    while (!rest.empty()) {
      std::size_t colon = rest.find(':');
      add(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
    if (!tags.empty()) return tags;
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto value = environment(name)) {
      add(*value);
      break;
    }
  }
  return tags;
}

Locale Locale::current() {
  {
    std::lock_guard lock(overrideMutex);
    if (currentOverride) return Locale(*currentOverride);
  }
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
    if (auto value = environment(name)) {
      auto parts = splitPosix(*value);
      if (!parts) break;
      std::string id = parts->first;
      if (!parts->second.empty()) {
        id += '_';
        for (char c : parts->second) id += c == '-' ? '_' : c;
      }
      return Locale(std::move(id));
    }
  }
  return Locale("en_US_POSIX");
}

void Locale::setPreferredLanguagesForTesting(std::optional<std::vector<std::string>> languages) {
  std::lock_guard lock(overrideMutex);
  languagesOverride = std::move(languages);
}

void Locale::setCurrentForTesting(std::optional<std::string> identifier) {
  std::lock_guard lock(overrideMutex);
  currentOverride = std::move(identifier);
}

}  // namespace Foundation
