#pragma once
// Choosing a title's texts among its Slovak, Czech and English labels.
#include <optional>
#include <string>

#include "Quillmere/records/InfoLabels.hpp"
#include "Quillmere/records/SourceInfo.hpp"
#include "foundation/String.hpp"

namespace Quillmere {

// The lower-case language code of the first preferred language; "en" when there is none.
std::string preferredLanguageCode();

// The first non-empty variant in the order the language puts first, then the rest of sk, cs, en.
// A language outside those three gets the English variant as it is.
std::optional<Foundation::String> localizedValue(const std::optional<Foundation::String>& sk,
                                                 const std::optional<Foundation::String>& cs,
                                                 const std::optional<Foundation::String>& en,
                                                 const std::string& language);

inline I18NInfoLabels localizedInfoLabels(const SourceInfo& source) {
  return source.localizedInfoLabels();
}

}  // namespace Quillmere
