/*
 * Reads and writes the stream-info records through the Foundation coding containers, with one
 * decode, encode and hash per type and JSON text helpers on top. Every field is optional: decode
 * fills each field from its CodingKeys entry with decodeIfPresent, encode writes it back under the
 * same key with encodeIfPresent, and hash feeds the fields in declaration order. Nested records
 * (StreamInfo holding Audio, Video and Subtitles; AvailableStreams holding AudioLang, which holds
 * AvailableLanguages) are decoded and encoded by type under their key, so an outer record relies
 * on the inner one's coding. fromJSON, fromData and toData each build a fresh JSONDecoder or
 * JSONEncoder per call, so calls share no state.
 */
#include "Quillmere/records/StreamInfo.hpp"

namespace Quillmere {

// Starts from a default Audio, so any key missing from the container leaves its field as
// std::nullopt; a body holding only codec, for example, gives empty language and channels.
Audio Audio::decode(Foundation::Decoder& decoder) {
  auto c = decoder.container();
  Audio r;
  r.language = c.decodeIfPresent<Foundation::String>(CodingKeys::language);
  r.codec = c.decodeIfPresent<Foundation::String>(CodingKeys::codec);
  r.channels = c.decodeIfPresent<std::int64_t>(CodingKeys::channels);
  return r;
}

// Writes the same three keys that decode reads, so a decoded Audio encodes back under the keys it
// came from; when a field is added, keep this list in step with decode.
void Audio::encode(Foundation::Encoder& encoder) const {
  auto c = encoder.container();
  c.encodeIfPresent(CodingKeys::language, language);
  c.encodeIfPresent(CodingKeys::codec, codec);
  c.encodeIfPresent(CodingKeys::channels, channels);
}

// Feeds every field that the defaulted operator== compares, in declaration order, so equal values
// hash alike; reordering the feeds changes every hash value, and a new field must be fed here too.
void Audio::hash(Foundation::Hasher& hasher) const {
  Foundation::feed(hasher, language);
  Foundation::feed(hasher, codec);
  Foundation::feed(hasher, channels);
}

Audio Audio::fromJSON(std::string_view body) {
  return Foundation::JSONDecoder().decode<Audio>(body);
}
// Same body as fromJSON: both decode the text as JSON.
Audio Audio::fromData(std::string_view data) {
  return Foundation::JSONDecoder().decode<Audio>(data);
}
// Encodes this record as JSON text through encode; fromData reads that text back.
std::string Audio::toData() const {
  return Foundation::JSONEncoder().encode(*this);
}

Video Video::decode(Foundation::Decoder& decoder) {
  auto c = decoder.container();
  Video r;
  r.width = c.decodeIfPresent<std::int64_t>(CodingKeys::width);
  r.height = c.decodeIfPresent<std::int64_t>(CodingKeys::height);
  r.codec = c.decodeIfPresent<Foundation::String>(CodingKeys::codec);
  // aspect and duration are read as double, while the other numeric fields are read as
  // std::int64_t.
  r.aspect = c.decodeIfPresent<double>(CodingKeys::aspect);
  r.duration = c.decodeIfPresent<double>(CodingKeys::duration);
  return r;
}

void Video::encode(Foundation::Encoder& encoder) const {
  auto c = encoder.container();
  c.encodeIfPresent(CodingKeys::width, width);
  c.encodeIfPresent(CodingKeys::height, height);
  c.encodeIfPresent(CodingKeys::codec, codec);
  c.encodeIfPresent(CodingKeys::aspect, aspect);
  c.encodeIfPresent(CodingKeys::duration, duration);
}

void Video::hash(Foundation::Hasher& hasher) const {
  Foundation::feed(hasher, width);
  Foundation::feed(hasher, height);
  Foundation::feed(hasher, codec);
  Foundation::feed(hasher, aspect);
  Foundation::feed(hasher, duration);
}

Video Video::fromJSON(std::string_view body) {
  return Foundation::JSONDecoder().decode<Video>(body);
}
Video Video::fromData(std::string_view data) {
  return Foundation::JSONDecoder().decode<Video>(data);
}
std::string Video::toData() const {
  return Foundation::JSONEncoder().encode(*this);
}

Subtitles Subtitles::decode(Foundation::Decoder& decoder) {
  auto c = decoder.container();
  Subtitles r;
  r.language = c.decodeIfPresent<Foundation::String>(CodingKeys::language);
  return r;
}

void Subtitles::encode(Foundation::Encoder& encoder) const {
  auto c = encoder.container();
  c.encodeIfPresent(CodingKeys::language, language);
}

void Subtitles::hash(Foundation::Hasher& hasher) const {
  Foundation::feed(hasher, language);
}

Subtitles Subtitles::fromJSON(std::string_view body) {
  return Foundation::JSONDecoder().decode<Subtitles>(body);
}
Subtitles Subtitles::fromData(std::string_view data) {
  return Foundation::JSONDecoder().decode<Subtitles>(data);
}
std::string Subtitles::toData() const {
  return Foundation::JSONEncoder().encode(*this);
}

// Each of the three parts is decoded as a whole nested object through its own type, so a body with
// only an audio object yields a StreamInfo whose video and subtitles are empty.
StreamInfo StreamInfo::decode(Foundation::Decoder& decoder) {
  auto c = decoder.container();
  StreamInfo r;
  r.audio = c.decodeIfPresent<Audio>(CodingKeys::audio);
  r.video = c.decodeIfPresent<Video>(CodingKeys::video);
  r.subtitles = c.decodeIfPresent<Subtitles>(CodingKeys::subtitles);
  return r;
}

void StreamInfo::encode(Foundation::Encoder& encoder) const {
  auto c = encoder.container();
  c.encodeIfPresent(CodingKeys::audio, audio);
  c.encodeIfPresent(CodingKeys::video, video);
  c.encodeIfPresent(CodingKeys::subtitles, subtitles);
}

void StreamInfo::hash(Foundation::Hasher& hasher) const {
  Foundation::feed(hasher, audio);
  Foundation::feed(hasher, video);
  Foundation::feed(hasher, subtitles);
}

StreamInfo StreamInfo::fromJSON(std::string_view body) {
  return Foundation::JSONDecoder().decode<StreamInfo>(body);
}
StreamInfo StreamInfo::fromData(std::string_view data) {
  return Foundation::JSONDecoder().decode<StreamInfo>(data);
}
std::string StreamInfo::toData() const {
  return Foundation::JSONEncoder().encode(*this);
}

AvailableLanguages AvailableLanguages::decode(Foundation::Decoder& decoder) {
  auto c = decoder.container();
  AvailableLanguages r;
  r.map = c.decodeIfPresent<std::vector<Foundation::String>>(CodingKeys::map);
  return r;
}

void AvailableLanguages::encode(Foundation::Encoder& encoder) const {
  auto c = encoder.container();
  c.encodeIfPresent(CodingKeys::map, map);
}

void AvailableLanguages::hash(Foundation::Hasher& hasher) const {
  Foundation::feed(hasher, map);
}

// Unlike the other records, this one has no fromData or toData, so its text comes through an
// enclosing record or a JSONEncoder directly.
AvailableLanguages AvailableLanguages::fromJSON(std::string_view body) {
  return Foundation::JSONDecoder().decode<AvailableLanguages>(body);
}

AudioLang AudioLang::decode(Foundation::Decoder& decoder) {
  auto c = decoder.container();
  AudioLang r;
  r.audio = c.decodeIfPresent<AvailableLanguages>(CodingKeys::audio);
  r.subtitles = c.decodeIfPresent<AvailableLanguages>(CodingKeys::subtitles);
  return r;
}

void AudioLang::encode(Foundation::Encoder& encoder) const {
  auto c = encoder.container();
  c.encodeIfPresent(CodingKeys::audio, audio);
  c.encodeIfPresent(CodingKeys::subtitles, subtitles);
}

void AudioLang::hash(Foundation::Hasher& hasher) const {
  Foundation::feed(hasher, audio);
  Foundation::feed(hasher, subtitles);
}

AudioLang AudioLang::fromJSON(std::string_view body) {
  return Foundation::JSONDecoder().decode<AudioLang>(body);
}
AudioLang AudioLang::fromData(std::string_view data) {
  return Foundation::JSONDecoder().decode<AudioLang>(data);
}
std::string AudioLang::toData() const {
  return Foundation::JSONEncoder().encode(*this);
}

// count is read on its own and is not checked against the codes in languages; count 3 with a
// single audio code, for example, decodes as given.
AvailableStreams AvailableStreams::decode(Foundation::Decoder& decoder) {
  auto c = decoder.container();
  AvailableStreams r;
  r.count = c.decodeIfPresent<std::int64_t>(CodingKeys::count);
  r.languages = c.decodeIfPresent<AudioLang>(CodingKeys::languages);
  return r;
}

void AvailableStreams::encode(Foundation::Encoder& encoder) const {
  auto c = encoder.container();
  c.encodeIfPresent(CodingKeys::count, count);
  c.encodeIfPresent(CodingKeys::languages, languages);
}

void AvailableStreams::hash(Foundation::Hasher& hasher) const {
  Foundation::feed(hasher, count);
  Foundation::feed(hasher, languages);
}

AvailableStreams AvailableStreams::fromJSON(std::string_view body) {
  return Foundation::JSONDecoder().decode<AvailableStreams>(body);
}
AvailableStreams AvailableStreams::fromData(std::string_view data) {
  return Foundation::JSONDecoder().decode<AvailableStreams>(data);
}
std::string AvailableStreams::toData() const {
  return Foundation::JSONEncoder().encode(*this);
}

}  // namespace Quillmere
