/*
 * Chooses a title's display texts among its Slovak, Czech and English label sets by the user's
 * first preferred language. preferredLanguageCode reduces that preference to a lower-case language
 * code. localizedValue picks one text from three variants by that code, and
 * SourceInfo::localizedInfoLabels applies it to each text and art field of the matching label
 * entries. Parent titles are concatenated instead. The fixed language list is shared by all three,
 * so indexes 0, 1 and 2 mean sk, cs and en throughout.
 */
#include "Quillmere/records/LanguageChoice.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <string_view>

#include "foundation/Locale.hpp"
#include "foundation/UnicodeText.hpp"

namespace Quillmere {

namespace {

// This order is also the fallback order in localizedValue and the slot order of entries in
// localizedInfoLabels.
constexpr std::array<std::string_view, 3> languages{"sk", "cs", "en"};

std::string lowercased(std::string_view text) {
  icu::UnicodeString u = Foundation::unicodeText(text);
  // Lowering with the root locale uses the default Unicode case mapping, free of any one
  // language's rules, so results compare against the plain codes above.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

std::string preferredLanguageCode() {
  auto preferred = Foundation::Locale::sharedPreferredLanguages();
  if (preferred->empty()) return "en";
  // Only the language is lowered: the rest of a tag can be long, and this runs for every record.
  std::string_view first = preferred->front();
  // Leading hyphens are skipped, and a tag of only hyphens counts as no preference. Example:
  // "CS-cz" gives "cs". With no later hyphen, find returns npos and substr clamps the count,
  // taking the rest of the tag.
  std::size_t start = first.find_first_not_of('-');
  if (start == std::string_view::npos) return "en";
  return lowercased(first.substr(start, first.find('-', start) - start));
}

std::optional<Foundation::String> localizedValue(const std::optional<Foundation::String>& sk,
                                                 const std::optional<Foundation::String>& cs,
                                                 const std::optional<Foundation::String>& en,
                                                 const std::string& language) {
  const std::optional<Foundation::String>* variants[] = {&sk, &cs, &en};
  std::size_t first = languages.size();
  // The codes are distinct, so at most one index matches.
  for (std::size_t i = 0; i < languages.size(); ++i)
    if (languages[i] == language) first = i;
  // An unknown language returns en as it is, even when absent or empty, without trying sk or cs.
  if (first == languages.size()) return en;
  // A present but empty text counts as missing, so the search moves on.
  auto usable = [&](std::size_t i) { return *variants[i] && !(*variants[i])->empty(); };
  if (usable(first)) return *variants[first];
  // Fallback follows the fixed sk, cs, en order, skipping the preferred slot. Example: language
  // "en" with en empty, sk empty and cs "X" returns "X".
  for (std::size_t i = 0; i < languages.size(); ++i)
    if (i != first && usable(i)) return *variants[i];
  // Reached only when no variant is usable, so en may be absent or empty here.
  return en;
}

I18NInfoLabels SourceInfo::localizedInfoLabels() const {
  const I18NInfoLabels* entries[3] = {nullptr, nullptr, nullptr};
  if (i18NInfoLabels) {
    for (const auto& entry : *i18NInfoLabels) {
      if (!entry.lang) continue;
      for (std::size_t i = 0; i < languages.size(); ++i)
        if (entry.lang->utf8() == languages[i] && entries[i] == nullptr) entries[i] = &entry;
    }
  }
  const I18NInfoLabels* s = entries[0];
  const I18NInfoLabels* c = entries[1];
  const I18NInfoLabels* e = entries[2];
  std::string preferred = preferredLanguageCode();

  using Text = std::optional<Foundation::String>;
  auto pick = [&](Text I18NInfoLabels::*field) {
    // A shared absent text stands in for a missing entry, so the returned reference outlives the
    // lambda.
    static const Text none;
    auto of = [&](const I18NInfoLabels* entry) -> const Text& { return entry ? entry->*field : none; };
    return localizedValue(of(s), of(c), of(e), preferred);
  };
  auto pickArt = [&](Text Art::*field) {
    static const Text none;
    auto of = [&](const I18NInfoLabels* entry) -> const Text& {
      // An entry without art counts as missing for every art field.
      return entry && entry->art ? *entry->art.*field : none;
    };
    return localizedValue(of(s), of(c), of(e), preferred);
  };

  I18NInfoLabels merged;
  merged.title = pick(&I18NInfoLabels::title);
  merged.plot = pick(&I18NInfoLabels::plot);
  merged.plotoutline = pick(&I18NInfoLabels::plotoutline);
  merged.trailer = pick(&I18NInfoLabels::trailer);
  merged.tagline = pick(&I18NInfoLabels::tagline);

  // Parent titles are not chosen by language: the sk, cs and en lists are joined in that order,
  // and the field is set even when none has any.
  std::vector<std::optional<Foundation::String>> parents;
  for (const I18NInfoLabels* entry : entries)
    if (entry && entry->parentTitles)
      parents.insert(parents.end(), entry->parentTitles->begin(), entry->parentTitles->end());
  merged.parentTitles = std::move(parents);
  // Each art field is picked on its own, so the poster may come from one language and the fanart
  // from another.
  merged.art = Art::make({.poster = pickArt(&Art::poster),
                          .fanart = pickArt(&Art::fanart),
                          .thumb = pickArt(&Art::thumb),
                          .banner = pickArt(&Art::banner),
                          .clearart = pickArt(&Art::clearart),
                          .clearlogo = pickArt(&Art::clearlogo),
                          .landscape = pickArt(&Art::landscape),
                          .icon = pickArt(&Art::icon)});
  return merged;
}

}  // namespace Quillmere
