// getIPInfo on a table of 500 000 ranges: hits, and misses whose address is
// already in the file of addresses without a range, beside a binary search
// over a sorted vector of the same ranges, in the same run. Rates are in
// wall-clock time, summed over the threads.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Private_NetServer/IPRangeDatabase.h"
#include "Private_Util/ZVApp.h"
#include "platform/Utf.h"

namespace {

using P2P::NetServer::IPRangeDatabase;
using P2P::NetServer::IPRangeEntry;

const uint32_t kRanges = 500000;
const uint32_t kBase = 0x01000000;
// Range i covers 200 of its 256 addresses; the rest are misses.
uint32_t firstOf(uint32_t i) { return kBase + (i << 8); }
const uint32_t kCovered = 200;
const size_t kProbes = 4096;

struct World {
  std::string dir;
  ACE_RW_Thread_Mutex lock;
  IPRangeDatabase* db = nullptr;
  std::vector<IPRangeEntry> sorted;
  std::vector<uint32_t> hits;
  std::vector<uint32_t> misses;

  World() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp != nullptr ? tmp : "/tmp") + "/ip_range_bench.XXXXXX";
    if (::mkdtemp(&tmpl[0]) == nullptr) std::abort();
    dir = tmpl;
    ::mkdir((dir + "/config").c_str(), 0700);
    P2P::Util::ZVApp::setWorkingDirectory(zv::platform::fromUtf8(dir).c_str());
    std::FILE* f = std::fopen((dir + "/config/iprange.txt").c_str(), "wb");
    if (f == nullptr) std::abort();
    for (uint32_t i = 0; i < kRanges; ++i) {
      IPRangeEntry e;
      e.first = firstOf(i);
      e.last = e.first + kCovered - 1;
      e.region = i % 3000;
      e.mtnBy = "CNC";
      std::fprintf(f, "%s %s %u x %s\n", P2P::NetServer::dottedIP(e.first).c_str(),
                   P2P::NetServer::dottedIP(e.last).c_str(), e.region, e.mtnBy.c_str());
      sorted.push_back(e);
    }
    std::fclose(f);
    db = new IPRangeDatabase(lock);
    if (!db->loadIPInfo()) std::abort();
    std::mt19937 rng(145);
    for (size_t i = 0; i < kProbes; ++i) {
      uint32_t range = rng() % kRanges;
      hits.push_back(firstOf(range) + rng() % kCovered);
      misses.push_back(firstOf(range) + kCovered + rng() % (256 - kCovered));
    }
    uint32_t region;
    std::string mtnBy;
    for (uint32_t ip : misses) db->getIPInfo(ip, region, mtnBy);  // written once, remembered
  }
  ~World() {
    delete db;
    for (const char* name : {"/config/mtnby.dat", "/config/unknownIP.txt", "/config"})
      ::remove((dir + name).c_str());
    ::rmdir(dir.c_str());
  }
};

World& world() {
  static World w;
  return w;
}

void lookups(benchmark::State& state, const std::vector<uint32_t>& probes) {
  IPRangeDatabase& db = *world().db;
  uint32_t region = 0;
  std::string mtnBy;
  size_t i = 0;
  for (auto _ : state) {
    db.getIPInfo(probes[i++ % probes.size()], region, mtnBy);
    benchmark::DoNotOptimize(region);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The same answers from a sorted vector, without a lock or a file.
void referenceLookups(benchmark::State& state, const std::vector<uint32_t>& probes) {
  const std::vector<IPRangeEntry>& v = world().sorted;
  uint32_t region = 0;
  std::string mtnBy;
  size_t i = 0;
  for (auto _ : state) {
    uint32_t ip = probes[i++ % probes.size()];
    auto it = std::upper_bound(v.begin(), v.end(), ip, [](uint32_t a, const IPRangeEntry& e) { return a < e.first; });
    if (it != v.begin() && ip <= (it - 1)->last) {
      region = (it - 1)->region;
      mtnBy = (it - 1)->mtnBy;
    } else {
      region = P2P::NetServer::IP_UNKNOWN_REGION;
      mtnBy = P2P::NetServer::IP_UNKNOWN_MTNBY;
    }
    benchmark::DoNotOptimize(region);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_GetIPInfoHit(benchmark::State& state) { lookups(state, world().hits); }
void BM_GetIPInfoMissWritten(benchmark::State& state) { lookups(state, world().misses); }
void BM_SortedVectorHitReference(benchmark::State& state) { referenceLookups(state, world().hits); }
void BM_SortedVectorMissReference(benchmark::State& state) { referenceLookups(state, world().misses); }

}  // namespace

BENCHMARK(BM_GetIPInfoHit)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_GetIPInfoMissWritten)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_SortedVectorHitReference)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_SortedVectorMissReference)->Threads(1)->Threads(8)->UseRealTime();

BENCHMARK_MAIN();
