/*
 * Declares seven records whose fields are all std::optional, each with a CodingKeys enum for its
 * keys, a static decode, instance encode and hash, defaulted equality and JSON text helpers. The
 * Foundation::EnumTraits specializations below give each CodingKeys enum its case list with texts,
 * and FOUNDATION_STD_HASH is applied to each record. Changing a record means changing its fields,
 * its CodingKeys, its EnumTraits cases and the matching decode, encode and hash together.
 */
#pragma once
// Stream data of a media document: audio, video and subtitle properties and the languages on offer.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Enum.hpp"
#include "foundation/Hashing.hpp"
#include "foundation/JSON.hpp"
#include "foundation/String.hpp"

namespace Quillmere {

// Every field may be absent, so decoding an object with none of the keys gives the same value as a
// default-constructed Audio.
struct Audio {
  std::optional<Foundation::String> language;
  std::optional<Foundation::String> codec;
  std::optional<std::int64_t> channels;

  // Enumerator order matches the field order and the case order in its EnumTraits, which is the
  // order that decode, encode and hash follow.
  enum class CodingKeys { language, codec, channels };

  static Audio decode(Foundation::Decoder& decoder);
  void encode(Foundation::Encoder& encoder) const;
  void hash(Foundation::Hasher& hasher) const;
  // Defaulted equality compares the fields in order; an absent field equals only another absent
  // one.
  bool operator==(const Audio&) const = default;

  static Audio fromJSON(std::string_view body);  // Model
  static Audio fromData(std::string_view data);  // DataConvertible
  std::string toData() const;
};

struct Video {
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  std::optional<Foundation::String> codec;
  std::optional<double> aspect;
  std::optional<double> duration;

  enum class CodingKeys { width, height, codec, aspect, duration };

  static Video decode(Foundation::Decoder& decoder);
  void encode(Foundation::Encoder& encoder) const;
  void hash(Foundation::Hasher& hasher) const;
  bool operator==(const Video&) const = default;

  static Video fromJSON(std::string_view body);  // Model
  static Video fromData(std::string_view data);  // DataConvertible
  std::string toData() const;
};

struct Subtitles {
  std::optional<Foundation::String> language;

  enum class CodingKeys { language };

  static Subtitles decode(Foundation::Decoder& decoder);
  void encode(Foundation::Encoder& encoder) const;
  void hash(Foundation::Hasher& hasher) const;
  bool operator==(const Subtitles&) const = default;

  static Subtitles fromJSON(std::string_view body);  // Model
  static Subtitles fromData(std::string_view data);  // DataConvertible
  std::string toData() const;
};

// The object under "stream_info".
struct StreamInfo {
  // Each part is optional as a whole, apart from the optional fields inside it, so an audio object
  // with no keys is present but empty and is not equal to a missing audio.
  std::optional<Audio> audio;
  std::optional<Video> video;
  std::optional<Subtitles> subtitles;

  enum class CodingKeys { audio, video, subtitles };

  static StreamInfo decode(Foundation::Decoder& decoder);
  void encode(Foundation::Encoder& encoder) const;
  void hash(Foundation::Hasher& hasher) const;
  bool operator==(const StreamInfo&) const = default;

  static StreamInfo fromJSON(std::string_view body);  // Model
  static StreamInfo fromData(std::string_view data);  // DataConvertible
  std::string toData() const;
};

// Language codes in the order received.
struct AvailableLanguages {
  // Absent and empty are distinct states: nullopt when the key is missing, an engaged empty vector
  // when the list is present with no codes, and the two compare unequal.
  std::optional<std::vector<Foundation::String>> map;

  enum class CodingKeys { map };

  static AvailableLanguages decode(Foundation::Decoder& decoder);
  void encode(Foundation::Encoder& encoder) const;
  void hash(Foundation::Hasher& hasher) const;
  bool operator==(const AvailableLanguages&) const = default;

  static AvailableLanguages fromJSON(std::string_view body);  // Model
};

// Groups two language lists of the same type, one for audio and one for subtitles;
// AvailableStreams holds it under languages.
struct AudioLang {
  std::optional<AvailableLanguages> audio;
  std::optional<AvailableLanguages> subtitles;

  enum class CodingKeys { audio, subtitles };

  static AudioLang decode(Foundation::Decoder& decoder);
  void encode(Foundation::Encoder& encoder) const;
  void hash(Foundation::Hasher& hasher) const;
  bool operator==(const AudioLang&) const = default;

  static AudioLang fromJSON(std::string_view body);  // Model
  static AudioLang fromData(std::string_view data);  // DataConvertible
  std::string toData() const;
};

// The object under "available_streams".
struct AvailableStreams {
  std::optional<std::int64_t> count;
  std::optional<AudioLang> languages;

  enum class CodingKeys { count, languages };

