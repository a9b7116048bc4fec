/*
 * Turns a source document's per-service ratings into display texts and picks which identifier set
 * stands for a presentation record. makeRating walks the ratings map, keeps only the four known
 * service names and formats each score through ratingText. chosenIDs and operator== both go
 * through idsFor, so the record's kind decides which IDs field is used.
 */
#include "Quillmere/records/KVRMovie.hpp"

#include <cmath>
#include <string>
#include <utility>

namespace Quillmere {

namespace {

// Tenfold, truncated toward zero, then " %". None when the tenfold value has no 64-bit integer.
std::optional<Foundation::String> ratingText(double rating) {
  double tenfold = rating * 10.0;
  if (!std::isfinite(tenfold)) return std::nullopt;
  double truncated = std::trunc(tenfold);
  // The bounds keep the cast to int64 defined. Example: 7.85 gives 78.5, which truncates to 78 and
  // reads "78 %"; -0.37 gives -3.7, which truncates to -3.
  if (truncated < -0x1p63 || truncated >= 0x1p63) return std::nullopt;
  return Foundation::String(std::to_string(static_cast<std::int64_t>(truncated)) + " %");
}

const std::optional<IDs>& idsFor(const KVRMovie& movie, KVRType kind) {
  switch (kind) {
    case KVRType::season:
      return movie.seasonIDs;
    case KVRType::episode:
      return movie.episodeIDs;
    case KVRType::movie:
    case KVRType::tvshow:
      break;
  }
  // Films, shows and any kind without its own case use the root IDs.
  return movie.rootIDs;
}

}  // namespace

Rating makeRating(const SourceInfo& from) {
  Rating result;
  if (!from.ratings) return result;
  for (const auto& [key, entry] : *from.ratings) {
    // An entry without a score leaves that service's text absent, and unknown service names are
    // skipped below.
    if (!entry.rating) continue;
    // Byte comparison: the keys must match exactly, not merely canonically.
    const std::string& name = key.utf8();
    std::optional<Foundation::String>* field = nullptr;
    if (name == "csfd")
      field = &result.csfd;
    else if (name == "imdb")
      field = &result.imdb;
    else if (name == "tmdb")
      field = &result.tmdb;
    else if (name == "trakt")
      field = &result.trakt;
    if (field) *field = ratingText(*entry.rating);
  }
  return result;
}

const std::optional<IDs>& KVRMovie::chosenIDs() const {
  return idsFor(*this, traktType);
}

bool operator==(const KVRMovie& left, const KVRMovie& right) {
  return left.chosenIDs() == idsFor(right, left.traktType);
}

}  // namespace Quillmere
