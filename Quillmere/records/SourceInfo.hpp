/*
 * Declares the source document of one catalogue title with its nested format flags, per-service
 * ratings and videos. Each is a plain value type with decode, encode, hash, equality and JSON
 * entry points. The EnumTraits specializations at the end pair each CodingKeys case with two
 * names. Where hasRawValues is set, the second name is the JSON key, such as parent_id for
 * parentID. SourceInfo also declares the localized labels, detail rows and trailers that
 * LanguageChoice.cpp and MovieData.cpp build from these fields. The closing macro lines apply the
 * foundation hash hook to the four types.
 */
#pragma once
// The media document of one catalogue title and its format flags, ratings and videos.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Quillmere/records/InfoLabels.hpp"
#include "Quillmere/records/StreamInfo.hpp"
#include "foundation/Enum.hpp"
#include "foundation/Hashing.hpp"
#include "foundation/JSON.hpp"
#include "foundation/String.hpp"

namespace Quillmere {

// Video-format flags; every field is required.
struct StreamsFormatInfo {
  // These defaults matter only for a default-built value, since decode overwrites all three flags.
  bool hdr = false;
  bool dv = false;
  bool the3D = false;
  // Names of HDR formats, which videoFormat ignores when it builds the video row.
  std::vector<Foundation::String> hdrFormats;

  // The traits set hasRawValues, so the3D and hdrFormats travel as "3d" and "hdr_formats".
  enum class CodingKeys { hdr, dv, the3D, hdrFormats };

  static StreamsFormatInfo decode(Foundation::Decoder& decoder);
  void encode(Foundation::Encoder& encoder) const;
  void hash(Foundation::Hasher& hasher) const;
  // Compares the same four fields that hash feeds.
  bool operator==(const StreamsFormatInfo&) const = default;

  static StreamsFormatInfo fromJSON(std::string_view body);  // Model
  static StreamsFormatInfo fromData(std::string_view data);  // DataConvertible
  std::string toData() const;
};

// The rating of a title at one rating source.
struct KVRRating {
  // A score whose tenfold value, truncated, becomes the rating text, so 7.85 shows as "78 %".
  std::optional<double> rating;
  std::optional<std::int64_t> votes;

  // The traits set no raw values, and both names of each case equal the field name.
  enum class CodingKeys { rating, votes };

  static KVRRating decode(Foundation::Decoder& decoder);
  void encode(Foundation::Encoder& encoder) const;
  void hash(Foundation::Hasher& hasher) const;
  bool operator==(const KVRRating&) const = default;

  // KVRRating has fromJSON but no fromData or toData, so the adopts checks list it as Model only.
  static KVRRating fromJSON(std::string_view body);  // Model
};

// One video of a title, such as a trailer.
struct VideoElement {
  std::optional<Foundation::String> type;
  // getTrailers keeps a video only when this address contains "youtube".
  std::optional<Foundation::String> url;
  std::optional<Foundation::String> lang;

  enum class CodingKeys { type, url, lang };

  // Every key is read with decodeIfPresent, so missing keys leave fields empty.
  static VideoElement decode(Foundation::Decoder& decoder);
  void encode(Foundation::Encoder& encoder) const;
  void hash(Foundation::Hasher& hasher) const;
  bool operator==(const VideoElement&) const = default;

  static VideoElement fromJSON(std::string_view body);  // Model
};

// The object under "_source". Keys are read in key-set order, which differs from the stored order.
struct SourceInfo {
  std::optional<Foundation::String> parentID;
  // Optional, so an absent flag stays distinct from false.
  std::optional<bool> adult;
  std::optional<Foundation::String> dateAdded;
  std::optional<Foundation::String> country;
  std::optional<Foundation::String> language;
  std::optional<std::int64_t> revenue;
  std::optional<std::int64_t> budget;
  std::optional<std::int64_t> playCount;
  // Supplies the year, genre, duration and rating-class rows in getMovieData.
  std::optional<InfoLabels> infoLabels;
  // One entry per language. localizedInfoLabels reads only the sk, cs and en entries, taking the
  // first of each.
  std::optional<std::vector<I18NInfoLabels>> i18NInfoLabels;
  std::optional<SupportedServices> services;
  std::optional<std::vector<Cast>> cast;
  std::optional<std::int64_t> childrenCount;
  std::optional<std::int64_t> totalChildrenCount;
  std::optional<StreamInfo> streamInfo;
  std::optional<AvailableStreams> availableStreams;
  std::optional<std::vector<VideoElement>> videos;
  // Keyed by service name, of which makeRating reads only csfd, imdb, tmdb and trakt.
  std::optional<std::map<Foundation::String, KVRRating>> ratings;
  std::optional<Foundation::String> rootParent;
  // The only field decoded as required and always encoded.
  std::vector<Foundation::String> tags;
  // Its flags give the video row of getMovieData.
  std::optional<StreamsFormatInfo> streamsFormatInfo;

