// Index download of a distributed file: one peer's new offer
// (DistIndexDownload::updatePeerPI, which rebuilds the union of every offer)
// followed by the choice of the next indexes, with 300 peers offering about
// 1000 ranges each; p50 and p99 of one update-and-choose.
// Reference in the same run: the same union built from plain sorted vectors
// (all ranges sorted, then merged in one pass) and the same choice from it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_Network/Source.h"
#include "Private_Switch/DistControl/DistIndexDownload.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "common/RecordingParts.h"
#include "common/TestBuffer.h"

namespace {

using P2P::Network::IndexTandem;
using P2P::Switch::TandemSet;

const char* const kSource = "4747474747474747474747474747474747474747";
const uint64_t kStep = 4096;
const int kPeers = 300;
const int kRanges = 1000;
const uint64_t kPieces = 2000000;


typedef std::vector<IndexTandem> RangeVec;

// About kRanges disjoint ranges of piece starts over the file, sorted.
RangeVec offerOf(std::mt19937_64& rng) {
  RangeVec out;
  const uint64_t span = kPieces / kRanges;
  for (int r = 0; r < kRanges; ++r) {
    const uint64_t base = static_cast<uint64_t>(r) * span;
    const uint64_t a = base + rng() % (span / 2);
    const uint64_t b = a + rng() % (span / 2);
    out.push_back(IndexTandem(1 + a * kStep, 1 + b * kStep));
  }
  return out;
}

struct Offers {
  std::vector<std::string> names;
  std::vector<RangeVec> current;
  std::vector<RangeVec> alternate;
  Offers() {
    std::mt19937_64 rng(47);
    for (int p = 0; p < kPeers; ++p) {
      names.push_back("peer-" + std::to_string(p));
      current.push_back(offerOf(rng));
      alternate.push_back(offerOf(rng));
    }
  }
};

Offers& offers() {
  static Offers o;
  return o;
}

// The offer of the turn's peer: every peer's two offers take turns.
const RangeVec& offerAt(size_t turn, int& peer) {
  Offers& o = offers();
  peer = static_cast<int>(turn % kPeers);
  return (turn / kPeers) % 2 == 0 ? o.alternate[peer] : o.current[peer];
}

void report(benchmark::State& state, std::vector<double>& times) {
  std::sort(times.begin(), times.end());
  state.counters["p50_us"] = times.empty() ? 0 : times[times.size() / 2];
  state.counters["p99_us"] = times.empty() ? 0 : times[std::min(times.size() - 1, times.size() * 99 / 100)];
}

void BM_UpdatePeerPIAndChoose(benchmark::State& state) {
  P2P::Network::NodeInformation::instance()->setUUID("bench-local");
  Offers& o = offers();
  P2P::Network::Source source;
  source.setUUID(kSource);
  source.setAttrEx("tallpack", "1");
  zvtest::PartLog log(false);
  zvtest::RecordingDataDownload download(log);
  zvtest::TestBuffer buffer(kStep, 8, kPieces);
  P2P::Switch::DistIndexDownload index(source);
  P2P::Switch::FloodSourcePoint* sp = new P2P::Switch::FloodSourcePoint(kSource);
  sp->setParts(&download, nullptr, nullptr);
  sp->setDistParts(&buffer, &index, nullptr);
  index.setSourcePoint(sp);
  for (int p = 0; p < kPeers; ++p) {
    TandemSet set(o.current[p].begin(), o.current[p].end());
    index.updatePeerPI(o.names[p], set);
  }
  std::vector<double> times;
  size_t turn = 0;
  size_t chosen = 0;
  for (auto _ : state) {
    int p = 0;
    const RangeVec& next = offerAt(turn, p);
    TandemSet set(next.begin(), next.end());
    const auto t0 = std::chrono::steady_clock::now();
    index.updatePeerPI(o.names[p], set);
    uint64_t position = 0;
    std::vector<uint64_t> out;
    index.chooseNextIndexes(position, 0, 1 + kPieces * kStep, 0, 0, 0, TandemSet(), 0, out);
    times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    chosen += out.size();
    ++turn;
  }
  benchmark::DoNotOptimize(chosen);
  report(state, times);
  sp->release();
}
BENCHMARK(BM_UpdatePeerPIAndChoose)->Unit(benchmark::kMillisecond)->Iterations(60);

// Reference: the union of the same offers from sorted vectors, and the same
// 80 indexes taken from its front.
void BM_ReferenceSortedVectors(benchmark::State& state) {
  Offers& o = offers();
  std::vector<RangeVec> peers = o.current;
  std::vector<double> times;
  size_t turn = 0;
  size_t chosen = 0;
  for (auto _ : state) {
    int p = 0;
    const RangeVec& next = offerAt(turn, p);
    const auto t0 = std::chrono::steady_clock::now();
    peers[p] = next;
    RangeVec all;
    all.reserve(static_cast<size_t>(kPeers) * kRanges);
    for (const RangeVec& v : peers) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    RangeVec merged;
    for (const IndexTandem& r : all) {
      if (!merged.empty() && r.first <= merged.back().second + kStep) {
        if (r.second > merged.back().second) merged.back().second = r.second;
      } else {
        merged.push_back(r);
      }
    }
    std::vector<uint64_t> out;
    for (const IndexTandem& r : merged) {
      for (uint64_t i = r.first; i <= r.second && out.size() < 80; i += kStep) out.push_back(i);
      if (out.size() >= 80) break;
    }
    times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    chosen += out.size();
    ++turn;
  }
  benchmark::DoNotOptimize(chosen);
  report(state, times);
}
BENCHMARK(BM_ReferenceSortedVectors)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace

BENCHMARK_MAIN();
