/*
 * Reads, writes and hashes the records of one search hit: InfoData holds an optional TvInfo, which
 * holds an optional TVStation. Decoding InfoData asks for a TvInfo under its tvInfo key, and
 * TvInfo in turn asks for a TVStation, so one JSON body fills the whole tree. Every member is
 * optional, is read with decodeIfPresent and written with encodeIfPresent, and is keyed by its
 * type's CodingKeys, whose spellings sit in the header's EnumTraits tables. Each fromJSON or
 * fromData call builds its own JSONDecoder, so no state is shared between calls.
 */
#include "Quillmere/records/InfoData.hpp"

namespace Quillmere {

TVStation TVStation::decode(Foundation::Decoder& decoder) {
  auto c = decoder.container();
  TVStation r;
  r.name = c.decodeIfPresent<Foundation::String>(CodingKeys::name);
  r.logo = c.decodeIfPresent<Foundation::String>(CodingKeys::logo);
  return r;
}

void TVStation::encode(Foundation::Encoder& encoder) const {
  auto c = encoder.container();
  c.encodeIfPresent(CodingKeys::name, name);
  c.encodeIfPresent(CodingKeys::logo, logo);
}

void TVStation::hash(Foundation::Hasher& hasher) const {
  Foundation::feed(hasher, name);
  Foundation::feed(hasher, logo);
}

TVStation TVStation::fromJSON(std::string_view body) {
  return Foundation::JSONDecoder().decode<TVStation>(body);
}

TvInfo TvInfo::decode(Foundation::Decoder& decoder) {
  auto c = decoder.container();
  TvInfo r;
  r.station = c.decodeIfPresent<TVStation>(CodingKeys::station);
  r.date = c.decodeIfPresent<Foundation::String>(CodingKeys::date);
  r.end = c.decodeIfPresent<Foundation::String>(CodingKeys::end);
  r.csfdID = c.decodeIfPresent<Foundation::String>(CodingKeys::csfdID);
  return r;
}

void TvInfo::encode(Foundation::Encoder& encoder) const {
  auto c = encoder.container();
  c.encodeIfPresent(CodingKeys::station, station);
  c.encodeIfPresent(CodingKeys::date, date);
  c.encodeIfPresent(CodingKeys::end, end);
  c.encodeIfPresent(CodingKeys::csfdID, csfdID);
}

void TvInfo::hash(Foundation::Hasher& hasher) const {
  Foundation::feed(hasher, station);
  Foundation::feed(hasher, date);
  Foundation::feed(hasher, end);
  Foundation::feed(hasher, csfdID);
}

TvInfo TvInfo::fromJSON(std::string_view body) {
  return Foundation::JSONDecoder().decode<TvInfo>(body);
}

InfoData InfoData::decode(Foundation::Decoder& decoder) {
  auto c = decoder.container();
  InfoData r;
  r.id = c.decodeIfPresent<Foundation::String>(CodingKeys::id);
  r.score = c.decodeIfPresent<double>(CodingKeys::score);
  r.source = c.decodeIfPresent<SourceInfo>(CodingKeys::source);
  r.tvInfo = c.decodeIfPresent<TvInfo>(CodingKeys::tvInfo);
  r.index = c.decodeIfPresent<Foundation::String>(CodingKeys::index);
  r.type = c.decodeIfPresent<Foundation::String>(CodingKeys::type);
  return r;
}

void InfoData::encode(Foundation::Encoder& encoder) const {
  auto c = encoder.container();
  c.encodeIfPresent(CodingKeys::id, id);
  c.encodeIfPresent(CodingKeys::score, score);
  c.encodeIfPresent(CodingKeys::source, source);
  c.encodeIfPresent(CodingKeys::tvInfo, tvInfo);
  c.encodeIfPresent(CodingKeys::index, index);
  c.encodeIfPresent(CodingKeys::type, type);
}

// Feeds members in declaration order, index and type first, not in encode order. The six fed
// members are exactly those the defaulted operator== compares, so records that are equal under ==
// get equal hashes.
void InfoData::hash(Foundation::Hasher& hasher) const {
  Foundation::feed(hasher, index);
  Foundation::feed(hasher, type);
  Foundation::feed(hasher, id);
  Foundation::feed(hasher, score);
  Foundation::feed(hasher, source);
  Foundation::feed(hasher, tvInfo);
}

InfoData InfoData::fromJSON(std::string_view body) {
  return Foundation::JSONDecoder().decode<InfoData>(body);
}
// Runs the same decode as fromJSON; the two names fill the Model and DataConvertible roles, so a
// change to one should be mirrored in the other.
InfoData InfoData::fromData(std::string_view data) {
  return Foundation::JSONDecoder().decode<InfoData>(data);
}
// Pairs with fromData: both go through the same InfoData key table, so renaming a spelling there
// changes both the text written and the text accepted.
std::string InfoData::toData() const {
  return Foundation::JSONEncoder().encode(*this);
}

}  // namespace Quillmere