  // The Slovak, Czech and English labels merged by the preferred language.
  I18NInfoLabels localizedInfoLabels() const;
  // Detail rows, one label-to-value entry each, in display order.
  std::vector<std::map<Foundation::String, Foundation::String>> getMovieData() const;
  // The "youtube" video addresses, in list order.
  std::vector<Foundation::String> getTrailers() const;

  // decode and encode walk the keys in this case order. Each case needs a matching traits entry
  // below.
  enum class CodingKeys {
    parentID,
    adult,
    services,
    tags,
    country,
    language,
    revenue,
    budget,
    videos,
    ratings,
    dateAdded,
    rootParent,
    infoLabels,
    i18NInfoLabels,
    cast,
    playCount,
    childrenCount,
    availableStreams,
    streamInfo,
    streamsFormatInfo,
    totalChildrenCount
  };

  static SourceInfo decode(Foundation::Decoder& decoder);
  void encode(Foundation::Encoder& encoder) const;
  void hash(Foundation::Hasher& hasher) const;
  // Compares every field, nested records included.
  bool operator==(const SourceInfo&) const = default;

  static SourceInfo fromJSON(std::string_view body);  // Model
  static SourceInfo fromData(std::string_view data);  // DataConvertible
  std::string toData() const;
};

}  // namespace Quillmere

// hasRawValues is set, so the third column supplies the JSON names.
template <>
struct Foundation::EnumTraits<Quillmere::StreamsFormatInfo::CodingKeys> {
  using K = Quillmere::StreamsFormatInfo::CodingKeys;
  static constexpr bool hasRawValues = true;
  static constexpr std::array<Foundation::EnumCase<K>, 4> cases{{
      {K::hdr, "hdr", "hdr"},
      {K::dv, "dv", "dv"},
      {K::the3D, "the3D", "3d"},
      {K::hdrFormats, "hdrFormats", "hdr_formats"},
  }};
};

template <>
struct Foundation::EnumTraits<Quillmere::KVRRating::CodingKeys> {
  using K = Quillmere::KVRRating::CodingKeys;
  // No raw values, and both columns already name each key the same.
  static constexpr bool hasRawValues = false;
  static constexpr std::array<Foundation::EnumCase<K>, 2> cases{{
      {K::rating, "rating", "rating"},
      {K::votes, "votes", "votes"},
  }};
};

template <>
struct Foundation::EnumTraits<Quillmere::VideoElement::CodingKeys> {
  using K = Quillmere::VideoElement::CodingKeys;
  // Raw values are set, though each equals the case name.
  static constexpr bool hasRawValues = true;
  static constexpr std::array<Foundation::EnumCase<K>, 3> cases{{
      {K::type, "type", "type"},
      {K::url, "url", "url"},
      {K::lang, "lang", "lang"},
  }};
};

template <>
struct Foundation::EnumTraits<Quillmere::SourceInfo::CodingKeys> {
  using K = Quillmere::SourceInfo::CodingKeys;
  static constexpr bool hasRawValues = true;
  // The array size must equal the case count. Each camel-case field maps to a snake-case JSON key.
  static constexpr std::array<Foundation::EnumCase<K>, 21> cases{{
      {K::parentID, "parentID", "parent_id"},
      {K::adult, "adult", "adult"},
      {K::services, "services", "services"},
      {K::tags, "tags", "tags"},
      {K::country, "country", "country"},
      {K::language, "language", "language"},
      {K::revenue, "revenue", "revenue"},
      {K::budget, "budget", "budget"},
      {K::videos, "videos", "videos"},
      {K::ratings, "ratings", "ratings"},
      {K::dateAdded, "dateAdded", "date_added"},
      {K::rootParent, "rootParent", "root_parent"},
      {K::infoLabels, "infoLabels", "info_labels"},
      {K::i18NInfoLabels, "i18NInfoLabels", "i18n_info_labels"},
      {K::cast, "cast", "cast"},
      {K::playCount, "playCount", "play_count"},
      {K::childrenCount, "childrenCount", "children_count"},
      {K::availableStreams, "availableStreams", "available_streams"},
      {K::streamInfo, "streamInfo", "stream_info"},
      {K::streamsFormatInfo, "streamsFormatInfo", "streams_format_info"},
      {K::totalChildrenCount, "totalChildrenCount", "total_children_count"},
  }};
};

FOUNDATION_STD_HASH(Quillmere::StreamsFormatInfo);
FOUNDATION_STD_HASH(Quillmere::KVRRating);
FOUNDATION_STD_HASH(Quillmere::VideoElement);
FOUNDATION_STD_HASH(Quillmere::SourceInfo);
