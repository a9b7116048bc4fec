/*
 * Declares the filter query record, the enumerations whose cases become its parameter texts, and
 * the access-token lookup. A caller fills a FilterModel and reads parameters(), which sends each
 * enum field as Foundation::rawValue of its case, and sends the strings as UTF-8. Each EnumTraits
 * table below lists every case of its enum in declaration order, so its array size equals the
 * enum's case count. The model keeps no token; parameters() asks accessToken for it on each read.
 */
#pragma once
// One query against the catalogue's filter endpoint, and the parameters it sends.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Quillmere/records/IDs.hpp"
#include "foundation/Enum.hpp"
#include "foundation/String.hpp"
#include "requests/Parameters.hpp"

namespace Quillmere {

// parameters() sends no entry for the name itself; it only checks for ids, which sends the values
// as "id" instead of "value".
enum class FilterName {
  search,
  startsWithSimple,
  genre,
  all,
  service,
  ids,
  parent,
  studio,
  newsDubbed,
  news,
  country,
  year,
  language,
  numbering,
  concert,
};
// Sent as "type". The Top Shelf fetches use movie and tvshow, and every Top Shelf link uses movie.
enum class FilterType { movie, tvshow, concert, season, episode, all, trakt, list };
// Sent as "sort" only when the model has one.
enum class FilterSort {
  score,
  year,
  premiered,
  dateAdded,
  title,
  playCount,
  lastSeen,
  episode,
  news,
  popularity,
  trending,
  langDateAdded,
};
// Sent as "order" on every request.
enum class FilterOrder { asc, desc };
// parameters() never reads the count field, so none of these cases is sent by it.
enum class FilterCount { titles, genres, studios, countries };
// Sent as "service" when the model has one.
enum class FilterService { csfd, imdb, traktWithType, tvdb, slug, tmdb, fanart, trakt };

// Joined value lists of more characters than this go packed as "query".
inline constexpr std::size_t maxUnpackedValueCharacters = 3900;

// The mandatory fields are name, type, order, startIndex and offSet; every optional field that is
// absent adds no entry, except value.
struct FilterModel {
  FilterName name;
  FilterType type;
  FilterOrder order;
  std::optional<FilterSort> sort;
  // Not read by parameters().
  std::optional<FilterCount> count;
  std::optional<std::vector<Foundation::String>> lang;
  // The list is sent as "id" for ids and as "value" otherwise, or packed into "query" once past
  // maxUnpackedValueCharacters clusters.
  std::optional<std::vector<Foundation::String>> value;
  std::optional<FilterService> service;
  // days, season, episode and root_parent go as UTF-8 text under their own names.
  std::optional<Foundation::String> days;
  std::optional<Genere> genre;  // stored only: neither the parameters nor the path read it
  std::optional<Foundation::String> episode;
  std::optional<Foundation::String> season;
  std::optional<Foundation::String> root_parent;
  // Sent as "from".
  std::int64_t startIndex;
  // Sent as "size".
  std::int64_t offSet;

  // Built anew on every read; reads the access token from the main bundle each time.
  requests::Parameters parameters() const;
};

// The access token, the one rule for every target that sends it: the main bundle's "CFBundleKVR"
// entry when it is a text, read anew on every call. None without a main bundle or that entry, and
// for an entry of any other type.
std::optional<std::string> accessToken();

}  // namespace Quillmere

template <>
struct Foundation::EnumTraits<Quillmere::FilterName> {
  using E = Quillmere::FilterName;
  static constexpr bool hasRawValues = true;
  static constexpr std::array<Foundation::EnumCase<E>, 15> cases{{
      {E::search, "search", "search"},
      {E::startsWithSimple, "startsWithSimple", "startsWithSimple"},
      {E::genre, "genre", "genre"},
      {E::all, "all", "all"},
      {E::service, "service", "service"},
      {E::ids, "ids", "ids"},
      {E::parent, "parent", "parent"},
      {E::studio, "studio", "studio"},
      {E::newsDubbed, "newsDubbed", "newsDubbed"},
      {E::news, "news", "news"},
      {E::country, "country", "country"},
      {E::year, "year", "year"},
      {E::language, "language", "language"},
      {E::numbering, "numbering", "numbering"},
      {E::concert, "concert", "concert"},
  }};
};

template <>
struct Foundation::EnumTraits<Quillmere::FilterType> {
  using E = Quillmere::FilterType;
  static constexpr bool hasRawValues = true;
  // all is the one case whose third text, "*", differs from its name.
  static constexpr std::array<Foundation::EnumCase<E>, 8> cases{{
      {E::movie, "movie", "movie"},
      {E::tvshow, "tvshow", "tvshow"},
      {E::concert, "concert", "concert"},
      {E::season, "season", "season"},
      {E::episode, "episode", "episode"},
      {E::all, "all", "*"},
      {E::trakt, "trakt", "trakt"},
      {E::list, "list", "list"},
  }};
};

template <>
struct Foundation::EnumTraits<Quillmere::FilterSort> {
  using E = Quillmere::FilterSort;
  static constexpr bool hasRawValues = true;
  static constexpr std::array<Foundation::EnumCase<E>, 12> cases{{
      {E::score, "score", "score"},
      {E::year, "year", "year"},
      {E::premiered, "premiered", "premiered"},
      {E::dateAdded, "dateAdded", "dateAdded"},
      {E::title, "title", "title"},
      {E::playCount, "playCount", "playCount"},
      {E::lastSeen, "lastSeen", "lastSeen"},
      {E::episode, "episode", "episode"},
      {E::news, "news", "news"},
      {E::popularity, "popularity", "popularity"},
      {E::trending, "trending", "trending"},
      {E::langDateAdded, "langDateAdded", "langDateAdded"},
  }};
};

template <>
struct Foundation::EnumTraits<Quillmere::FilterOrder> {
  using E = Quillmere::FilterOrder;
  static constexpr bool hasRawValues = true;
  static constexpr std::array<Foundation::EnumCase<E>, 2> cases{{
      {E::asc, "asc", "asc"},
      {E::desc, "desc", "desc"},
  }};
};

template <>
struct Foundation::EnumTraits<Quillmere::FilterCount> {
  using E = Quillmere::FilterCount;
  static constexpr bool hasRawValues = true;
  static constexpr std::array<Foundation::EnumCase<E>, 4> cases{{
      {E::titles, "titles", "titles"},
      {E::genres, "genres", "genres"},
      {E::studios, "studios", "studios"},
      {E::countries, "countries", "countries"},
  }};
};

template <>
struct Foundation::EnumTraits<Quillmere::FilterService> {
  using E = Quillmere::FilterService;
  static constexpr bool hasRawValues = true;
  // traktWithType is the one case whose third text, "trakt_with_type", differs from its name.
  static constexpr std::array<Foundation::EnumCase<E>, 8> cases{{
      {E::csfd, "csfd", "csfd"},
      {E::imdb, "imdb", "imdb"},
      {E::traktWithType, "traktWithType", "trakt_with_type"},
      {E::tvdb, "tvdb", "tvdb"},
      {E::slug, "slug", "slug"},
      {E::tmdb, "tmdb", "tmdb"},
      {E::fanart, "fanart", "fanart"},
      {E::trakt, "trakt", "trakt"},
  }};
};
