/*
 * Implements the text-only coding key. It describes itself with its text and a nil number, decodes
 * and encodes that text under the single "key" coding key, feeds only the text to a hasher, and
 * reads a whole JSON body through the JSON decoder. Below it, compile-time checks fix which
 * records meet the Model and DataConvertible concepts, and confirm that none meets Converter or
 * FindingValue. A record that gains or loses one of those members therefore stops the build
 * instead of reaching callers.
 */
#include "Quillmere/records/JSONStringKey.hpp"

#include <fmt/format.h>

#include "Quillmere/records/FilterResult.hpp"
#include "Quillmere/records/IDs.hpp"

namespace Quillmere {

// Every number gives no key, so a key can only come from text.
std::optional<JSONStringKey> JSONStringKey::fromIntValue(int) {
  return std::nullopt;
}

std::string JSONStringKey::description() const {
  // The text goes between the quotes unescaped, and the nil matches intValue, which is always
  // empty.
  return fmt::format("JSONStringKey(stringValue: \"{}\", intValue: nil)", key_.view());
}

std::string JSONStringKey::debugDescription() const {
  return description();
}

// Reads the text from a keyed container under CodingKeys::key, whose traits name it "key" in JSON.
JSONStringKey JSONStringKey::decode(Foundation::Decoder& decoder) {
  auto c = decoder.container();
  return JSONStringKey(c.decode<Foundation::String>(CodingKeys::key));
}

void JSONStringKey::encode(Foundation::Encoder& encoder) const {
  auto c = encoder.container();
  c.encode(CodingKeys::key, key_);
}

// Only the text is hashed, which matches operator== comparing only the text, so equal keys hash
// equally.
void JSONStringKey::hash(Foundation::Hasher& hasher) const {
  Foundation::feed(hasher, key_);
}

JSONStringKey JSONStringKey::fromJSON(std::string_view body) {
  return Foundation::JSONDecoder().decode<JSONStringKey>(body);
}

// Which records adopt which protocol; a record that gains or loses one stops the build.
template <class T, bool model, bool data>
constexpr bool adopts = Model<T> == model&& DataConvertible<T> == data && !Converter<T> && !FindingValue<T>;

// adopts requires Model and DataConvertible to hold exactly as given, so a record listed with
// false must not meet that concept either.
static_assert(adopts<FilterResult, true, true> && adopts<Shards, true, true> && adopts<Hits, true, true> &&
              adopts<Total, true, true>);
static_assert(adopts<InfoData, true, true> && adopts<TvInfo, true, false> && adopts<TVStation, true, false>);
static_assert(adopts<SourceInfo, true, true> && adopts<StreamsFormatInfo, true, true> &&
              adopts<KVRRating, true, false> && adopts<VideoElement, true, false>);
static_assert(adopts<InfoLabels, true, true> && adopts<I18NInfoLabels, true, true> &&
              adopts<Art, true, true> && adopts<Cast, true, true> && adopts<SupportedServices, true, true>);
static_assert(adopts<StreamInfo, true, true> && adopts<Audio, true, true> && adopts<Video, true, true> &&
              adopts<Subtitles, true, true> && adopts<AudioLang, true, true> &&
              adopts<AvailableStreams, true, true> && adopts<AvailableLanguages, true, false>);
static_assert(adopts<JSONStringKey, true, false>);
static_assert(adopts<IDs, false, false> && adopts<MovieStaff, false, false>);
// Genere must offer findingKey and findingValue yet not be a Model, while KVRType must not offer
// them.
static_assert(FindingValue<Genere> && !FindingValue<KVRType> && !Model<Genere>);

}  // namespace Quillmere
