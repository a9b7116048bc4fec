/*
 * Declares the records of one search hit, InfoData over an optional TvInfo over an optional
 * TVStation, with every member optional. The EnumTraits specialisations at the end bind each
 * CodingKeys enum to its spellings. InfoData's third-column spellings use a leading underscore or
 * snake case ("_id", "tv_info"), while TVStation's and TvInfo's repeat their case names. Adding a
 * member means touching the struct, its CodingKeys, the matching cases array and its bound, and
 * decode, encode and hash in InfoData.cpp.
 */
#pragma once
// One catalogue hit and its TV programme entry.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Quillmere/records/SourceInfo.hpp"
#include "foundation/Enum.hpp"
#include "foundation/Hashing.hpp"
#include "foundation/JSON.hpp"
#include "foundation/String.hpp"

namespace Quillmere {

// A forward declaration is enough because makeMovie is only declared here; code that defines or
// calls it needs the complete type.
struct KVRMovie;  // KVRMovie.hpp

struct TVStation {
  std::optional<Foundation::String> name;
  std::optional<Foundation::String> logo;

  enum class CodingKeys { name, logo };

  static TVStation decode(Foundation::Decoder& decoder);
  void encode(Foundation::Encoder& encoder) const;
  void hash(Foundation::Hasher& hasher) const;
  bool operator==(const TVStation&) const = default;

  static TVStation fromJSON(std::string_view body);  // Model
};

// "date" and "end" are kept as sent, not parsed as times.
struct TvInfo {
  std::optional<TVStation> station;
  std::optional<Foundation::String> date;
  std::optional<Foundation::String> end;
  std::optional<Foundation::String> csfdID;

  enum class CodingKeys { station, date, end, csfdID };

  static TvInfo decode(Foundation::Decoder& decoder);
  void encode(Foundation::Encoder& encoder) const;
  void hash(Foundation::Hasher& hasher) const;
  bool operator==(const TvInfo&) const = default;

  static TvInfo fromJSON(std::string_view body);  // Model
};

// One hit of a search response.
struct InfoData {
  std::optional<Foundation::String> index;
  std::optional<Foundation::String> type;
  std::optional<Foundation::String> id;
  std::optional<double> score;
  std::optional<SourceInfo> source;
  std::optional<TvInfo> tvInfo;

  // Enumerator order differs from member order, and the EnumTraits table below follows this enum's
  // order, not the members'.
  enum class CodingKeys { id, score, source, tvInfo, index, type };

  // The presentation record of this hit; the placeholder when it cannot be presented.
  KVRMovie makeMovie(std::int64_t totalCount) const;

  static InfoData decode(Foundation::Decoder& decoder);
  void encode(Foundation::Encoder& encoder) const;
  void hash(Foundation::Hasher& hasher) const;
  bool operator==(const InfoData&) const = default;

  static InfoData fromJSON(std::string_view body);  // Model
  static InfoData fromData(std::string_view data);  // DataConvertible
  std::string toData() const;
};

}  // namespace Quillmere

template <>
struct Foundation::EnumTraits<Quillmere::TVStation::CodingKeys> {
  using K = Quillmere::TVStation::CodingKeys;
  static constexpr bool hasRawValues = false;
  static constexpr std::array<Foundation::EnumCase<K>, 2> cases{{
      {K::name, "name", "name"},
      {K::logo, "logo", "logo"},
  }};
};

template <>
struct Foundation::EnumTraits<Quillmere::TvInfo::CodingKeys> {
  using K = Quillmere::TvInfo::CodingKeys;
  static constexpr bool hasRawValues = true;
  static constexpr std::array<Foundation::EnumCase<K>, 4> cases{{
      {K::station, "station", "station"},
      {K::date, "date", "date"},
      {K::end, "end", "end"},
      {K::csfdID, "csfdID", "csfdID"},
  }};
};

template <>
struct Foundation::EnumTraits<Quillmere::InfoData::CodingKeys> {
  using K = Quillmere::InfoData::CodingKeys;
  static constexpr bool hasRawValues = true;
  // Every third-column spelling here differs from its case name ("_id", "tv_info"). The array
  // bound 6 has to track the number of CodingKeys cases.
  static constexpr std::array<Foundation::EnumCase<K>, 6> cases{{
      {K::id, "id", "_id"},
      {K::score, "score", "_score"},
      {K::source, "source", "_source"},
      {K::tvInfo, "tvInfo", "tv_info"},
      {K::index, "index", "_index"},
      {K::type, "type", "_type"},
  }};
};

// These are registered outside the namespace with fully qualified names, and each type named here
// supplies the hash() declared above.
FOUNDATION_STD_HASH(Quillmere::TVStation);
FOUNDATION_STD_HASH(Quillmere::TvInfo);
FOUNDATION_STD_HASH(Quillmere::InfoData);
