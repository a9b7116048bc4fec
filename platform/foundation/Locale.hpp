#pragma once
// The user's languages and locale, read from the process environment once per run.
#include <memory>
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

  // From LC_ALL, LC_TIME, LANG; "en_US_POSIX" when none names a real locale, nor one whose name is
  // too long for ICU.
  static Locale current();

  // Language tags ("cs-CZ") from the LANGUAGE list, else the first of LC_ALL, LC_MESSAGES, LANG.
  // "C" and "POSIX" name no language; an unset environment gives an empty list.
  static std::vector<std::string> preferredLanguages();
  // The same list without a copy. A refresh or a test override gives a new list, so what a caller
  // worked out from one list holds for as long as it is handed the same list again.
  static std::shared_ptr<const std::vector<std::string>> sharedPreferredLanguages();

  // The environment is read on first use and kept; this reads it again on next use, for a caller
  // that changed LANGUAGE, LC_ALL, LC_MESSAGES, LC_TIME or LANG.
  static void refreshFromEnvironment();

  // Tests set these instead of the machine's own settings; none restores the environment.
  static void setPreferredLanguagesForTesting(std::optional<std::vector<std::string>> languages);
  static void setCurrentForTesting(std::optional<std::string> identifier);

 private:
  std::string identifier_;
};

// "cs_CZ.UTF-8@euro" -> "cs-CZ"; none for "C", "POSIX" and anything that is no locale name.
std::optional<std::string> languageTag(std::string_view posixLocale);

}  // namespace Foundation
