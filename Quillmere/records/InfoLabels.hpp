/*
 * Declares the descriptive records of a media document and binds each type's CodingKeys to its
 * spellings through the EnumTraits specialisations at the end. InfoLabels carries
 * language-independent data, I18NInfoLabels carries one language's texts plus an Art block, Cast
 * holds one credited entry, and SupportedServices holds outside identifiers that getIDs turns into
 * IDs. Every member is optional, and every type has defaulted equality and a hash. Each key table
 * must track its enum: the array bound equals the case count, and the cases follow the enum order.
 */
#pragma once
// Descriptive records of a media document: labels, labels per language, artwork, cast, outside identifiers.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Quillmere/records/IDs.hpp"
#include "foundation/Enum.hpp"
#include "foundation/Hashing.hpp"
#include "foundation/JSON.hpp"
#include "foundation/String.hpp"

namespace Quillmere {

// Language-independent labels of a title.
struct InfoLabels {
  std::optional<Foundation::String> originaltitle;
  std::optional<std::vector<Foundation::String>> genre;
  std::optional<Foundation::String> trailer;
  std::optional<std::int64_t> year;
  std::optional<std::vector<Foundation::String>> director;
  std::optional<std::vector<Foundation::String>> studio;
  // writer and country allow empty entries inside the list, unlike genre, director and studio.
  std::optional<std::vector<std::optional<Foundation::String>>> writer;
  std::optional<Foundation::String> mpaa;
  std::optional<Foundation::String> premiered;
  std::optional<Foundation::String> aired;
  std::optional<Foundation::String> dateadded;
  std::optional<Foundation::String> mediatype;
  std::optional<std::vector<std::optional<Foundation::String>>> country;
  std::optional<Foundation::String> imdbnumber;
  std::optional<Foundation::String> status;
  std::optional<std::int64_t> season;
  std::optional<std::int64_t> episode;
  std::optional<std::int64_t> sortepisode;
  std::optional<std::int64_t> sortseason;
  std::optional<std::int64_t> duration;
  std::optional<Foundation::String> network;

  // The InfoLabels table below repeats each case name unchanged as its third-column string and
  // sets hasRawValues to false.
  enum class CodingKeys {
    originaltitle,
    genre,
    trailer,
    year,
    director,
    studio,
    writer,
    mpaa,
    premiered,
    aired,
    dateadded,
    mediatype,
    country,
    imdbnumber,
    status,
    season,
    episode,
    sortepisode,
    sortseason,
    duration,
    network
  };

  // The film rating class; `mpaa` carries it as text.
  enum class MotionPictureAssociation { unowned, noLimited, seven, twelve, fifteen, eighteen };

  static InfoLabels decode(Foundation::Decoder& decoder);
  void encode(Foundation::Encoder& encoder) const;
  void hash(Foundation::Hasher& hasher) const;
  bool operator==(const InfoLabels&) const = default;

  static InfoLabels fromJSON(std::string_view body);  // Model
  static InfoLabels fromData(std::string_view data);  // DataConvertible
  std::string toData() const;
};

// Artwork addresses of one language, as sent.
struct Art {
  std::optional<Foundation::String> poster;
  std::optional<Foundation::String> fanart;
  // The member, its CodingKeys case and both strings in the Art table share the spelling
  // fanartOirg, so all of them must change together.
  std::optional<Foundation::String> fanartOirg;
  std::optional<Foundation::String> thumb;
  std::optional<Foundation::String> banner;
  std::optional<Foundation::String> clearart;
  std::optional<Foundation::String> clearlogo;
  std::optional<Foundation::String> landscape;
  std::optional<Foundation::String> icon;

  // Same order as the members; decode, encode and hash in InfoLabels.cpp walk the keys in this
  // order.
  enum class CodingKeys { poster, fanart, fanartOirg, thumb, banner, clearart, clearlogo, landscape, icon };

  // The normalising initialiser over the addresses as sent, each named so that no two can change
  // places unnoticed: rewritten to their thumbnail or large forms, empty ones and ones longer than
  // kImageURLLimit dropped, the fan-art also kept as sent in fanartOirg (`sent.fanartOirg` is not
  // read; Artwork.cpp).
  static Art make(Art sent);

  static Art decode(Foundation::Decoder& decoder);
  void encode(Foundation::Encoder& encoder) const;
  void hash(Foundation::Hasher& hasher) const;
  bool operator==(const Art&) const = default;

