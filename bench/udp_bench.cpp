// The node's UDP socket on loopback: a request to slot 0 and its answer
// (encode, datagram, receive thread, command slot turn, command manager,
// answer back the same way), and datagrams from one socket to a booked link
// slot of another, per second. Reference in the same run: a plain UDP socket
// pair playing ping-pong with blocking calls, with exactly the bytes of the
// request and answer datagrams.
#include <ace/Init_ACE.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/UDPPackageV5.h"
#include "Private_Network/UDPSvcHandlerV5.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ZVSystem.h"
#include "common/NodeSocket.h"
#include "common/EchoFamily.h"
#include "common/TestSlot.h"
#include "platform/Process.h"

using namespace P2P::Network;

namespace {

struct Nodes {
  UDPSvcHandlerV5* a = new UDPSvcHandlerV5();
  UDPSvcHandlerV5* b = new UDPSvcHandlerV5();
  ACE_INET_Addr aAddr;
  ACE_INET_Addr bAddr;
  Nodes() {
    zvtest::runNodeSocket(a, ACE_INET_Addr(static_cast<u_short>(0), "127.0.0.1", AF_INET));
    zvtest::runNodeSocket(b, ACE_INET_Addr(static_cast<u_short>(0), "127.0.0.1", AF_INET));
    a->getLocalAddress_tl(aAddr);
    b->getLocalAddress_tl(bAddr);
  }
  ~Nodes() {
    zvtest::stopNodeSocket(a);
    zvtest::stopNodeSocket(b);
  }
};

void BM_Slot0RequestRoundTrip(benchmark::State& state) {
  Nodes nodes;
  CommandManager* cm = CommandManager::instance();
  for (auto _ : state) {
    zvtest::EchoCmd* req = new zvtest::EchoCmd("ping");
    req->setType(Command::TYPE_REQUEST);
    req->setRequestID(cm->increase());
    if (cm->sendCommand(req, nodes.a, &nodes.bAddr) == -1) state.SkipWithError("send failed");
    // Gives the processor way while waiting: the receive threads that bring
    // the answer may be woken on this one.
    while (req->getResponseState() == 0) std::this_thread::yield();
    req->release();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SlotDatagrams(benchmark::State& state) {
  Nodes nodes;
  zvtest::TestSlot slot(nodes.aAddr);
  nodes.b->bookSlotNumber(&slot);
  const std::string payload(static_cast<size_t>(state.range(0)), 'd');
  UDPPackageV5 head(9, static_cast<uint16_t>(slot.getSlotNumber()));
  long sent = 0;
  long lost = 0;
  // Waits until at most window datagrams are on their way; a datagram the
  // kernel dropped (full receive buffer) is counted as lost after 50 ms.
  auto drain = [&](long window) {
    auto since = std::chrono::steady_clock::now();
    long seen = slot.count;
    while (sent - lost - slot.count > window) {
      if (slot.count != seen) {
        seen = slot.count;
        since = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - since > std::chrono::milliseconds(50)) {
        lost = sent - slot.count;
      }
    }
  };
  for (auto _ : state) {
    ACE_Message_Block* mb = nullptr;
    UDPPackageV5::encodedUDPHead(mb, head, payload.data(), static_cast<unsigned short>(payload.size()));
    nodes.a->sendPackage(mb, &nodes.bAddr);
    UDPPackageV5::releaseMessageBlock(mb);
    ++sent;
    drain(64);
  }
  drain(0);
  state.counters["lost"] = static_cast<double>(lost);
  nodes.b->unbookSlotNumber(static_cast<unsigned short>(slot.getSlotNumber()));
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The bytes of one slot-0 datagram (head and command) of the round trip.
size_t echoDatagramBytes(uint8_t type) {
  zvtest::EchoCmd cmd("ping", nullptr, type);
  cmd.setRequestID(1);
  ACE_Message_Block body(2048);
  if (!cmd.encoded(&body)) return 0;
  return UDPPackageV5::HEAD_SIZE + body.total_length();
}

// Reference: one blocking datagram each way between two plain sockets.
void BM_PlainUdpPingPong(benchmark::State& state) {
  const size_t requestBytes = echoDatagramBytes(Command::TYPE_REQUEST);
  const size_t answerBytes = echoDatagramBytes(Command::TYPE_RESPONSE);
  int a = ::socket(AF_INET, SOCK_DGRAM, 0);
  int b = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(a, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  ::bind(b, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  sockaddr_in aa, bb;
  socklen_t len = sizeof aa;
  ::getsockname(a, reinterpret_cast<sockaddr*>(&aa), &len);
  len = sizeof bb;
  ::getsockname(b, reinterpret_cast<sockaddr*>(&bb), &len);
  std::atomic<bool> run{true};
  std::thread echo([&] {
    char buf[2048];
    const std::string answer(answerBytes, 'a');
    while (run) {
      sockaddr_in from;
      socklen_t fl = sizeof from;
      ssize_t n = ::recvfrom(b, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
      if (n <= 0) continue;
      ::sendto(b, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
    }
  });
  char buf[2048];
  const std::string msg(requestBytes, 'p');
  for (auto _ : state) {
    ::sendto(a, msg.data(), msg.size(), 0, reinterpret_cast<sockaddr*>(&bb), sizeof bb);
    ::recv(a, buf, sizeof buf, 0);
  }
  run = false;
  ::sendto(a, msg.data(), 0, 0, reinterpret_cast<sockaddr*>(&bb), sizeof bb);
  echo.join();
  ::close(a);
  ::close(b);
  state.counters["request_bytes"] = static_cast<double>(requestBytes);
  state.counters["answer_bytes"] = static_cast<double>(answerBytes);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Slot0RequestRoundTrip)->UseRealTime();
BENCHMARK(BM_SlotDatagrams)->Arg(16)->Arg(1018)->UseRealTime();
BENCHMARK(BM_PlainUdpPingPong)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  zv::platform::initProcess();
  ACE::init();
  P2P::System::ZVSystem::init();
  P2P::System::MessageManager::instance()->ini(4);
  CommandManager::instance()->ini(2);
  zvtest::EchoFamily::registerFactory();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CommandManager::instance()->fini();
  P2P::System::MessageManager::instance()->fini();
  CommandFactory::destroyFactory();
  P2P::System::ZVSystem::fini();
  ACE::fini();
  return 0;
}
