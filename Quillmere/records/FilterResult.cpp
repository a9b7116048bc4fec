/*
 * Reads and writes the four search-response records through Foundation's keyed coding containers,
 * one key at a time, each record nesting the next: FilterResult holds Hits, Hits holds Total and
 * the InfoData list, and Shards sits beside Hits. Required keys go through decode and optional
 * ones through decodeIfPresent. Each encode makes the same split with encode and encodeIfPresent,
 * so a field optional on one side is optional on the other. The key texts are not spelled out here
 * but in the EnumTraits of each CodingKeys in FilterResult.hpp.
 */
#include "Quillmere/records/FilterResult.hpp"

namespace Quillmere {

// All four counts are read with decode, so each is required inside the shard object, even though
// that object is optional in FilterResult.
Shards Shards::decode(Foundation::Decoder& decoder) {
  auto c = decoder.container();
  Shards r;
  r.total = c.decode<std::int64_t>(CodingKeys::total);
  r.successful = c.decode<std::int64_t>(CodingKeys::successful);
  r.skipped = c.decode<std::int64_t>(CodingKeys::skipped);
  r.failed = c.decode<std::int64_t>(CodingKeys::failed);
  return r;
}

void Shards::encode(Foundation::Encoder& encoder) const {
  auto c = encoder.container();
  c.encode(CodingKeys::total, total);
  c.encode(CodingKeys::successful, successful);
  c.encode(CodingKeys::skipped, skipped);
  c.encode(CodingKeys::failed, failed);
}

// Fields are fed in declaration order. These are the same fields the defaulted == compares, so two
// equal values feed the hasher the same sequence; a field added to the struct belongs in both.
void Shards::hash(Foundation::Hasher& hasher) const {
  Foundation::feed(hasher, total);
  Foundation::feed(hasher, successful);
  Foundation::feed(hasher, skipped);
  Foundation::feed(hasher, failed);
}

// fromJSON and fromData run the same decode under two names, one for each protocol marked in the
// header. The same pairing repeats for Total, Hits and FilterResult below.
Shards Shards::fromJSON(std::string_view body) {
  return Foundation::JSONDecoder().decode<Shards>(body);
}
Shards Shards::fromData(std::string_view data) {
  return Foundation::JSONDecoder().decode<Shards>(data);
}
std::string Shards::toData() const {
  return Foundation::JSONEncoder().encode(*this);
}

Total Total::decode(Foundation::Decoder& decoder) {
  auto c = decoder.container();
  Total r;
  r.value = c.decode<std::int64_t>(CodingKeys::value);
  r.relation = c.decode<Foundation::String>(CodingKeys::relation);
  return r;
}

void Total::encode(Foundation::Encoder& encoder) const {
  auto c = encoder.container();
  c.encode(CodingKeys::value, value);
  c.encode(CodingKeys::relation, relation);
}

void Total::hash(Foundation::Hasher& hasher) const {
  Foundation::feed(hasher, value);
  Foundation::feed(hasher, relation);
}

Total Total::fromJSON(std::string_view body) {
  return Foundation::JSONDecoder().decode<Total>(body);
}
Total Total::fromData(std::string_view data) {
  return Foundation::JSONDecoder().decode<Total>(data);
}
std::string Total::toData() const {
  return Foundation::JSONEncoder().encode(*this);
}

// total must be present, while the hit list may be missing. A missing list leaves data as nullopt,
// which is not the same value as an empty vector under ==.
Hits Hits::decode(Foundation::Decoder& decoder) {
  auto c = decoder.container();
  Hits r;
  r.total = c.decode<Total>(CodingKeys::total);
  r.data = c.decodeIfPresent<std::vector<InfoData>>(CodingKeys::data);
  return r;
}

void Hits::encode(Foundation::Encoder& encoder) const {
  auto c = encoder.container();
  c.encode(CodingKeys::total, total);
  c.encodeIfPresent(CodingKeys::data, data);
}

void Hits::hash(Foundation::Hasher& hasher) const {
  Foundation::feed(hasher, total);
  Foundation::feed(hasher, data);
}

Hits Hits::fromJSON(std::string_view body) {
  return Foundation::JSONDecoder().decode<Hits>(body);
}
Hits Hits::fromData(std::string_view data) {
  return Foundation::JSONDecoder().decode<Hits>(data);
}
std::string Hits::toData() const {
  return Foundation::JSONEncoder().encode(*this);
}

// Only hits is required here; took, timed_out and _shards may be absent from the reply and then
// stay nullopt.
FilterResult FilterResult::decode(Foundation::Decoder& decoder) {
  auto c = decoder.container();
  FilterResult r;
  r.took = c.decodeIfPresent<std::int64_t>(CodingKeys::took);
  r.timedOut = c.decodeIfPresent<bool>(CodingKeys::timedOut);
  r.shards = c.decodeIfPresent<Shards>(CodingKeys::shards);
  r.hits = c.decode<Hits>(CodingKeys::hits);
  return r;
}

void FilterResult::encode(Foundation::Encoder& encoder) const {
  auto c = encoder.container();
  c.encodeIfPresent(CodingKeys::took, took);
  c.encodeIfPresent(CodingKeys::timedOut, timedOut);
  c.encodeIfPresent(CodingKeys::shards, shards);
  c.encode(CodingKeys::hits, hits);
}

void FilterResult::hash(Foundation::Hasher& hasher) const {
  Foundation::feed(hasher, took);
  Foundation::feed(hasher, timedOut);
  Foundation::feed(hasher, shards);
  Foundation::feed(hasher, hits);
}

FilterResult FilterResult::fromJSON(std::string_view body) {
  return Foundation::JSONDecoder().decode<FilterResult>(body);
}
FilterResult FilterResult::fromData(std::string_view data) {
  return Foundation::JSONDecoder().decode<FilterResult>(data);
}
std::string FilterResult::toData() const {
  return Foundation::JSONEncoder().encode(*this);
}

}  // namespace Quillmere
