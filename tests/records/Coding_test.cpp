// Rules every catalogue record shares: the order in which it reads its keys, and what it writes for
// absent fields.
#include <gtest/gtest.h>

#include <functional>

#include "Quillmere/records/FilterResult.hpp"
#include "Support.hpp"

namespace {

using namespace Quillmere;

// One member of a record's key set, with a value that must make that member fail and one that must
// let it pass. Optional fields keep the default valid value null, so the test also relies on null
// decoding for every optional field; a key whose valid value fails would be reported in place of
// the intended one.
struct Key {
  const char* name;
  const char* wrong;           // a value of another JSON type than the field's
  const char* valid = "null";  // for a required field, a value that decodes
};

// A record type under test. `name` only labels the trace output, `decode` hides the record's C++
// type, and the order of `keys` is itself the expectation: the first test takes index `failing` in
// this list as the key that must be reported.
struct Record {
  const char* name;
  std::function<void(const std::string&)> decode;
  std::vector<Key> keys;  // in key-set order
};

// Wraps `JSONDecoder().decode<T>` in a lambda and throws the decoded value away, so records of
// unrelated types fit one vector; only whether decoding throws, and with what path, matters.
template <class T>
std::function<void(const std::string&)> decoder() {
  return [](const std::string& body) { Foundation::JSONDecoder().decode<T>(body); };
}

// The table is built once, on the first call, as a function-local static. Most wrong values are of
// another JSON type, but some are numbers the field must still refuse, such as 1.5, 7.5 or 1e-400.
// Required members that have no null-decoding value carry a decodable one, e.g. `hits` needs a
// full `total` object. If a record's coding keys are added or reordered, this list must follow or
// the first test reports the wrong key.
const std::vector<Record>& records() {
  static const std::vector<Record> all = {
      {"FilterResult",
       decoder<FilterResult>(),
       {{"took", "\"1\""},
        {"timed_out", "0"},
        {"_shards", "[]"},
        {"hits", "[]", R"({"total":{"value":0,"relation":""}})"}}},
      {"Hits", decoder<Hits>(), {{"total", "0", R"({"value":0,"relation":""})"}, {"hits", "{}"}}},
      {"Total", decoder<Total>(), {{"value", "1.5", "0"}, {"relation", "1", "\"\""}}},
      {"Shards",
       decoder<Shards>(),
       {{"total", "\"1\"", "0"}, {"successful", "true", "0"}, {"skipped", "[]", "0"}, {"failed", "{}"}}},
      {"InfoData",
       decoder<InfoData>(),
       {{"_id", "1"},
        {"_score", "\"1\""},
        {"_source", "[]"},
        {"tv_info", "\"\""},
        {"_index", "1"},
        {"_type", "1"}}},
      {"TvInfo", decoder<TvInfo>(), {{"station", "1"}, {"date", "1"}, {"end", "1"}, {"csfdID", "1"}}},
      {"TVStation", decoder<TVStation>(), {{"name", "1"}, {"logo", "1"}}},
      {"SourceInfo",
       decoder<SourceInfo>(),
       {{"parent_id", "1"},
        {"adult", "1"},
        {"services", "[]"},
        {"tags", "{}", "[]"},
        {"country", "1"},
        {"language", "1"},
        {"revenue", "1.5"},
        {"budget", "\"1\""},
        {"videos", "{}"},
        {"ratings", "[]"},
        {"date_added", "1"},
        {"root_parent", "1"},
        {"info_labels", "1"},
        {"i18n_info_labels", "{}"},
        {"cast", "\"\""},
        {"play_count", "true"},
        {"children_count", "\"1\""},
        {"available_streams", "[]"},
        {"stream_info", "1"},
        {"streams_format_info", "[]"},
        {"total_children_count", "1e-400"}}},
      {"StreamsFormatInfo",
       decoder<StreamsFormatInfo>(),
       {{"hdr", "1", "true"}, {"dv", "\"true\"", "true"}, {"3d", "null", "true"}, {"hdr_formats", "{}"}}},
      {"KVRRating", decoder<KVRRating>(), {{"rating", "\"7\""}, {"votes", "7.5"}}},
      {"VideoElement", decoder<VideoElement>(), {{"type", "1"}, {"url", "[]"}, {"lang", "{}"}}},
      {"InfoLabels",
       decoder<InfoLabels>(),
       {{"originaltitle", "1"}, {"genre", "\"Drama\""}, {"trailer", "1"},     {"year", "\"2001\""},
        {"director", "{}"},     {"studio", "1"},        {"writer", "\"\""},   {"mpaa", "1"},
        {"premiered", "1"},     {"aired", "[]"},        {"dateadded", "1"},   {"mediatype", "{}"},
        {"country", "\"cz\""},  {"imdbnumber", "1"},    {"status", "1"},      {"season", "1.5"},
        {"episode", "\"1\""},   {"sortepisode", "[]"},  {"sortseason", "{}"}, {"duration", "1e20"},
        {"network", "1"}}},
      {"I18NInfoLabels",
       decoder<I18NInfoLabels>(),
       {{"title", "1"},
        {"lang", "1"},
        {"parent_titles", "\"\""},
        {"plot", "1"},
        {"plotoutline", "1"},
        {"trailer", "1"},
        {"tagline", "1"},
        {"art", "[]"}}},
      {"Art",
       decoder<Art>(),
       {{"poster", "1"},
        {"fanart", "1"},
        {"fanartOirg", "1"},
        {"thumb", "1"},
        {"banner", "1"},
        {"clearart", "1"},
        {"clearlogo", "1"},
        {"landscape", "1"},
        {"icon", "1"}}},
      {"Cast", decoder<Cast>(), {{"name", "1"}, {"role", "1"}, {"thumbnail", "1"}, {"order", "\"1\""}}},
      {"SupportedServices",
       decoder<SupportedServices>(),
       {{"csfd", "1"},
        {"imdb", "1"},
        {"trakt", "1"},
        {"tvdb", "1"},
        {"slug", "1"},
        {"tmdb", "1"},
        {"fanart", "1"}}},
      {"StreamInfo", decoder<StreamInfo>(), {{"audio", "1"}, {"video", "[]"}, {"subtitles", "\"\""}}},
      {"Audio", decoder<Audio>(), {{"language", "1"}, {"codec", "1"}, {"channels", "5.1"}}},
      {"Video",
       decoder<Video>(),
       {{"width", "\"1\""}, {"height", "1.5"}, {"codec", "1"}, {"aspect", "\"1\""}, {"duration", "[]"}}},
      {"Subtitles", decoder<Subtitles>(), {{"language", "1"}}},
      {"AvailableStreams", decoder<AvailableStreams>(), {{"count", "\"1\""}, {"languages", "[]"}}},
      {"AudioLang", decoder<AudioLang>(), {{"audio", "1"}, {"subtitles", "1"}}},
      {"AvailableLanguages", decoder<AvailableLanguages>(), {{"map", "{}"}}},
  };
  // Returns a reference to the static, so callers never copy the table.
  return all;
}

// The keys before `failing` hold valid values, it and all after it wrong ones; the members stand in
// reverse key-set order, so reading them in the body's order would name another key.
std::string body(const std::vector<Key>& keys, std::size_t failing) {
  // Example with keys {a, b, c} and failing = 1: i=2 gives c wrong, i=1 gives b wrong, i=0 gives a
  // valid, so the text is {"c":wrong,"b":wrong,"a":valid}. A decoder reading in text order would
  // fail on c, while key-set order fails on b, which is what the test expects.
  std::string out = "{";
  // `i-- > 0` tests the index before decrementing it, so the loop visits size-1 down to 0 without
  // unsigned wrap-around; with no keys it runs zero times and the body is "{}".
  for (std::size_t i = keys.size(); i-- > 0;) {
    out += std::string("\"") + keys[i].name + "\":" + (i < failing ? keys[i].valid : keys[i].wrong);
    // Index 0 is written last, so every member except that one is followed by a comma.
    if (i > 0) out += ",";
  }
  return out + "}";
}

// For every record and every key position, the built body must fail to decode, and the error path
// must be exactly that key's bare name, since all keys are top-level members. A decode that
// succeeds is recorded with ADD_FAILURE, which keeps the loops running over the remaining cases.
TEST(Coding, EveryRecordReportsTheFirstFailingKeyInKeySetOrder) {
  for (const auto& record : records()) {
    for (std::size_t failing = 0; failing < record.keys.size(); ++failing) {
      const std::string text = body(record.keys, failing);
      // Attaches the record name and the exact body to any failure raised in this iteration.
      SCOPED_TRACE(std::string(record.name) + " " + text);
      try {
        record.decode(text);
        ADD_FAILURE() << "decoded";
      } catch (const Foundation::DecodingError& e) {
        EXPECT_EQ(e.pathText(), record.keys[failing].name);
      }
    }
  }
}

// Encodes default-constructed records. Required members are written with their default values:
// zero counts, empty relation text, false flags, and empty `tags` and `hr_formats` lists, nested
// `Hits` and `Total` included. Every optional member is left out, so most records encode to "{}".
TEST(Coding, AbsentOptionalsAreLeftOutOfEveryRecord) {
  using records_test::encode;
  // `text` is produced while the array is being initialised, so an encode that throws ends the
  // whole test rather than failing one case.
  struct Case {
    const char* record;
    std::string text;
    const char* expected;
  } cases[] = {
      {"FilterResult", encode(FilterResult{}), R"({"hits":{"total":{"value":0,"relation":""}}})"},
      {"Hits", encode(Hits{}), R"({"total":{"value":0,"relation":""}})"},
      {"Total", encode(Total{}), R"({"value":0,"relation":""})"},
      {"Shards", encode(Shards{}), R"({"total":0,"successful":0,"skipped":0,"failed":0})"},
      {"InfoData", encode(InfoData{}), "{}"},
      {"TvInfo", encode(TvInfo{}), "{}"},
      {"TVStation", encode(TVStation{}), "{}"},
      {"SourceInfo", encode(SourceInfo{}), R"({"tags":[]})"},
      {"StreamsFormatInfo", encode(StreamsFormatInfo{}),
       R"({"hdr":false,"dv":false,"3d":false,"hdr_formats":[]})"},
      {"KVRRating", encode(KVRRating{}), "{}"},
      {"VideoElement", encode(VideoElement{}), "{}"},
      {"InfoLabels", encode(InfoLabels{}), "{}"},
      {"I18NInfoLabels", encode(I18NInfoLabels{}), "{}"},
      {"Art", encode(Art{}), "{}"},
      {"Cast", encode(Cast{}), "{}"},
      {"SupportedServices", encode(SupportedServices{}), "{}"},
      {"StreamInfo", encode(StreamInfo{}), "{}"},
      {"Audio", encode(Audio{}), "{}"},
      {"Video", encode(Video{}), "{}"},
      {"Subtitles", encode(Subtitles{}), "{}"},
      {"AvailableStreams", encode(AvailableStreams{}), "{}"},
      {"AudioLang", encode(AudioLang{}), "{}"},
      {"AvailableLanguages", encode(AvailableLanguages{}), "{}"},
  };
  // Streams the record name so that a mismatch identifies its case.
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << c.record;
}

}  // namespace