  static Art fromJSON(std::string_view body);  // Model
  static Art fromData(std::string_view data);  // DataConvertible
  std::string toData() const;
};

// Labels of a title in the language named by `lang`.
struct I18NInfoLabels {
  std::optional<Foundation::String> title;
  std::optional<Foundation::String> lang;
  // Has two levels of emptiness: the whole list may be absent, or a single title inside it may be
  // empty.
  std::optional<std::vector<std::optional<Foundation::String>>> parentTitles;
  std::optional<Foundation::String> plot;
  std::optional<Foundation::String> plotoutline;
  std::optional<Foundation::String> trailer;
  std::optional<Foundation::String> tagline;
  // Holds artwork as decoded; decode does not apply the normalisation that Art::make performs.
  std::optional<Art> art;

  enum class CodingKeys { title, lang, parentTitles, plot, plotoutline, trailer, tagline, art };

  static I18NInfoLabels decode(Foundation::Decoder& decoder);
  void encode(Foundation::Encoder& encoder) const;
  void hash(Foundation::Hasher& hasher) const;
  bool operator==(const I18NInfoLabels&) const = default;

  static I18NInfoLabels fromJSON(std::string_view body);  // Model
  static I18NInfoLabels fromData(std::string_view data);  // DataConvertible
  std::string toData() const;
};

// Four independent optional fields; nothing ties name to role, so either can be present without
// the other.
struct Cast {
  std::optional<Foundation::String> name;
  std::optional<Foundation::String> role;
  std::optional<Foundation::String> thumbnail;
  std::optional<std::int64_t> order;

  enum class CodingKeys { name, role, thumbnail, order };

  static Cast decode(Foundation::Decoder& decoder);
  void encode(Foundation::Encoder& encoder) const;
  void hash(Foundation::Hasher& hasher) const;
  bool operator==(const Cast&) const = default;

  static Cast fromJSON(std::string_view body);  // Model
  static Cast fromData(std::string_view data);  // DataConvertible
  std::string toData() const;
};

// Identifiers of a title at outside services, all as texts.
struct SupportedServices {
  std::optional<Foundation::String> csfd;
  std::optional<Foundation::String> imdb;
  std::optional<Foundation::String> trakt;
  std::optional<Foundation::String> tvdb;
  std::optional<Foundation::String> slug;
  std::optional<Foundation::String> tmdb;
  // slug and fanart are decoded, encoded and hashed, but getIDs does not copy them into IDs.
  std::optional<Foundation::String> fanart;

  enum class CodingKeys { csfd, imdb, trakt, tvdb, slug, tmdb, fanart };

  // The identifier set; the numeric services parse strictly as decimal integers.
  IDs getIDs(std::optional<Foundation::String> kvrID) const;

  static SupportedServices decode(Foundation::Decoder& decoder);
  void encode(Foundation::Encoder& encoder) const;
  void hash(Foundation::Hasher& hasher) const;
  bool operator==(const SupportedServices&) const = default;

  static SupportedServices fromJSON(std::string_view body);  // Model
  static SupportedServices fromData(std::string_view data);  // DataConvertible
  std::string toData() const;
};

}  // namespace Quillmere

template <>
struct Foundation::EnumTraits<Quillmere::InfoLabels::MotionPictureAssociation> {
  using K = Quillmere::InfoLabels::MotionPictureAssociation;
  static constexpr bool hasRawValues = true;
  // The third column is the text form of each case. InfoLabels::decode leaves mpaa as text and
  // does not consult this table.
  static constexpr std::array<Foundation::EnumCase<K>, 6> cases{{
      {K::unowned, "unowned", "NR"},
      {K::noLimited, "noLimited", "G"},
      {K::seven, "seven", "PG"},
      {K::twelve, "twelve", "PG-13"},
      {K::fifteen, "fifteen", "R"},
      {K::eighteen, "eighteen", "NC-17"},
  }};
};

