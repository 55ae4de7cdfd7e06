// Request-to-response round trips through the command manager over an
// in-process transport, with 1 and 8 sending threads: each round trip enters
// a request, schedules its time-out, "sends" it, then delivers its answer,
// which matches the request, runs do_response and cancels the timer.
// Reference: the same count of insert/erase pairs on a bare mutex-guarded map.
#include <ace/Init_ACE.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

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

}  // namespace

BENCHMARK(BM_CommandManagerRoundTrip)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_ReferenceMutexMap)->Threads(1)->Threads(8)->UseRealTime();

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
