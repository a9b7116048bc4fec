/*
 * Declares the search-response records together with the tables that map each field to its JSON
 * key. Each record has the same set of members: decode and encode through Foundation containers,
 * hash, defaulted equality, and the fromJSON, fromData and toData trio implemented in
 * FilterResult.cpp. The EnumTraits specializations after the namespace give, for each CodingKeys
 * case, its case name and the key text. Where those two differ, the key text is what the reply
 * uses.
 */
#pragma once
// The search-response envelope: the whole answer, its shard counts, match count and hits.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Quillmere/records/InfoData.hpp"
#include "foundation/Enum.hpp"
#include "foundation/Hashing.hpp"
#include "foundation/JSON.hpp"
#include "foundation/String.hpp"

namespace Quillmere {

// Shard counts are taken as received. Nothing here checks that successful, skipped and failed add
// up to total.
struct Shards {
  std::int64_t total = 0;
  std::int64_t successful = 0;
  std::int64_t skipped = 0;
  std::int64_t failed = 0;

  enum class CodingKeys { total, successful, skipped, failed };

  static Shards decode(Foundation::Decoder& decoder);
  void encode(Foundation::Encoder& encoder) const;
  void hash(Foundation::Hasher& hasher) const;
  bool operator==(const Shards&) const = default;

  static Shards fromJSON(std::string_view body);  // Model
  static Shards fromData(std::string_view data);  // DataConvertible
  std::string toData() const;
};

// A count paired with the text that qualifies it. relation is kept as received and is not checked
// against any fixed set of words.
struct Total {
  std::int64_t value = 0;
  Foundation::String relation;

  enum class CodingKeys { value, relation };

  static Total decode(Foundation::Decoder& decoder);
  void encode(Foundation::Encoder& encoder) const;
  void hash(Foundation::Hasher& hasher) const;
  bool operator==(const Total&) const = default;

  static Total fromJSON(std::string_view body);  // Model
  static Total fromData(std::string_view data);  // DataConvertible
  std::string toData() const;
};

// `data` stands under the key "hits".
struct Hits {
  Total total;
  std::optional<std::vector<InfoData>> data;

  enum class CodingKeys { total, data };

  static Hits decode(Foundation::Decoder& decoder);
  void encode(Foundation::Encoder& encoder) const;
  void hash(Foundation::Hasher& hasher) const;
  bool operator==(const Hits&) const = default;

  static Hits fromJSON(std::string_view body);  // Model
  static Hits fromData(std::string_view data);  // DataConvertible
  std::string toData() const;
};

// The whole catalogue response.
struct FilterResult {
  std::optional<std::int64_t> took;
  std::optional<bool> timedOut;
  std::optional<Shards> shards;
  Hits hits;

  enum class CodingKeys { took, timedOut, shards, hits };

  static FilterResult decode(Foundation::Decoder& decoder);
  void encode(Foundation::Encoder& encoder) const;
  void hash(Foundation::Hasher& hasher) const;
  bool operator==(const FilterResult&) const = default;

  static FilterResult fromJSON(std::string_view body);  // Model
  static FilterResult fromData(std::string_view data);  // DataConvertible
  std::string toData() const;
};

}  // namespace Quillmere

// hasRawValues is false and every key text equals its case name, so the JSON keys are the field
// names themselves.
template <>
struct Foundation::EnumTraits<Quillmere::Shards::CodingKeys> {
  using K = Quillmere::Shards::CodingKeys;
  static constexpr bool hasRawValues = false;
  // A case added to CodingKeys needs an entry here as well. The array's size is fixed by hand, and
  // if it is raised without a new entry, std::array fills the gap with a default-constructed one
  // and still compiles.
  static constexpr std::array<Foundation::EnumCase<K>, 4> cases{{
      {K::total, "total", "total"},
      {K::successful, "successful", "successful"},
      {K::skipped, "skipped", "skipped"},
      {K::failed, "failed", "failed"},
  }};
};

template <>
struct Foundation::EnumTraits<Quillmere::Total::CodingKeys> {
  using K = Quillmere::Total::CodingKeys;
  static constexpr bool hasRawValues = false;
  static constexpr std::array<Foundation::EnumCase<K>, 2> cases{{
      {K::value, "value", "value"},
      {K::relation, "relation", "relation"},
  }};
};

// The third column is the JSON key. data is written and read under "hits", so the reply nests its
// list as hits.hits.
template <>
struct Foundation::EnumTraits<Quillmere::Hits::CodingKeys> {
  using K = Quillmere::Hits::CodingKeys;
  static constexpr bool hasRawValues = true;
  static constexpr std::array<Foundation::EnumCase<K>, 2> cases{{
      {K::total, "total", "total"},
      {K::data, "data", "hits"},
  }};
};

template <>
struct Foundation::EnumTraits<Quillmere::FilterResult::CodingKeys> {
  using K = Quillmere::FilterResult::CodingKeys;
  static constexpr bool hasRawValues = true;
  // timed_out and _shards are the reply's own spellings; the middle column keeps the C++ field
  // names.
  static constexpr std::array<Foundation::EnumCase<K>, 4> cases{{
      {K::took, "took", "took"},
      {K::timedOut, "timedOut", "timed_out"},
      {K::shards, "shards", "_shards"},
      {K::hits, "hits", "hits"},
  }};
};

FOUNDATION_STD_HASH(Quillmere::Shards);
FOUNDATION_STD_HASH(Quillmere::Total);
FOUNDATION_STD_HASH(Quillmere::Hits);
FOUNDATION_STD_HASH(Quillmere::FilterResult);
