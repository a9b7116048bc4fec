/*
 * Declares the identifier record shared by catalogue hits and the trakt conversions, plus the
 * enumerations used to read catalogue labels. The EnumTraits specializations after the namespace
 * give each case its name and the word it carries in data. makeMovie and isAdult in Conversion.cpp
 * look label texts up by those words, so a changed word changes which labels match.
 */
#pragma once
// Identifiers of a title, the kinds of title, watch states and the catalogue's genre words.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/Enum.hpp"
#include "foundation/String.hpp"
#include "trakt/ID.hpp"

namespace Quillmere {

// The identifiers of one title at the catalogue and at outside services. Equality follows the
// first identifier present on both sides (kvrID, imdb, tmdb), else trakt; there is no hashing.
struct IDs {
  std::optional<Foundation::String> kvrID;
  std::optional<std::int64_t> trakt;
  std::optional<std::int64_t> tvdb;
  std::optional<Foundation::String> imdb;
  std::optional<std::int64_t> tmdb;
  // None of the getIDs overloads sets this field; it stays empty after conversion.
  std::optional<std::int64_t> csfd;

  // The trakt number written as decimal text, or none when trakt is absent.
  std::optional<Foundation::String> traktString() const;

  friend bool operator==(const IDs& left, const IDs& right);
};

IDs getIDs(const trakt::ID& ids);
IDs getIDs(const trakt::SeasonId& ids);
IDs getIDs(const trakt::EpisodeId& ids);

// An optional "+" or "-", then one or more ASCII digits and nothing else, within 64 bits.
std::optional<std::int64_t> parseDecimal(std::string_view text);

// The raw words are the mediatype texts of catalogue labels. makeMovie returns a placeholder for
// any other word.
enum class KVRType { movie, episode, tvshow, season };

// makeMovie always sets the state to none.
enum class WatchedState { none, paused, done, trakt };

// ANIMATED and ANIMATION, like FAIRYTALE and Fairy_Tale, are separate cases with separate words.
// Code that tests for one of these genres has to name both cases.
enum class Genere {
  PORNOGRAPHIC,
  ACTION,
  ANIMATED,
  ANIMATION,
  ADVENTURE,
  BIOGRAPHICAL,
  CATASTROPHIC,
  COMEDY,
  COMPETITION,
  CRIME,
  DOCUMENTARY,
  FAIRYTALE,
  DRAMA,
  FAMILY,
  FANTASY,
  HISTORICAL,
  HORROR,
  IMAX,
  EDUCATIONAL,
  MUSIC,
  JOURNALISTIC,
  MILITARY,
  MUSICAL,
  MYSTERIOUS,
  PSYCHOLOGICAL,
  REALITY,
  ROMANTIC,
  SCI_FI,
  SHORT,
  SPORTS,
  STAND_UP,
  TALK_SHOW,
  TELENOVELA,
  THRILLER,
  TRAVEL,
  WESTERN,
  EROTIC,
  Fairy_Tale,
};

// FindingValue: the case name and the catalogue's word.
std::string_view findingKey(Genere genre);
std::string_view findingValue(Genere genre);

}  // namespace Quillmere

template <>
struct Foundation::EnumTraits<Quillmere::KVRType> {
  using K = Quillmere::KVRType;
  // Each raw word equals its case name, so the data uses the enum's own spelling.
  static constexpr bool hasRawValues = true;
  static constexpr std::array<Foundation::EnumCase<K>, 4> cases{{
      {K::movie, "movie", "movie"},
      {K::episode, "episode", "episode"},
      {K::tvshow, "tvshow", "tvshow"},
      {K::season, "season", "season"},
  }};
};

template <>
struct Foundation::EnumTraits<Quillmere::WatchedState> {
  using K = Quillmere::WatchedState;
  static constexpr bool hasRawValues = false;
  static constexpr std::array<Foundation::EnumCase<K>, 4> cases{{
      {K::none, "none", "none"},
      {K::paused, "paused", "paused"},
      {K::done, "done", "done"},
      {K::trakt, "trakt", "trakt"},
  }};
};

template <>
struct Foundation::EnumTraits<Quillmere::Genere> {
  using K = Quillmere::Genere;
  static constexpr bool hasRawValues = true;
  // There are 38 entries, one for each Genere case in enum order. The third column is the word
  // that labels are looked up by, with its capitals, spaces and hyphens kept, for example "Sci-Fi"
  // and "Fairy Tale".
  static constexpr std::array<Foundation::EnumCase<K>, 38> cases{{
      {K::PORNOGRAPHIC, "PORNOGRAPHIC", "Pornographic"},
      {K::ACTION, "ACTION", "Action"},
      {K::ANIMATED, "ANIMATED", "Animated"},
      {K::ANIMATION, "ANIMATION", "Animation"},
      {K::ADVENTURE, "ADVENTURE", "Adventure"},
      {K::BIOGRAPHICAL, "BIOGRAPHICAL", "Biographical"},
      {K::CATASTROPHIC, "CATASTROPHIC", "Catastrophic"},
      {K::COMEDY, "COMEDY", "Comedy"},
      {K::COMPETITION, "COMPETITION", "Competition"},
      {K::CRIME, "CRIME", "Crime"},
      {K::DOCUMENTARY, "DOCUMENTARY", "Documentary"},
      {K::FAIRYTALE, "FAIRYTALE", "Fairytale"},
      {K::DRAMA, "DRAMA", "Drama"},
      {K::FAMILY, "FAMILY", "Family"},
      {K::FANTASY, "FANTASY", "Fantasy"},
      {K::HISTORICAL, "HISTORICAL", "Historical"},
      {K::HORROR, "HORROR", "Horror"},
      {K::IMAX, "IMAX", "IMAX"},
      {K::EDUCATIONAL, "EDUCATIONAL", "Educational"},
      {K::MUSIC, "MUSIC", "Music"},
      {K::JOURNALISTIC, "JOURNALISTIC", "Journalistic"},
      {K::MILITARY, "MILITARY", "Military"},
      {K::MUSICAL, "MUSICAL", "Musical"},
      {K::MYSTERIOUS, "MYSTERIOUS", "Mysterious"},
      {K::PSYCHOLOGICAL, "PSYCHOLOGICAL", "Psychological"},
      {K::REALITY, "REALITY", "Reality"},
      {K::ROMANTIC, "ROMANTIC", "Romantic"},
      {K::SCI_FI, "SCI_FI", "Sci-Fi"},
      {K::SHORT, "SHORT", "Short"},
      {K::SPORTS, "SPORTS", "Sports"},
      {K::STAND_UP, "STAND_UP", "Stand-Up"},
      {K::TALK_SHOW, "TALK_SHOW", "Talk-Show"},
      {K::TELENOVELA, "TELENOVELA", "Telenovela"},
      {K::THRILLER, "THRILLER", "Thriller"},
      {K::TRAVEL, "TRAVEL", "Travel"},
      {K::WESTERN, "WESTERN", "Western"},
      {K::EROTIC, "EROTIC", "Erotic"},
      {K::Fairy_Tale, "Fairy_Tale", "Fairy Tale"},
  }};
};
