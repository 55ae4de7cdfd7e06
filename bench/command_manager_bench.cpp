// Request-to-response round trips through the command manager over an
// in-process transport, with 1 and 8 sending threads: each round trip enters
// a request, schedules its time-out, "sends" it, then delivers its answer,
// which matches the request, runs do_response and cancels the timer.
// Reference: the same count of insert/erase pairs on a bare mutex-guarded map.
//
// Time-outs under load: N open requests (1 s time-out, 3 resends) over a
// transport that never answers. Each run measures how late the last do_error
// comes after its due time (the last send plus four time-outs: three resends
// and the final check), with 100,000 requests beside the same path with one
// request, its ideal, in the same run. Target: within one check period (1 s).
#include <ace/Init_ACE.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Private_Network/Cmd/Command.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/TransportLayer.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ZVSystem.h"
#include "platform/Process.h"

using namespace P2P::Network;

namespace {

class Bare : public Command {
 public:
  Bare(uint8_t type, uint32_t id) {
    setCommandID(CMD_PRE_SWITCH, 100);
    setType(type);
    setRequestID(id);
  }
  std::string comments() override { return "Bare"; }
  uint16_t getChild() override { return 0; }
  void encoded_subclass(XMLProtocolOutput&) override {}
  bool decoded_subclass(NodeIterator&, NodeIterator&) override { return true; }
  int do_response(Command*, TransportLayer*, ACE_INET_Addr*) override {
    answered.fetch_add(1, std::memory_order_relaxed);
    return 1;
  }
  static std::atomic<long> answered;
};
std::atomic<long> Bare::answered{0};

// Takes every command and never answers by itself.
class Loopback : public TransportLayer {
 public:
  unsigned short getTLType() override { return TYPE_TCP; }
  unsigned int getMQCount() override { return 0; }
  int sendData_tl(ACE_Message_Block*, ACE_INET_Addr*) override { return 0; }
  int sendData_tl(Command*, ACE_INET_Addr*) override { return 0; }
  int close_tl() override { return 0; }
  int getLocalAddress_tl(ACE_INET_Addr&) override { return -1; }
  int getq_tl(ACE_Message_Block*&, ACE_Time_Value*) override { return -1; }
  int getRemoteAddress_tl(ACE_INET_Addr&) override { return -1; }
  unsigned int addref() override { return ++refs; }
  unsigned int release_ref() override { return --refs; }
  std::atomic<unsigned int> refs{1};
};

Loopback g_transport;

void BM_CommandManagerRoundTrip(benchmark::State& state) {
  CommandManager* cm = CommandManager::instance();
  for (auto _ : state) {
    Bare* request = new Bare(Command::TYPE_REQUEST, cm->increase());
    cm->sendCommand(request, &g_transport, nullptr);
    Bare* answer = new Bare(Command::TYPE_RESPONSE, request->getRequestID());
    cm->handleCommand(answer, &g_transport, nullptr);
    answer->release();
    request->release();
  }
  state.SetItemsProcessed(state.iterations());
}

std::mutex g_mapLock;
std::unordered_map<uint32_t, void*> g_map;
std::atomic<uint32_t> g_nextId{0};

void BM_ReferenceMutexMap(benchmark::State& state) {
  for (auto _ : state) {
    const uint32_t id = ++g_nextId;
    {
      std::lock_guard<std::mutex> guard(g_mapLock);
      g_map.emplace(id, &g_map);
    }
    {
      std::lock_guard<std::mutex> guard(g_mapLock);
      g_map.erase(id);
    }
  }
  state.SetItemsProcessed(state.iterations());
}

typedef std::chrono::steady_clock Clock;

std::atomic<long> g_errors{0};
std::atomic<int64_t> g_lastErrorNs{0};
std::atomic<int64_t> g_firstErrorNs{0};

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

class Unanswered : public Bare {
 public:
  explicit Unanswered(uint32_t id) : Bare(Command::TYPE_REQUEST, id) {
    setTimeout(1, 0);
    setRetry(3);
  }
  int do_error(unsigned int, TransportLayer*, ACE_INET_Addr*) override {
    const int64_t now = nowNs();
    int64_t none = 0;
    g_firstErrorNs.compare_exchange_strong(none, now);
    g_lastErrorNs.store(now, std::memory_order_relaxed);
    g_errors.fetch_add(1, std::memory_order_release);
    return 1;
  }
};

void BM_LastDoErrorAfterItsDueTime(benchmark::State& state) {
  const long count = state.range(0);
  CommandManager* cm = CommandManager::instance();
  double worst = 0, firstLate = 0;
  for (auto _ : state) {
    g_errors = 0;
    g_firstErrorNs = 0;
    const int64_t started = nowNs();
    std::vector<Unanswered*> sent;
    sent.reserve(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i) {
      Unanswered* c = new Unanswered(cm->increase());
      cm->sendCommand(c, &g_transport, nullptr);
      sent.push_back(c);
    }
    const int64_t due = nowNs() + 4 * 1000000000LL;
    const int64_t sendSpan = nowNs() - started;
    while (g_errors.load(std::memory_order_acquire) < count) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double late = static_cast<double>(g_lastErrorNs.load() - due) / 1e9;
    if (late > worst) worst = late;
    firstLate = static_cast<double>(g_firstErrorNs.load() - (due - sendSpan)) / 1e9;
    state.SetIterationTime(static_cast<double>(g_lastErrorNs.load() - (due - 4 * 1000000000LL)) / 1e9);
    for (Unanswered* c : sent) c->release();
  }
  state.counters["late_s"] = worst;
  state.counters["first_late_s"] = firstLate;
  state.counters["check_period_s"] = 1.0;
}

}  // namespace

BENCHMARK(BM_CommandManagerRoundTrip)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_ReferenceMutexMap)->Threads(1)->Threads(8)->UseRealTime();
// One request is the ideal: the same checks and the same delivery, no load.
BENCHMARK(BM_LastDoErrorAfterItsDueTime)->Arg(1)->Arg(100000)->Iterations(2)->UseManualTime()
    ->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  zv::platform::initProcess();
  ACE::init();
  P2P::System::ZVSystem::init();
  P2P::System::MessageManager::instance()->ini(2);
  CommandManager::instance()->ini(2);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CommandManager::instance()->fini();
  P2P::System::MessageManager::instance()->fini();
  P2P::System::ZVSystem::fini();
  ACE::fini();
  return 0;
}
