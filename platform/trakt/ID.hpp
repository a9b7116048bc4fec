#pragma once
// The Trakt client's identifier records of a title, a season and an episode.
#include <cstdint>
#include <optional>
#include <string>

namespace trakt {

struct ID {
  std::int64_t trakt = 0;
  std::string slug;
  std::optional<std::int64_t> tvdb;
  std::optional<std::string> imdb;
  std::optional<std::int64_t> tmdb;
  std::optional<std::int64_t> tvRage;
};

struct SeasonId {
  std::int64_t trakt = 0;
  std::optional<std::int64_t> tvdb;
  std::optional<std::int64_t> tmdb;
  std::optional<std::int64_t> tvRage;
};

struct EpisodeId {
  std::int64_t trakt = 0;
  std::optional<std::int64_t> tvdb;
  std::optional<std::string> imdb;
  std::optional<std::int64_t> tmdb;
  std::optional<std::int64_t> tvRage;
};

}  // namespace trakt
