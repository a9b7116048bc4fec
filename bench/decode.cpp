// Decoding a ten-hit catalogue response into FilterResult, against Boost.JSON's bare parse of
// the same body. Prints the ratio decode / parse; the goal is at most 2.0.
#include <benchmark/benchmark.h>
#include <unicode/normalizer2.h>

#include <boost/json.hpp>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "Quillmere/records/FilterResult.hpp"
#include "foundation/String.hpp"
#include "foundation/UnicodeText.hpp"

namespace {

const std::string& body() {
  static const std::string text = [] {
    std::ifstream in(std::string(QUILLMERE_SOURCE_DIR) + "/tests/fixtures/filter_ten_hits.json",
                     std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }();
  return text;
}

void BM_BoostJsonParse(benchmark::State& state) {
  for (auto _ : state) {
    boost::json::value v = boost::json::parse(body());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body().size()));
}
BENCHMARK(BM_BoostJsonParse);

// Not the baseline: the parse the decoder itself runs (arena storage), to show the cost of the walk alone.
void BM_BoostJsonParseMonotonic(benchmark::State& state) {
  for (auto _ : state) {
    boost::json::monotonic_resource resource;
    boost::json::value v = boost::json::parse(body(), &resource);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body().size()));
}
BENCHMARK(BM_BoostJsonParseMonotonic);

void BM_DecodeFilterResult(benchmark::State& state) {
  for (auto _ : state) {
    auto result = Foundation::JSONDecoder().decode<Quillmere::FilterResult>(body());
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body().size()));
}
BENCHMARK(BM_DecodeFilterResult);

// The body itself is NFC text with some 2,500 non-ASCII letters: what most texts are. Timed against
// ICU's own normalize of the same text.
void BM_NFCOfNFCText(benchmark::State& state) {
  for (auto _ : state) {
    std::string nfc = Foundation::toNFC(body());
    benchmark::DoNotOptimize(nfc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body().size()));
}
BENCHMARK(BM_NFCOfNFCText);

void BM_ICUNormalizeNFCText(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  for (auto _ : state) {
    icu::UnicodeString normal = nfc->normalize(Foundation::unicodeText(body()), status);
    std::string out;
    normal.toUTF8String(out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body().size()));
}
BENCHMARK(BM_ICUNormalizeNFCText);

// A letter and N pairs of marks of classes 230 and 220, so canonical ordering moves every second
// mark: the time per pair stays flat as N grows.
void BM_NFCOfAlternatingMarks(benchmark::State& state) {
  std::string text = "a";
  for (std::int64_t i = 0; i < state.range(0); ++i) text += "\xCC\x81\xCC\x96";
  for (auto _ : state) {
    std::string nfc = Foundation::toNFC(text);
    benchmark::DoNotOptimize(nfc);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NFCOfAlternatingMarks)->RangeMultiplier(8)->Range(1000, 256000)->Unit(benchmark::kMillisecond);

// Keeps the per-iteration time of every run so that main can print the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (body().empty()) {
    std::fprintf(stderr, "fixture filter_ten_hits.json not found\n");
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto parse = reporter.times.find("BM_BoostJsonParse");
  auto decode = reporter.times.find("BM_DecodeFilterResult");
  if (parse != reporter.times.end() && decode != reporter.times.end() && parse->second > 0) {
    double ratio = decode->second / parse->second;
    std::printf("body %zu bytes; decode / parse = %.2f (goal <= 2.00): %s\n", body().size(), ratio,
                ratio <= 2.0 ? "met" : "missed");
    auto arena = reporter.times.find("BM_BoostJsonParseMonotonic");
    if (arena != reporter.times.end() && arena->second > 0)
      std::printf("decode / arena parse = %.2f (the walk over the parsed document)\n",
                  decode->second / arena->second);
  }
  auto ours = reporter.times.find("BM_NFCOfNFCText");
  auto icu = reporter.times.find("BM_ICUNormalizeNFCText");
  if (ours != reporter.times.end() && icu != reporter.times.end() && icu->second > 0)
    std::printf("NFC of NFC text / ICU normalize = %.2f\n", ours->second / icu->second);
  benchmark::Shutdown();
  return 0;
}
