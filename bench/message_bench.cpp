// Post-to-onMessage cost of the message manager with 1, 7 and 15 loop threads,
// beside a bare ACE message queue drained by as many threads (the reference).
//   Throughput: a batch of messages posted from one thread, until all are handled.
//   Latency: one message at a time, posted and waited for.
// The throughput runs also give the whole process's CPU seconds per million
// messages (poster and loop threads together).
#include <ace/Init_ACE.h>
#include <ace/Message_Queue_T.h>
#include <ace/Synch_Traits.h>
#include <ace/Thread_Manager.h>
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <thread>

#include "Private_System/MessageManager.h"
#include "platform/Process.h"

using P2P::System::Message;
using P2P::System::MessageHandler;
using P2P::System::MessageManager;

namespace {

const int kBatch = 10000;

class Counter : public MessageHandler {
 public:
  void onMessage(Message*) override { handled.fetch_add(1, std::memory_order_release); }
  std::atomic<long> handled{0};
};

double processCpuSeconds() {
  timespec ts;
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void reportCpu(benchmark::State& state, double cpuStart) {
  double messages = static_cast<double>(state.iterations()) * kBatch;
  if (messages > 0) state.counters["cpu_s_per_M"] = (processCpuSeconds() - cpuStart) / messages * 1e6;
}

void waitUntil(const std::atomic<long>& value, long target) {
  while (value.load(std::memory_order_acquire) < target) std::this_thread::yield();
}

// The reference: a bare queue of the same records, drained by plain threads.
class BareQueue {
 public:
  explicit BareQueue(int threads) : queue_(ACE_Message_Queue_Base::DEFAULT_HWM * 64) {
    group_ = manager_.spawn_n(threads, &BareQueue::drain, this);
  }
  ~BareQueue() {
    queue_.deactivate();
    manager_.wait_grp(group_);
  }
  void post(unsigned int type) {
    Message* msg = new Message{type, nullptr, 1};
    if (queue_.enqueue_tail(msg) == -1) delete msg;
  }
  Counter counter;

 private:
  static ACE_THR_FUNC_RETURN drain(void* arg) {
    BareQueue* self = static_cast<BareQueue*>(arg);
    Message* msg = nullptr;
    while (self->queue_.dequeue_head(msg) != -1) {
      self->counter.onMessage(msg);
      delete msg;
    }
    return 0;
  }
  ACE_Message_Queue_Ex<Message, ACE_MT_SYNCH> queue_;
  ACE_Thread_Manager manager_;
  int group_;
};

void BM_MessageManagerThroughput(benchmark::State& state) {
  MessageManager manager;
  Counter counter;
  manager.registerHandler(&counter);
  manager.ini(static_cast<unsigned>(state.range(0)));
  long target = 0;
  double cpuStart = processCpuSeconds();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) manager.postMessage(counter.getMsgHandle(), 1, nullptr);
    target += kBatch;
    waitUntil(counter.handled, target);
  }
  reportCpu(state, cpuStart);
  state.SetItemsProcessed(state.iterations() * kBatch);
  manager.fini();
  manager.deRegisterHandler(counter.getMsgHandle());
}

void BM_BareAceQueueThroughput(benchmark::State& state) {
  BareQueue queue(static_cast<int>(state.range(0)));
  long target = 0;
  double cpuStart = processCpuSeconds();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) queue.post(1);
    target += kBatch;
    waitUntil(queue.counter.handled, target);
  }
  reportCpu(state, cpuStart);
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_MessageManagerLatency(benchmark::State& state) {
  MessageManager manager;
  Counter counter;
  manager.registerHandler(&counter);
  manager.ini(static_cast<unsigned>(state.range(0)));
  long target = 0;
  for (auto _ : state) {
    manager.postMessage(counter.getMsgHandle(), 1, nullptr);
    waitUntil(counter.handled, ++target);
  }
  manager.fini();
  manager.deRegisterHandler(counter.getMsgHandle());
}

void BM_BareAceQueueLatency(benchmark::State& state) {
  BareQueue queue(static_cast<int>(state.range(0)));
  long target = 0;
  for (auto _ : state) {
    queue.post(1);
    waitUntil(queue.counter.handled, ++target);
  }
}

}  // namespace

// Each thread count beside its reference, so a change of machine load hits both.
BENCHMARK(BM_MessageManagerThroughput)->Arg(1)->UseRealTime();
BENCHMARK(BM_BareAceQueueThroughput)->Arg(1)->UseRealTime();
BENCHMARK(BM_MessageManagerThroughput)->Arg(7)->UseRealTime();
BENCHMARK(BM_BareAceQueueThroughput)->Arg(7)->UseRealTime();
BENCHMARK(BM_MessageManagerThroughput)->Arg(15)->UseRealTime();
BENCHMARK(BM_BareAceQueueThroughput)->Arg(15)->UseRealTime();
BENCHMARK(BM_MessageManagerLatency)->Arg(1)->Arg(7)->Arg(15)->UseRealTime();
BENCHMARK(BM_BareAceQueueLatency)->Arg(1)->Arg(7)->Arg(15)->UseRealTime();

int main(int argc, char** argv) {
  zv::platform::initProcess();
  ACE::init();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ACE::fini();
  return 0;
}
