// Converting a page of hits against decoding that page: prints convert/decode (goal at most 1.0).
#include <benchmark/benchmark.h>

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "Quillmere/records/FilterResult.hpp"
#include "Quillmere/records/KVRMovie.hpp"
#include "foundation/JSON.hpp"
#include "foundation/Locale.hpp"

namespace {

std::string body() {
  std::ifstream in(std::string(QUILLMERE_SOURCE_DIR) + "/tests/fixtures/filter_ten_hits.json",
                   std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string& page() {
  static const std::string text = body();
  return text;
}

void decode(benchmark::State& state) {
  for (auto _ : state) {
    auto result = Foundation::JSONDecoder().decode<Quillmere::FilterResult>(page());
    benchmark::DoNotOptimize(result);
  }
}

void convert(benchmark::State& state) {
  auto result = Foundation::JSONDecoder().decode<Quillmere::FilterResult>(page());
  for (auto _ : state) {
    for (const auto& hit : *result.hits.data) {
      auto movie = hit.makeMovie(result.hits.total.value);
      benchmark::DoNotOptimize(movie);
    }
  }
}

// Keeps each benchmark's time per iteration so the ratio can be printed after the run.
class Recorder : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> nanoseconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Iteration) nanoseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The localised labels and genre names come from the shipped tables, as on a device.
  Foundation::Locale::setPreferredLanguagesForTesting(std::vector<std::string>{"cs-CZ"});
  Foundation::Locale::setCurrentForTesting("cs_CZ");
  benchmark::RegisterBenchmark("decode_ten_hits", decode);
  benchmark::RegisterBenchmark("convert_ten_hits", convert);
  benchmark::Initialize(&argc, argv);
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  double decodeTime = recorder.nanoseconds["decode_ten_hits"];
  double convertTime = recorder.nanoseconds["convert_ten_hits"];
  if (decodeTime > 0 && convertTime > 0)
    std::cout << "convert/decode: " << convertTime / decodeTime << " (goal <= 1.0)\n";
  benchmark::Shutdown();
}
