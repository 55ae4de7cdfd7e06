// Put and evict rate of the piece store: 4 KiB pieces through a 20 MiB
// capacity, so once it is full every put evicts the coldest piece, once with
// clean pieces and once with dirty ones handed to their owner. Beside it a
// plain std::unordered_map plus std::list LRU (one thread, no lock, no
// owner) carrying the same shared blocks.
#include <ace/Message_Block.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <list>
#include <unordered_map>

#include "Private_Switch/DistControl/BufferLRUManager.h"

namespace {

const size_t kPiece = 4096;
const uint64_t kCapacity = 20971520;
// Five times what fits: four fifths of the puts evict.
const uint64_t kPuts = 5 * kCapacity / kPiece;

ACE_Message_Block* payload() {
  ACE_Message_Block* b = new ACE_Message_Block(kPiece);
  std::memset(b->wr_ptr(), 'x', kPiece);
  b->wr_ptr(kPiece);
  return b;
}

class DropOwner : public P2P::Switch::BufferPieceOwner {
 public:
  int writePiece(uint64_t, ACE_Message_Block* block) override {
    block->release();
    return WRITTEN;
  }
};

void runStore(benchmark::State& state, bool dirty) {
  ACE_Message_Block* block = payload();
  DropOwner owner;
  for (auto _ : state) {
    P2P::Switch::BufferLRUManager store;
    store.setCapacity(kCapacity);
    for (uint64_t i = 0; i < kPuts; ++i) store.put(&owner, 1, 1 + i * kPiece, block, dirty);
    benchmark::DoNotOptimize(store.getPieceCount());
  }
  block->release();
  state.SetItemsProcessed(state.iterations() * kPuts);
}

void BM_PieceStoreCleanPutEvict(benchmark::State& state) { runStore(state, false); }
void BM_PieceStoreDirtyPutEvict(benchmark::State& state) { runStore(state, true); }

// The reference: the least a map plus list LRU does for the same puts.
void BM_PlainMapListLRU(benchmark::State& state) {
  ACE_Message_Block* block = payload();
  for (auto _ : state) {
    std::unordered_map<uint64_t, std::pair<ACE_Message_Block*, std::list<uint64_t>::iterator> > map;
    std::list<uint64_t> lru;
    uint64_t bytes = 0;
    for (uint64_t i = 0; i < kPuts; ++i) {
      const uint64_t key = 1 + i * kPiece;
      ACE_Message_Block* copy = block->duplicate();
      lru.push_front(key);
      map.emplace(key, std::make_pair(copy, lru.begin()));
      bytes += copy->length();
      while (bytes > kCapacity) {
        auto it = map.find(lru.back());
        bytes -= it->second.first->length();
        it->second.first->release();
        map.erase(it);
        lru.pop_back();
      }
    }
    for (auto& e : map) e.second.first->release();
    benchmark::DoNotOptimize(map.size());
  }
  block->release();
  state.SetItemsProcessed(state.iterations() * kPuts);
}

BENCHMARK(BM_PieceStoreCleanPutEvict)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PieceStoreDirtyPutEvict)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainMapListLRU)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
