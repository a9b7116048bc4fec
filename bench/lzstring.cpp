// Throughput of our lz-string compressor on the two inputs that bench/lzstring.sh also hands to
// the published lz-string under node. `bench_lzstring --write-inputs DIR` writes them out.
#include "Quillmere/networking/LZString.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

constexpr std::size_t inputBytes = 100'000;

// Catalogue-like records: repeated keys, varying numbers and titles.
std::string jsonLike() {
  std::mt19937 rng(7);
  const char* titles[] = {"Pelíšky", "Kolja", "Vratné lahve", "Marečku, podejte mi pero!", "Obecná škola"};
  std::string s = "[";
  for (int i = 0; s.size() < inputBytes; ++i) {
    s += R"({"_id":")" + std::to_string(rng() % 1000000) + R"(","title":")" + titles[rng() % 5] +
         R"(","year":)" + std::to_string(1950 + rng() % 70) + R"(,"rating":)" + std::to_string(rng() % 100) +
         R"(,"lang":["cs","sk"],"services":{"csfd":")" + std::to_string(rng() % 900000) + R"("}},)";
  }
  s.resize(inputBytes);
  return s;
}

// Random scalars of the basic plane above U+07FF (three bytes each), surrogates left out.
std::string randomBMP() {
  std::mt19937 rng(11);
  std::uniform_int_distribution<std::uint32_t> pick(0x800, 0xFFFF);
  std::string s;
  while (s.size() + 3 <= inputBytes) {
    std::uint32_t cp = pick(rng);
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

void compress(benchmark::State& state, const std::string& input) {
  for (auto _ : state) benchmark::DoNotOptimize(Quillmere::LZString().compressToEncodedURIComponent(input));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string json = jsonLike(), bmp = randomBMP();
  if (argc == 3 && std::strcmp(argv[1], "--write-inputs") == 0) {
    const std::filesystem::path dir = argv[2];
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "json.txt", std::ios::binary) << json;
    std::ofstream(dir / "bmp.txt", std::ios::binary) << bmp;
    return 0;
  }
  benchmark::RegisterBenchmark("lzstring/json", compress, json);
  benchmark::RegisterBenchmark("lzstring/bmp", compress, bmp);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
