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
  return movie.rootIDs;
}

}  // namespace

Rating makeRating(const SourceInfo& from) {
  Rating result;
  if (!from.ratings) return result;
  for (const auto& [key, entry] : *from.ratings) {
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

KVRMovie KVRMovie::make(
    Foundation::String title, KVRType traktType, std::optional<Rating> rating,
    std::optional<std::vector<Foundation::String>> auiodLangs, std::optional<IDs> rootIDs,
    std::optional<IDs> seasonIDs, std::optional<IDs> episodeIDs, std::optional<std::int64_t> season,
    std::optional<std::int64_t> episode, std::optional<Foundation::URL> poster,
    std::optional<Foundation::URL> banner, std::optional<Foundation::URL> fanart,
    std::optional<Foundation::URL> logo, std::optional<Foundation::URL> thumb,
    std::optional<Foundation::Date> date, std::vector<Foundation::String> trailer,
    std::optional<Foundation::String> desc,
    std::optional<std::vector<std::map<Foundation::String, Foundation::String>>> movieData,
    std::optional<WatchedState> state, std::optional<std::vector<Cast>> cast, std::optional<double> progress,
    std::optional<double> time, std::optional<std::int64_t> year,
    std::optional<std::vector<Foundation::String>> director,
    std::optional<std::vector<Foundation::String>> studio,
    std::optional<std::vector<Foundation::String>> writers, std::int64_t totalCount,
    std::optional<std::int64_t> duration, bool adult, InfoLabels::MotionPictureAssociation movieRating) {
  KVRMovie m;
  m.title = std::move(title);
  m.traktType = traktType;
  m.rating = std::move(rating);
  m.auiodLangs = std::move(auiodLangs);
  m.adult = adult;
  m.rootIDs = std::move(rootIDs);
  m.seasonIDs = std::move(seasonIDs);
  m.episodeIDs = std::move(episodeIDs);
  m.season = season;
  m.episode = episode;
  m.poster = std::move(poster);
  m.banner = std::move(banner);
  m.fanart = std::move(fanart);
  m.logo = std::move(logo);
  m.thumb = std::move(thumb);
  m.date = date;
  m.duration = duration;
  m.progress = progress;
  m.time = time;
  m.totalCount = totalCount;
  m.trailer = std::move(trailer);
  m.desc = std::move(desc);
  m.movieData = std::move(movieData);
  m.state = state;
  m.cast = std::move(cast);
  m.year = year;
  m.director = std::move(director);
  m.studio = std::move(studio);
  m.writers = std::move(writers);
  m.movieRating = movieRating;
  return m;
}

const std::optional<IDs>& KVRMovie::chosenIDs() const {
  return idsFor(*this, traktType);
}

bool operator==(const KVRMovie& left, const KVRMovie& right) {
  return left.chosenIDs() == idsFor(right, left.traktType);
}

}  // namespace Quillmere