template <>
struct Foundation::EnumTraits<Quillmere::InfoLabels::CodingKeys> {
  using K = Quillmere::InfoLabels::CodingKeys;
  // hasRawValues is false here and every third-column string equals its case name. The bound 21
  // must equal the number of CodingKeys cases.
  static constexpr bool hasRawValues = false;
  static constexpr std::array<Foundation::EnumCase<K>, 21> cases{{
      {K::originaltitle, "originaltitle", "originaltitle"},
      {K::genre, "genre", "genre"},
      {K::trailer, "trailer", "trailer"},
      {K::year, "year", "year"},
      {K::director, "director", "director"},
      {K::studio, "studio", "studio"},
      {K::writer, "writer", "writer"},
      {K::mpaa, "mpaa", "mpaa"},
      {K::premiered, "premiered", "premiered"},
      {K::aired, "aired", "aired"},
      {K::dateadded, "dateadded", "dateadded"},
      {K::mediatype, "mediatype", "mediatype"},
      {K::country, "country", "country"},
      {K::imdbnumber, "imdbnumber", "imdbnumber"},
      {K::status, "status", "status"},
      {K::season, "season", "season"},
      {K::episode, "episode", "episode"},
      {K::sortepisode, "sortepisode", "sortepisode"},
      {K::sortseason, "sortseason", "sortseason"},
      {K::duration, "duration", "duration"},
      {K::network, "network", "network"},
  }};
};

template <>
struct Foundation::EnumTraits<Quillmere::Art::CodingKeys> {
  using K = Quillmere::Art::CodingKeys;
  static constexpr bool hasRawValues = false;
  static constexpr std::array<Foundation::EnumCase<K>, 9> cases{{
      {K::poster, "poster", "poster"},
      {K::fanart, "fanart", "fanart"},
      {K::fanartOirg, "fanartOirg", "fanartOirg"},
      {K::thumb, "thumb", "thumb"},
      {K::banner, "banner", "banner"},
      {K::clearart, "clearart", "clearart"},
      {K::clearlogo, "clearlogo", "clearlogo"},
      {K::landscape, "landscape", "landscape"},
      {K::icon, "icon", "icon"},
  }};
};

template <>
struct Foundation::EnumTraits<Quillmere::I18NInfoLabels::CodingKeys> {
  using K = Quillmere::I18NInfoLabels::CodingKeys;
  // parentTitles is the only case in this table whose third column differs from its name
  // (parent_titles).
  static constexpr bool hasRawValues = true;
  static constexpr std::array<Foundation::EnumCase<K>, 8> cases{{
      {K::title, "title", "title"},
      {K::lang, "lang", "lang"},
      {K::parentTitles, "parentTitles", "parent_titles"},
      {K::plot, "plot", "plot"},
      {K::plotoutline, "plotoutline", "plotoutline"},
      {K::trailer, "trailer", "trailer"},
      {K::tagline, "tagline", "tagline"},
      {K::art, "art", "art"},
  }};
};

template <>
struct Foundation::EnumTraits<Quillmere::Cast::CodingKeys> {
  using K = Quillmere::Cast::CodingKeys;
  static constexpr bool hasRawValues = false;
  static constexpr std::array<Foundation::EnumCase<K>, 4> cases{{
      {K::name, "name", "name"},
      {K::role, "role", "role"},
      {K::thumbnail, "thumbnail", "thumbnail"},
      {K::order, "order", "order"},
  }};
};

template <>
struct Foundation::EnumTraits<Quillmere::SupportedServices::CodingKeys> {
  using K = Quillmere::SupportedServices::CodingKeys;
  // Seven cases match the seven members. slug and fanart stay in the key table, so they still
  // round-trip through encode even though getIDs drops them.
  static constexpr bool hasRawValues = false;
  static constexpr std::array<Foundation::EnumCase<K>, 7> cases{{
      {K::csfd, "csfd", "csfd"},
      {K::imdb, "imdb", "imdb"},
      {K::trakt, "trakt", "trakt"},
      {K::tvdb, "tvdb", "tvdb"},
      {K::slug, "slug", "slug"},
      {K::tmdb, "tmdb", "tmdb"},
      {K::fanart, "fanart", "fanart"},
  }};
};

// Every type in this header has a registration here; a new record type needs its own line
// alongside its hash() and ==.
FOUNDATION_STD_HASH(Quillmere::InfoLabels);
FOUNDATION_STD_HASH(Quillmere::Art);
FOUNDATION_STD_HASH(Quillmere::I18NInfoLabels);
FOUNDATION_STD_HASH(Quillmere::Cast);
FOUNDATION_STD_HASH(Quillmere::SupportedServices);
