/*
 * Implements the identifier helpers: the priority-based equality of IDs, conversions from the
 * trakt identifier records, an overflow-checked decimal reader and the two name lookups for a
 * genre.
 */
#include "Quillmere/records/IDs.hpp"

#include <limits>
#include <string>

namespace Quillmere {

// This equality is not transitive. {kvrID 1, imdb x} equals {imdb x}, which equals {kvrID 2, imdb
// x}, yet the first and last differ. In the trakt fallback, two absent values compare equal; tvdb
// and csfd never take part.
bool operator==(const IDs& left, const IDs& right) {
  if (left.kvrID && right.kvrID) return *left.kvrID == *right.kvrID;
  if (left.imdb && right.imdb) return *left.imdb == *right.imdb;
  if (left.tmdb && right.tmdb) return *left.tmdb == *right.tmdb;
  return left.trakt == right.trakt;
}

std::optional<Foundation::String> IDs::traktString() const {
  if (!trakt) return std::nullopt;
  return Foundation::String(std::to_string(*trakt));
}

namespace {
std::optional<Foundation::String> text(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return Foundation::String(*value);
}
}  // namespace

IDs getIDs(const trakt::ID& ids) {
  return IDs{.trakt = ids.trakt, .tvdb = ids.tvdb, .imdb = text(ids.imdb), .tmdb = ids.tmdb};
}

// Season identifiers carry no imdb. In all three overloads kvrID and csfd are left empty.
IDs getIDs(const trakt::SeasonId& ids) {
  return IDs{.trakt = ids.trakt, .tvdb = ids.tvdb, .tmdb = ids.tmdb};
}

IDs getIDs(const trakt::EpisodeId& ids) {
  return IDs{.trakt = ids.trakt, .tvdb = ids.tvdb, .imdb = text(ids.imdb), .tmdb = ids.tmdb};
}

std::optional<std::int64_t> parseDecimal(std::string_view text) {
  bool negative = false;
  std::size_t i = 0;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  // An empty text, or a sign with no digits after it, gives none.
  if (i == text.size()) return std::nullopt;
  // Accumulated on the negative side, which also holds the minimum.
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  // Worked values: limit is -922337203685477580 and lastDigit is 8, because C++ truncates min % 10
  // toward zero, giving -8.
  constexpr std::int64_t limit = min / 10;
  constexpr int lastDigit = -static_cast<int>(min % 10);
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    char ch = text[i];
    if (ch < '0' || ch > '9') return std::nullopt;
    int digit = ch - '0';
    // Going below limit, or sitting on it with a digit above 8, would push the next step past min.
    if (value < limit || (value == limit && digit > lastDigit)) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // "9223372036854775808" reaches min here but has no positive counterpart. Only
  // "-9223372036854775808" yields min.
  if (value == min) return std::nullopt;
  return -value;
}

std::string_view findingKey(Genere genre) {
  return Foundation::caseName(genre);
}
std::string_view findingValue(Genere genre) {
  return Foundation::rawValue(genre);
}

}  // namespace Quillmere
