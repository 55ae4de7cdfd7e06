// Enqueue plus dequeue of stream data, one writer and one reader thread: the
// direct and reassembly modes of StreamDataMessageQueue beside a plain
// ACE_Message_Queue<ACE_MT_SYNCH> carrying blocks of the same size.
#include <ace/Message_Block.h>
#include <ace/Message_Queue_T.h>
#include <ace/Synch_Traits.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <thread>

#include "Private_Switch/SourceController/StreamDataMessageQueue.h"

namespace {

const size_t kPiece = 4096;
const int kBlocks = 20000;

ACE_Message_Block* payload() {
  ACE_Message_Block* b = new ACE_Message_Block(kPiece);
  std::memset(b->wr_ptr(), 'x', kPiece);
  b->wr_ptr(kPiece);
  return b;
}

// The queue refuses at once when full: the writer offers again, the reader polls.
void runStream(benchmark::State& state, bool reassembly) {
  ACE_Message_Block* block = payload();
  for (auto _ : state) {
    StreamDataMessageQueue q(184320, 65536);
    std::thread reader([&] {
      ACE_Time_Value zero(ACE_Time_Value::zero);
      int got = 0;
      while (got < kBlocks) {
        StreamData* d = nullptr;
        if (q.dequeue_head(d, &zero) == -1) continue;
        delete d;
        ++got;
      }
    });
    ACE_Time_Value zero(ACE_Time_Value::zero);
    for (int i = 0; i < kBlocks; ++i) {
      StreamData* d = new StreamData(static_cast<uint64_t>(i) * kPiece, block);
      if (reassembly) d->setDividePos(std::vector<uint16_t>{0, static_cast<uint16_t>(kPiece)});
      while ((reassembly ? q.enqueue_tail(d, kPiece, &zero, nullptr) : q.enqueue_tail(d, &zero, nullptr)) < 0) {
      }
    }
    reader.join();
  }
  block->release();
  state.SetBytesProcessed(state.iterations() * kBlocks * static_cast<int64_t>(kPiece));
}

void BM_StreamQueueDirect(benchmark::State& state) { runStream(state, false); }
// Every piece holds one whole packet: one packet out per piece in.
void BM_StreamQueueReassembly(benchmark::State& state) { runStream(state, true); }

void BM_PlainAceMTQueue(benchmark::State& state) {
  ACE_Message_Block* block = payload();
  // Both threads change the shared reference count, as with StreamData.
  StreamData::shareLock(block);
  for (auto _ : state) {
    ACE_Message_Queue<ACE_MT_SYNCH> q(184320, 65536);
    std::thread reader([&] {
      for (int got = 0; got < kBlocks; ++got) {
        ACE_Message_Block* b = nullptr;
        q.dequeue_head(b);
        b->release();
      }
    });
    for (int i = 0; i < kBlocks; ++i) q.enqueue_tail(block->duplicate());
    reader.join();
  }
  block->release();
  state.SetBytesProcessed(state.iterations() * kBlocks * static_cast<int64_t>(kPiece));
}

BENCHMARK(BM_StreamQueueDirect)->UseRealTime();
BENCHMARK(BM_StreamQueueReassembly)->UseRealTime();
BENCHMARK(BM_PlainAceMTQueue)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
