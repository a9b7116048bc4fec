/*
 * Checks how stream records decode from JSON and encode back. Each table case pairs a body with
 * the record it must decode to, or with none where decoding must fail, and `expectDecodings` runs
 * the table. The remaining checks show that a language list left absent and one given as empty
 * stay different in equality and in hash. They also cover the encoded key order, a round trip
 * through text, and the exact-text lookup of `Language` raw values.
 */
#include "Quillmere/records/StreamInfo.hpp"

#include <gtest/gtest.h>

#include "Support.hpp"

namespace {

using Foundation::String;
using Quillmere::Audio;
using Quillmere::AudioLang;
using Quillmere::AvailableLanguages;
using Quillmere::AvailableStreams;
using Quillmere::StreamInfo;
using Quillmere::Subtitles;
using Quillmere::Video;
using records_test::encode;
using records_test::tryDecode;
using Texts = std::vector<String>;

// A missing or null "map" both decode to an `AvailableLanguages` with no list, while `[]` decodes
// to an empty list. Any element that is not text, a "map" that is an object, or a count given as
// text makes the whole body fail.
TEST(StreamRecords, AvailableStreamsDecoding) {
  struct Case {
    const char* body;
    std::optional<AvailableStreams> expected;
  };
  const Case cases[] = {
      {"{}", AvailableStreams{}},
      {R"({"languages":{"audio":{}}})",
       AvailableStreams{.languages = AudioLang{.audio = AvailableLanguages{}}}},
      {R"({"languages":{"audio":{"map":null}}})",
       AvailableStreams{.languages = AudioLang{.audio = AvailableLanguages{}}}},
      {R"({"languages":{"audio":{"map":[]}}})",
       AvailableStreams{.languages = AudioLang{.audio = AvailableLanguages{Texts{}}}}},
      {R"({"count":3,"languages":{"subtitles":{"map":["sk","cs"]}}})",
       AvailableStreams{.count = 3,
                        .languages = AudioLang{.subtitles = AvailableLanguages{Texts{"sk", "cs"}}}}},
      {R"({"languages":{"audio":{"map":["cs",null]}}})", std::nullopt},
      {R"({"languages":{"audio":{"map":["cs",1]}}})", std::nullopt},
      {R"({"languages":{"audio":{"map":{}}}})", std::nullopt},
      {R"({"count":"3"})", std::nullopt},
  };
  records_test::expectDecodings(cases);
  // Absent and empty must differ in both equality and hash, or a hashed set would fold the two
  // into one entry.
  EXPECT_NE(AvailableLanguages{}, AvailableLanguages{Texts{}});
  EXPECT_NE(Foundation::hashValue(AvailableLanguages{}), Foundation::hashValue(AvailableLanguages{Texts{}}));
}

// A fractional channel count, a duration given as text and subtitles given as an array each fail,
// so no field is coerced from another JSON type.
TEST(StreamRecords, StreamInfoDecoding) {
  struct Case {
    const char* body;
    std::optional<StreamInfo> expected;
  };
  const Case cases[] = {
      {"{}", StreamInfo{}},
      {R"({"video":{"aspect":2,"width":1920}})", StreamInfo{.video = Video{.width = 1920, .aspect = 2.0}}},
      {R"({"audio":{"channels":6,"codec":"eac3"},"subtitles":{"language":"sk"}})",
       StreamInfo{.audio = Audio{.codec = String("eac3"), .channels = 6},
                  .subtitles = Subtitles{String("sk")}}},
      {R"({"audio":{"channels":5.1}})", std::nullopt},
      {R"({"video":{"duration":"90"}})", std::nullopt},
      {R"({"subtitles":[]})", std::nullopt},
  };
  records_test::expectDecodings(cases);
  // These three checks show that the `aspect` field takes part in equality. They also show that
  // the same value in `width` or in `height` hashes differently, and that the same list under
  // audio or under subtitles hashes differently.
  EXPECT_NE((Video{.width = 1, .aspect = 1.5}), (Video{.width = 1}));
  EXPECT_NE(Foundation::hashValue(Video{.width = 1}), Foundation::hashValue(Video{.height = 1}));
  EXPECT_NE(Foundation::hashValue(AudioLang{.audio = AvailableLanguages{}}),
            Foundation::hashValue(AudioLang{.subtitles = AvailableLanguages{}}));
}

// The expected text writes "count" before "languages" and leaves out the unset subtitles. The
// `StreamInfo` must come back equal after encoding and then decoding.
TEST(StreamRecords, EncodingRoundTrips) {
  AvailableStreams streams{.count = 2, .languages = AudioLang{.audio = AvailableLanguages{Texts{"cs"}}}};
  EXPECT_EQ(encode(streams), R"({"count":2,"languages":{"audio":{"map":["cs"]}}})");
  StreamInfo info{.video = Video{.codec = String("hevc"), .duration = 5400.5}};
  EXPECT_EQ(tryDecode<StreamInfo>(encode(info)), info);
}

// The lookup matches the raw text exactly, so "SK" finds nothing. `allCases` is expected to hold
// five languages.
TEST(StreamRecords, LanguageFromExactText) {
  using Quillmere::Language;
  EXPECT_EQ(Foundation::fromRawValue<Language>("sk"), Language::sk);
  EXPECT_EQ(Foundation::fromRawValue<Language>("SK"), std::nullopt);
  EXPECT_EQ(Foundation::rawValue(Language::hu), "hu");
  EXPECT_EQ(Foundation::allCases<Language>().size(), 5u);
}

}  // namespace
