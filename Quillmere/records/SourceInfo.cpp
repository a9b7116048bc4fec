/*
 * Implements decoding, encoding, hashing and the JSON entry points for the source document and its
 * nested format, rating and video records. Each decode opens a keyed container and fills a
 * default-built value field by field, and each encode writes the same fields under the same keys.
 * Each hash feeds every field into the hasher, so values that compare equal hash equally. fromJSON
 * and fromData both decode with the JSON decoder, and toData encodes with the JSON encoder, so
 * data round-trips through the key names that the enum traits in the header give.
 */
#include "Quillmere/records/SourceInfo.hpp"

namespace Quillmere {

StreamsFormatInfo StreamsFormatInfo::decode(Foundation::Decoder& decoder) {
  auto c = decoder.container();
  StreamsFormatInfo r;
  // Every format key is read with decode instead of decodeIfPresent, because none of these fields
  // is optional.
  r.hdr = c.decode<bool>(CodingKeys::hdr);
  r.dv = c.decode<bool>(CodingKeys::dv);
  r.the3D = c.decode<bool>(CodingKeys::the3D);
  r.hdrFormats = c.decode<std::vector<Foundation::String>>(CodingKeys::hdrFormats);
  return r;
}

void StreamsFormatInfo::encode(Foundation::Encoder& encoder) const {
  auto c = encoder.container();
  c.encode(CodingKeys::hdr, hdr);
  c.encode(CodingKeys::dv, dv);
  c.encode(CodingKeys::the3D, the3D);
  // The traits supply the JSON names, so the3D is written as "3d" and hdrFormats as "hdr_formats".
  c.encode(CodingKeys::hdrFormats, hdrFormats);
}

void StreamsFormatInfo::hash(Foundation::Hasher& hasher) const {
  Foundation::feed(hasher, hdr);
  Foundation::feed(hasher, dv);
  Foundation::feed(hasher, the3D);
  // Feeds the same four fields that the defaulted operator== compares.
  Foundation::feed(hasher, hdrFormats);
}

StreamsFormatInfo StreamsFormatInfo::fromJSON(std::string_view body) {
  return Foundation::JSONDecoder().decode<StreamsFormatInfo>(body);
}
// Decodes exactly as fromJSON does. The two differ only in which concept each satisfies.
StreamsFormatInfo StreamsFormatInfo::fromData(std::string_view data) {
  return Foundation::JSONDecoder().decode<StreamsFormatInfo>(data);
}
// Produces JSON text, so fromData reads the result back through the same keys.
std::string StreamsFormatInfo::toData() const {
  return Foundation::JSONEncoder().encode(*this);
}

KVRRating KVRRating::decode(Foundation::Decoder& decoder) {
  auto c = decoder.container();
  KVRRating r;
  // Both fields are optional, so an absent key leaves the field empty.
  r.rating = c.decodeIfPresent<double>(CodingKeys::rating);
  r.votes = c.decodeIfPresent<std::int64_t>(CodingKeys::votes);
  return r;
}

void KVRRating::encode(Foundation::Encoder& encoder) const {
  auto c = encoder.container();
  // encodeIfPresent writes nothing for an empty field, so keys missing on input stay missing on
  // output.
  c.encodeIfPresent(CodingKeys::rating, rating);
  c.encodeIfPresent(CodingKeys::votes, votes);
}

// Both optionals are fed, so an empty score and a zero score can hash differently.
void KVRRating::hash(Foundation::Hasher& hasher) const {
  Foundation::feed(hasher, rating);
  Foundation::feed(hasher, votes);
}

KVRRating KVRRating::fromJSON(std::string_view body) {
  return Foundation::JSONDecoder().decode<KVRRating>(body);
}

VideoElement VideoElement::decode(Foundation::Decoder& decoder) {
  auto c = decoder.container();
  VideoElement r;
  // Each JSON key equals its field name, per the traits.
  r.type = c.decodeIfPresent<Foundation::String>(CodingKeys::type);
  r.url = c.decodeIfPresent<Foundation::String>(CodingKeys::url);
  r.lang = c.decodeIfPresent<Foundation::String>(CodingKeys::lang);
  return r;
}

// Absent fields are left out of the output, mirroring decode.
void VideoElement::encode(Foundation::Encoder& encoder) const {
  auto c = encoder.container();
  c.encodeIfPresent(CodingKeys::type, type);
  c.encodeIfPresent(CodingKeys::url, url);
  c.encodeIfPresent(CodingKeys::lang, lang);
}

// Feeds all three fields, matching the defaulted equality.
void VideoElement::hash(Foundation::Hasher& hasher) const {
  Foundation::feed(hasher, type);
  Foundation::feed(hasher, url);
  Foundation::feed(hasher, lang);
}

VideoElement VideoElement::fromJSON(std::string_view body) {
  return Foundation::JSONDecoder().decode<VideoElement>(body);
}

// Fields are read in CodingKeys order, not declaration order.
SourceInfo SourceInfo::decode(Foundation::Decoder& decoder) {
  auto c = decoder.container();
  SourceInfo r;
  r.parentID = c.decodeIfPresent<Foundation::String>(CodingKeys::parentID);
  r.adult = c.decodeIfPresent<bool>(CodingKeys::adult);
  r.services = c.decodeIfPresent<SupportedServices>(CodingKeys::services);
  // tags is the one key read with decode, so it is the only required key of the document.
  r.tags = c.decode<std::vector<Foundation::String>>(CodingKeys::tags);
  r.country = c.decodeIfPresent<Foundation::String>(CodingKeys::country);
  r.language = c.decodeIfPresent<Foundation::String>(CodingKeys::language);
  r.revenue = c.decodeIfPresent<std::int64_t>(CodingKeys::revenue);
  r.budget = c.decodeIfPresent<std::int64_t>(CodingKeys::budget);
  r.videos = c.decodeIfPresent<std::vector<VideoElement>>(CodingKeys::videos);
  // Ratings are keyed by service name, and makeRating matches those names byte for byte.
  r.ratings = c.decodeIfPresent<std::map<Foundation::String, KVRRating>>(CodingKeys::ratings);
  r.dateAdded = c.decodeIfPresent<Foundation::String>(CodingKeys::dateAdded);
  r.rootParent = c.decodeIfPresent<Foundation::String>(CodingKeys::rootParent);
  r.infoLabels = c.decodeIfPresent<InfoLabels>(CodingKeys::infoLabels);
  // Every language entry is kept here, and localizedInfoLabels later takes the first one per
  // language.
  r.i18NInfoLabels = c.decodeIfPresent<std::vector<I18NInfoLabels>>(CodingKeys::i18NInfoLabels);
  r.cast = c.decodeIfPresent<std::vector<Cast>>(CodingKeys::cast);
  r.playCount = c.decodeIfPresent<std::int64_t>(CodingKeys::playCount);
  r.childrenCount = c.decodeIfPresent<std::int64_t>(CodingKeys::childrenCount);
  r.availableStreams = c.decodeIfPresent<AvailableStreams>(CodingKeys::availableStreams);
  r.streamInfo = c.decodeIfPresent<StreamInfo>(CodingKeys::streamInfo);
  r.streamsFormatInfo = c.decodeIfPresent<StreamsFormatInfo>(CodingKeys::streamsFormatInfo);
  r.totalChildrenCount = c.decodeIfPresent<std::int64_t>(CodingKeys::totalChildrenCount);
  return r;
}

void SourceInfo::encode(Foundation::Encoder& encoder) const {
  auto c = encoder.container();
  c.encodeIfPresent(CodingKeys::parentID, parentID);
  c.encodeIfPresent(CodingKeys::adult, adult);
  c.encodeIfPresent(CodingKeys::services, services);
  // tags is always written, even when empty.
  c.encode(CodingKeys::tags, tags);
  c.encodeIfPresent(CodingKeys::country, country);
  c.encodeIfPresent(CodingKeys::language, language);
  c.encodeIfPresent(CodingKeys::revenue, revenue);
  c.encodeIfPresent(CodingKeys::budget, budget);
  c.encodeIfPresent(CodingKeys::videos, videos);
  c.encodeIfPresent(CodingKeys::ratings, ratings);
  c.encodeIfPresent(CodingKeys::dateAdded, dateAdded);
  c.encodeIfPresent(CodingKeys::rootParent, rootParent);
  c.encodeIfPresent(CodingKeys::infoLabels, infoLabels);
  c.encodeIfPresent(CodingKeys::i18NInfoLabels, i18NInfoLabels);
  c.encodeIfPresent(CodingKeys::cast, cast);
  c.encodeIfPresent(CodingKeys::playCount, playCount);
  c.encodeIfPresent(CodingKeys::childrenCount, childrenCount);
  c.encodeIfPresent(CodingKeys::availableStreams, availableStreams);
  c.encodeIfPresent(CodingKeys::streamInfo, streamInfo);
  c.encodeIfPresent(CodingKeys::streamsFormatInfo, streamsFormatInfo);
  c.encodeIfPresent(CodingKeys::totalChildrenCount, totalChildrenCount);
}

// Hashing follows declaration order instead of key order. All members are fed, matching the
// defaulted operator== over the same members.
void SourceInfo::hash(Foundation::Hasher& hasher) const {
  Foundation::feed(hasher, parentID);
  Foundation::feed(hasher, adult);
  Foundation::feed(hasher, dateAdded);
  Foundation::feed(hasher, country);
  Foundation::feed(hasher, language);
  Foundation::feed(hasher, revenue);
  Foundation::feed(hasher, budget);
  Foundation::feed(hasher, playCount);
  Foundation::feed(hasher, infoLabels);
  Foundation::feed(hasher, i18NInfoLabels);
  Foundation::feed(hasher, services);
  Foundation::feed(hasher, cast);
  Foundation::feed(hasher, childrenCount);
  Foundation::feed(hasher, totalChildrenCount);
  Foundation::feed(hasher, streamInfo);
  Foundation::feed(hasher, availableStreams);
  Foundation::feed(hasher, videos);
  Foundation::feed(hasher, ratings);
  Foundation::feed(hasher, rootParent);
  Foundation::feed(hasher, tags);
  Foundation::feed(hasher, streamsFormatInfo);
}

SourceInfo SourceInfo::fromJSON(std::string_view body) {
  return Foundation::JSONDecoder().decode<SourceInfo>(body);
}
// Same decoding as fromJSON, offered for DataConvertible.
SourceInfo SourceInfo::fromData(std::string_view data) {
  return Foundation::JSONDecoder().decode<SourceInfo>(data);
}
// JSON text that fromData reads back.
std::string SourceInfo::toData() const {
  return Foundation::JSONEncoder().encode(*this);
}

}  // namespace Quillmere
