/*
 * Turns a FilterModel into the filter endpoint's parameters and reads the access token from the
 * main bundle. Most fields map one to one onto named entries. The value list is the exception: for
 * the ids filter it goes as "id", and otherwise as a list under "value". When its joined text has
 * more than maxUnpackedValueCharacters grapheme clusters, it goes LZString-compressed under
 * "query" instead. graphemeCount counts clusters only as far as that test needs.
 */
#include "Quillmere/networking/FilterModel.hpp"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>
#include <string>

#include "Quillmere/networking/LZString.hpp"
#include "foundation/Bundle.hpp"

namespace Quillmere {

namespace {

// Extended grapheme clusters of a UTF-8 text (invalid bytes count as U+FFFD), counted no
// further than `limit`.
std::size_t graphemeCount(std::string_view utf8, std::size_t limit) {
  // In ASCII only CR LF joins two characters into one cluster.
  bool ascii = true;
  // For example, "ab\r\n" is 4 bytes with one CR LF, so it counts 3.
  std::size_t crlf = 0;
  for (std::size_t i = 0; i < utf8.size() && ascii; ++i) {
    ascii = static_cast<unsigned char>(utf8[i]) < 0x80;
    crlf += utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n';
  }
  // The CR LF count is used only when the whole text turned out ASCII.
  if (ascii) return std::min(utf8.size() - crlf, limit);
  UErrorCode status = U_ZERO_ERROR;
  // Created once per thread and reused for every text on that thread.
  thread_local std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  UText text = UTEXT_INITIALIZER;
  utext_openUTF8(&text, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
  // Unlike the ICU path, this count is not capped at limit.
  if (!characters || U_FAILURE(status)) {
    utext_close(&text);
    // Without ICU's rules every code point counts as one; leading bytes mark them.
    std::size_t points = 0;
    for (char ch : utf8) points += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    return points;
  }
  characters->setText(&text, status);
  std::size_t count = 0;
  // Stops once limit clusters are counted; the caller passes the threshold plus one, so it stops
  // as soon as the text is known to be over.
  for (std::int32_t at = characters->next(); at != icu::BreakIterator::DONE && count < limit;
       at = characters->next())
    ++count;
  utext_close(&text);
  return count;
}

}  // namespace

std::optional<std::string> accessToken() {
  const auto bundle = Foundation::Bundle::main();
  if (!bundle) return std::nullopt;
  return bundle->infoString("CFBundleKVR");
}

namespace {

requests::ParameterList texts(const std::vector<Foundation::String>& list) {
  requests::ParameterList out;
  out.reserve(list.size());
  for (const auto& s : list) out.emplace_back(s.utf8());
  return out;
}

}  // namespace

requests::Parameters FilterModel::parameters() const {
  requests::Parameters p;
  p["order"] = std::string(Foundation::rawValue(order));
  p["type"] = std::string(Foundation::rawValue(type));
  if (sort) p["sort"] = std::string(Foundation::rawValue(*sort));
  if (lang) p["lang"] = texts(*lang);

  // For ids, an absent list sends no "id" entry at all.
  if (name == FilterName::ids) {
    if (value) p["id"] = texts(*value);
  } else if (!value) {
    // An absent list still sends "value", as an empty text.
    p["value"] = "";
  } else {
    std::string joined;
    for (std::size_t i = 0; i < value->size(); ++i) {
      // For example, ["a","b"] joins to "a&value=b", so a packed payload reads "value=a&value=b",
      // like the repeated entries it replaces.
      if (i > 0) joined += "&value=";
      joined += (*value)[i].utf8();
    }
    // A cluster takes at least one byte, so a short text needs no counting.
    const bool pack = joined.size() > maxUnpackedValueCharacters &&
                      graphemeCount(joined, maxUnpackedValueCharacters + 1) > maxUnpackedValueCharacters;
    if (pack)
      p["query"] = LZString().compressToEncodedURIComponent("value=" + joined);
    else
      p["value"] = texts(*value);
  }

  if (service) p["service"] = std::string(Foundation::rawValue(*service));
  if (days) p["days"] = days->utf8();
  // Without a token, no "access_token" entry is sent.
  if (auto token = accessToken()) p["access_token"] = std::move(*token);
  if (season) p["season"] = season->utf8();
  if (episode) p["episode"] = episode->utf8();
  if (root_parent) p["root_parent"] = root_parent->utf8();
  // "from" and "size" go with every request.
  p["from"] = startIndex;
  p["size"] = offSet;
  return p;
}

}  // namespace Quillmere