  static AvailableStreams decode(Foundation::Decoder& decoder);
  void encode(Foundation::Encoder& encoder) const;
  void hash(Foundation::Hasher& hasher) const;
  bool operator==(const AvailableStreams&) const = default;

  static AvailableStreams fromJSON(std::string_view body);  // Model
  static AvailableStreams fromData(std::string_view data);  // DataConvertible
  std::string toData() const;
};

// Not decoded or encoded; nothing reads it yet.
enum class Language { sk, cs, en, de, hu };

}  // namespace Quillmere

// Unlike most CodingKeys traits below, this one sets hasRawValues; its five cases follow the
// enumerator order, and the two texts of each case are equal.
template <>
struct Foundation::EnumTraits<Quillmere::Language> {
  using K = Quillmere::Language;
  static constexpr bool hasRawValues = true;
  static constexpr std::array<Foundation::EnumCase<K>, 5> cases{{
      {K::sk, "sk", "sk"},
      {K::cs, "cs", "cs"},
      {K::en, "en", "en"},
      {K::de, "de", "de"},
      {K::hu, "hu", "hu"},
  }};
};

template <>
struct Foundation::EnumTraits<Quillmere::Audio::CodingKeys> {
  using K = Quillmere::Audio::CodingKeys;
  static constexpr bool hasRawValues = false;
  // The array size must equal the number of braced cases: with fewer initializers the trailing
  // cases are value-initialized, and with more the code fails to compile.
  static constexpr std::array<Foundation::EnumCase<K>, 3> cases{{
      {K::language, "language", "language"},
      {K::codec, "codec", "codec"},
      {K::channels, "channels", "channels"},
  }};
};

template <>
struct Foundation::EnumTraits<Quillmere::Video::CodingKeys> {
  using K = Quillmere::Video::CodingKeys;
  static constexpr bool hasRawValues = false;
  static constexpr std::array<Foundation::EnumCase<K>, 5> cases{{
      {K::width, "width", "width"},
      {K::height, "height", "height"},
      {K::codec, "codec", "codec"},
      {K::aspect, "aspect", "aspect"},
      {K::duration, "duration", "duration"},
  }};
};

template <>
struct Foundation::EnumTraits<Quillmere::Subtitles::CodingKeys> {
  using K = Quillmere::Subtitles::CodingKeys;
  static constexpr bool hasRawValues = false;
  static constexpr std::array<Foundation::EnumCase<K>, 1> cases{{
      {K::language, "language", "language"},
  }};
};

template <>
struct Foundation::EnumTraits<Quillmere::StreamInfo::CodingKeys> {
  using K = Quillmere::StreamInfo::CodingKeys;
  static constexpr bool hasRawValues = false;
  static constexpr std::array<Foundation::EnumCase<K>, 3> cases{{
      {K::audio, "audio", "audio"},
      {K::video, "video", "video"},
      {K::subtitles, "subtitles", "subtitles"},
  }};
};

template <>
struct Foundation::EnumTraits<Quillmere::AvailableLanguages::CodingKeys> {
  using K = Quillmere::AvailableLanguages::CodingKeys;
  static constexpr bool hasRawValues = false;
  static constexpr std::array<Foundation::EnumCase<K>, 1> cases{{
      {K::map, "map", "map"},
  }};
};

template <>
struct Foundation::EnumTraits<Quillmere::AudioLang::CodingKeys> {
  using K = Quillmere::AudioLang::CodingKeys;
  // AudioLang and AvailableStreams set hasRawValues to true, while the other CodingKeys traits set
  // it to false; in every case both texts equal the enumerator's name.
  static constexpr bool hasRawValues = true;
  static constexpr std::array<Foundation::EnumCase<K>, 2> cases{{
      {K::audio, "audio", "audio"},
      {K::subtitles, "subtitles", "subtitles"},
  }};
};

template <>
struct Foundation::EnumTraits<Quillmere::AvailableStreams::CodingKeys> {
  using K = Quillmere::AvailableStreams::CodingKeys;
  static constexpr bool hasRawValues = true;
  static constexpr std::array<Foundation::EnumCase<K>, 2> cases{{
      {K::count, "count", "count"},
      {K::languages, "languages", "languages"},
  }};
};

// One line per record type, seven in all; a new record type needs its own line here to get the
// same treatment.
FOUNDATION_STD_HASH(Quillmere::Audio);
FOUNDATION_STD_HASH(Quillmere::Video);
FOUNDATION_STD_HASH(Quillmere::Subtitles);
FOUNDATION_STD_HASH(Quillmere::StreamInfo);
FOUNDATION_STD_HASH(Quillmere::AvailableLanguages);
FOUNDATION_STD_HASH(Quillmere::AudioLang);
FOUNDATION_STD_HASH(Quillmere::AvailableStreams);
