#pragma once
// The user's languages and locale, read from the process environment.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Foundation {

class Locale {
 public:
  explicit Locale(std::string identifier) : identifier_(std::move(identifier)) {}

  // ICU-style identifier such as "cs_CZ" or "en_US_POSIX".
  const std::string& identifier() const { return identifier_; }

  // From LC_ALL, LC_TIME, LANG; "en_US_POSIX" when none names a real locale.
  static Locale current();

  // Language tags ("cs-CZ") from the LANGUAGE list, else the first of LC_ALL, LC_MESSAGES, LANG.
  // "C" and "POSIX" name no language; an unset environment gives an empty list.
  static std::vector<std::string> preferredLanguages();

  // Tests set these instead of the machine's own settings; none restores the environment.
  static void setPreferredLanguagesForTesting(std::optional<std::vector<std::string>> languages);
  static void setCurrentForTesting(std::optional<std::string> identifier);

 private:
  std::string identifier_;
};

// "cs_CZ.UTF-8@euro" -> "cs-CZ"; none for "C", "POSIX" and anything that is no locale name.
std::optional<std::string> languageTag(std::string_view posixLocale);

}  // namespace Foundation
