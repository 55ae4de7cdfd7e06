// Command round trips over a UDP link on loopback: a request sent through an
// active link (one datagram from its slot to the passive link's slot, that
// slot's delivery turn, the command manager, the answer back through the
// passive link the same way). Reference in the same run: the same exchange
// over slot 0 of the same socket (command slot turn in place of the link's).
// The node links to itself, so both ends share its one socket and receive
// thread, as both exchanges do.
#include <ace/Init_ACE.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/Cmd/CommandBasicFactory.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/P2PUDPLinkV5.h"
#include "Private_Network/UDPSvcHandlerV5.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ZVSystem.h"
#include "common/NodeSocket.h"
#include "common/EchoFamily.h"
#include "platform/Process.h"

using namespace P2P::Network;

namespace {

UDPSvcHandlerV5* g_socket = nullptr;
ACE_INET_Addr g_nodeAddr;
P2PLink* g_link = nullptr;

// The node's socket, and an active UDP link from the node to itself.
bool startNode() {
  g_socket = new UDPSvcHandlerV5();
  if (!zvtest::runNodeSocket(g_socket, ACE_INET_Addr(static_cast<u_short>(0), "127.0.0.1", AF_INET))) return false;
  g_socket->getLocalAddress_tl(g_nodeAddr);
  NodeInformation* local = NodeInformation::instance();
  local->setLocalIP(g_nodeAddr);
  local->setUDPPort(g_nodeAddr.get_port_number());
  NetworkController::instance()->setUDPCmdTransportLayer(g_socket);
  std::vector<Proto_Addr> rs(1);
  rs[0].setAddr("127.0.0.1:6666:6666");
  NodeInformation self;
  self.setLocalIP(g_nodeAddr);
  self.setLocalUDPPort(g_nodeAddr.get_port_number());
  LinkManager* links = LinkManager::instance();
  links->setHealthCheck(false);
  g_link = links->createLink(rs, self, P2PLink::LINK_UDP, nullptr);
  for (int i = 0; i < 3000 && g_link != nullptr && !g_link->isNormal(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return g_link != nullptr && g_link->isNormal();
}

void stopNode() {
  if (g_link != nullptr) g_link->release_ref();
  LinkManager::instance()->fini();
  NetworkController::instance()->setUDPCmdTransportLayer(nullptr);
  zvtest::stopNodeSocket(g_socket);
}

// One Echo request with a payload of range(0) bytes and its answer, per iteration.
void roundTrips(benchmark::State& state, TransportLayer* via, ACE_INET_Addr* to) {
  CommandManager* cm = CommandManager::instance();
  const std::string payload(static_cast<size_t>(state.range(0)), 'p');
  for (auto _ : state) {
    zvtest::EchoCmd* req = new zvtest::EchoCmd(payload);
    req->setType(Command::TYPE_REQUEST);
    req->setRequestID(cm->increase());
    if (cm->sendCommand(req, via, to) == -1) {
      state.SkipWithError("send failed");
      req->release();
      break;
    }
    while (req->getResponseState() == 0) {
    }
    req->release();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Slot0RoundTrip(benchmark::State& state) { roundTrips(state, g_socket, &g_nodeAddr); }

void BM_UDPLinkRoundTrip(benchmark::State& state) { roundTrips(state, g_link, nullptr); }

BENCHMARK(BM_Slot0RoundTrip)->Arg(4)->Arg(900)->UseRealTime();
BENCHMARK(BM_UDPLinkRoundTrip)->Arg(4)->Arg(900)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  zv::platform::initProcess();
  ACE::init();
  P2P::System::ZVSystem::init();
  P2P::System::MessageManager::instance()->ini(4);
  CommandManager::instance()->ini(2);
  CommandBasicFactory::registerFamily();
  zvtest::EchoFamily::registerFactory();
  int rc = 0;
  if (startNode()) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  } else {
    rc = 1;
  }
  stopNode();
  CommandManager::instance()->fini();
  P2P::System::MessageManager::instance()->fini();
  CommandFactory::destroyFactory();
  P2P::System::ZVSystem::fini();
  ACE::fini();
  return rc;
}
