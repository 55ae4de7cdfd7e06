// crc32_ over 64 MiB beside zlib's crc32 over the same buffer, in the same
// run; the target is a speed of at least 0.9 of zlib's.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "Private_Util/Crc32.h"

namespace {

const size_t kBytes = 64u << 20;

const std::vector<unsigned char>& data() {
  static const std::vector<unsigned char> buffer = [] {
    std::vector<unsigned char> b(kBytes);
    std::mt19937 rng(15);
    for (auto& c : b) c = static_cast<unsigned char>(rng());
    return b;
  }();
  return buffer;
}

void BM_Crc32Ours(benchmark::State& state) {
  const std::vector<unsigned char>& d = data();
  for (auto _ : state) benchmark::DoNotOptimize(crc32_(0, d.data(), static_cast<unsigned int>(d.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}

void BM_Crc32ZlibReference(benchmark::State& state) {
  const std::vector<unsigned char>& d = data();
  for (auto _ : state) benchmark::DoNotOptimize(::crc32(0L, d.data(), static_cast<uInt>(d.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}

}  // namespace

BENCHMARK(BM_Crc32Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32ZlibReference)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
