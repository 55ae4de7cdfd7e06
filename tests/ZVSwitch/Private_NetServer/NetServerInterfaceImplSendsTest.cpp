// The server interface's two senders on a running core: saveSource on the
// source's RDC tells every RS, startSeed asks the seed node. The RSs and the
// seed node are UDP sockets of the test's own whose family-4 requests of ids
// 202 and 204 reach the test instead of their handlers. Addresses
// 127.0.188.70 (the node) to .73.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Private_NetServer/NetServerInterfaceImpl.h"
#include "Private_NetServer/RoleShell.h"
#include "Private_NetServer/ServNetworkController.h"
#include "Private_NetServer/cmd/CmdSaveSource.h"
#include "Private_NetServer/cmd/CmdStartSeed.h"
#include "Private_NetServer/cmd/CommandServerFactory.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/Source.h"
#include "Private_Network/UDPSvcHandlerV5.h"
#include "Private_Switch/MNInterface/MNInterface.h"
#include "Private_Switch/MNInterface/TransportCheck.h"
#include "common/InterceptedRequests.h"
#include "common/NodeConfig.h"
#include "common/NodeSocket.h"
#include "common/TestUtil.h"

namespace {

using P2P::NetServer::NetServerInterfaceImpl;
using P2P::NetServer::ServNetworkController;
using P2P::Network::Proto_Addr;

// Starts a real core as an RDC node in a temporary directory, with three more sockets for two RSs
// and a seed node. Requests caught by InterceptingServerFactory end in received(), which files
// their fields under the receiving port and command id. The test calls the interface and polls
// that record through receivedAt, because delivery is asynchronous. Whether the RDC holds the
// source is decided by g_holdsSource through the role shell hook.
const char kUuid[] = "6f1c2a3e-4b5d-4e6f-8a7b-9c0d1e2f3a4b";
const uint16_t kStartSeed = 202, kSaveSource = 204;

Proto_Addr addr(const std::string& ip, unsigned short port) {
  Proto_Addr a;
  a.setIP(ip.c_str());
  a.setTCPPort(port);
  a.setUDPPort(port);
  return a;
}

// What the sockets received: by local port, the decoded requests' fields.
std::mutex g_lock;
std::map<std::pair<unsigned short, uint16_t>, std::vector<std::string>> g_received;
// The answer to the shell's "RDC isRDC" step, atomic so that the test can change it while the
// roles are running.
std::atomic<int> g_holdsSource{1};

// The local address identifies the receiving socket, since one process hosts every peer. A request
// without a transport or a readable local address has no port to be filed under and is left out.
int received(P2P::Network::Command* cmd, P2P::Network::TransportLayer* transport, ACE_INET_Addr*) {
  ACE_INET_Addr local;
  if (transport == nullptr || transport->getLocalAddress_tl(local) < 0) return 1;
  std::string fields;
  // The concrete command type decides the text: a save gives uuid, kind and maintainer, a start
  // gives uuid and start kind.
  if (auto* save = dynamic_cast<P2P::NetServer::CmdSaveSource*>(cmd))
    fields = save->getSourceUUID() + " " + std::to_string(save->getKind()) + " " + save->getMtnBy();
  if (auto* start = dynamic_cast<P2P::NetServer::CmdStartSeed*>(cmd))
    fields = start->getSourceUUID() + " " + std::to_string(start->getStartKind());
  std::lock_guard<std::mutex> guard(g_lock);
  auto& list = g_received[{local.get_port_number(), cmd->getCommandID()}];
  // The command manager's resends carry the same fields; one is enough.
  if (std::find(list.begin(), list.end(), fields) == list.end()) list.push_back(fields);
  return 1;
}

// Returns a copy taken under the lock, so the caller can compare it while more requests arrive. A
// key not seen yet yields an empty list, which operator[] also inserts.
std::vector<std::string> receivedAt(unsigned short port, uint16_t id) {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_received[{port, id}];
}

// Family-4 requests of the intercepted ids for the test; the family's own
// decoder reads them.
class InterceptingServerFactory : public P2P::Network::CommandFactory {
 public:
  P2P::Network::Command* decoded(std::vector<P2P::Network::XMLNode*>& nodes, P2P::Network::CmdID_Prefix prefix,
                                 uint16_t id) override {
    // Null results and responses go back unwrapped, so answers to this node's own requests keep
    // their normal handling. Other decoded commands are wrapped for received().
    P2P::Network::Command* cmd = real_.decoded(nodes, prefix, id);
    if (cmd == nullptr || cmd->getType() == P2P::Network::Command::TYPE_RESPONSE) return cmd;
    return new zvtest::InterceptedRequest(cmd, &received, "ServerRequestSeen");
  }

 private:
  P2P::NetServer::CommandServerFactory real_;
};

// Compares as std::string because the arguments are C strings, whose == would compare addresses.
// Other steps are answered 0.
int holdsSource(const char* role, const char* step) {
  return std::string(role) == "RDC" && std::string(step) == "isRDC" ? g_holdsSource.load() : 0;
}

bool transportsUp() { return true; }

class ServerSends : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZV_KEY_DIR", dir_.file("keys").c_str(), 1);
    setenv("ZV_DUMP_DIR", dir_.path().c_str(), 1);
    // The config directory and file below use relative paths, so the working directory must change
    // first, and the file must exist before the core starts.
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    ::mkdir("config", 0700);
    P2P::Switch::testing::setTransportProbe(&transportsUp);
    const std::string rsList = std::string(rs[0].getAddrStr()) + ";" + rs[1].getAddrStr();
    zvtest::writeFile("config/config.ini", zvtest::section("Network") + zvtest::text("LOCALIP", "127.0.188.70") +
                                               zvtest::dword("TCPPORT", 18870) + zvtest::dword("UDPPORT", 18870) +
                                               zvtest::text("SERVER", rsList));
    // Before the family registers: it keeps these ids for the test.
    for (uint16_t id : {kStartSeed, kSaveSource})
      P2P::Network::CommandFactory::registerFactory(P2P::Network::CMD_PRE_SERVER, id, new InterceptingServerFactory());
    (new P2P::NetServer::CommandServerFactory())->registerToFactory();
    MediaCallNetworkInterface* media = nullptr;
    ASSERT_EQ(_initP2PCore(nullptr, nullptr, rs[0].getAddrStr(), media), 0);
    // Set only once the core is up: gtest runs TearDown even after a fatal failure here, and
    // _finiP2PCore must not run for a core that failed to start.
    started_ = true;
    for (const Proto_Addr& a : {rs[0], rs[1], seedNode}) {
      // Stored before it is started, so TearDown also reaches a socket whose start failed.
      sockets_.push_back(new P2P::Network::UDPSvcHandlerV5());
      ASSERT_TRUE(zvtest::runNodeSocket(sockets_.back(), ACE_INET_Addr(a.getUDPPort(), a.getIntIP())));
    }
    P2P::Network::NodeInformation::instance()->setFirewallValue(rs, 0);
    P2P::Network::NodeInformation::instance()->setNATType(rs, 0);
    // 0x10 is the RDC type bit. It is set, like the shell hook, before the controller's init.
    P2P::Network::NodeInformation::instance()->setType(0x10);
    P2P::NetServer::testing::setRoleShellHook(&holdsSource);
    ASSERT_GE(ServNetworkController::instance()->init(), 0);
  }
  void TearDown() override {
    // Takes down in reverse: the controller's roles first, then the hook and the sockets, and the
    // core they run on last.
    ServNetworkController::instance()->fini();
    P2P::NetServer::testing::setRoleShellHook(nullptr);
    for (P2P::Network::UDPSvcHandlerV5*& s : sockets_) zvtest::stopNodeSocket(s);
    if (started_) _finiP2PCore();
    P2P::Switch::testing::setTransportProbe(nullptr);
  }

  zvtest::TempDir dir_;
  bool started_ = false;
  std::vector<Proto_Addr> rs = {addr("127.0.188.71", 18871), addr("127.0.188.72", 18872)};
  // Kept out of rs, so a request sent to the wrong group shows up under the wrong port.
  Proto_Addr seedNode = addr("127.0.188.73", 18873);
  std::vector<P2P::Network::UDPSvcHandlerV5*> sockets_;
  NetServerInterfaceImpl net;
};

TEST_F(ServerSends, SaveSourceOnTheSourcesRDCTellsEveryRSAndStartSeedAsksTheSeedNode) {
  P2P::Network::Source source;
  source.setUUID(kUuid);
  source.setMtnBy("CTC");
  EXPECT_EQ(net.saveSource(source), 0);
  // saveSource is given no kind, so the 16 comes from the sender. Comparing whole lists also fails
  // on a second, differing request.
  const std::vector<std::string> saved = {std::string(kUuid) + " 16 CTC"};
  EXPECT_TRUE(zvtest::waitFor([&] { return receivedAt(18871, kSaveSource) == saved; }));
  EXPECT_TRUE(zvtest::waitFor([&] { return receivedAt(18872, kSaveSource) == saved; }));

  NetServerInterface::AddrList list = rs;
  EXPECT_GE(net.startSeed(list, kUuid, 2, seedNode), 0);
  const std::vector<std::string> started = {std::string(kUuid) + " 2"};
  EXPECT_TRUE(zvtest::waitFor([&] { return receivedAt(18873, kStartSeed) == started; }));
  // Neither command may reach the other's targets: the seed node sees no save and the first RS
  // sees no start.
  EXPECT_TRUE(receivedAt(18873, kSaveSource).empty());
  EXPECT_TRUE(receivedAt(18871, kStartSeed).empty());

  // A source this RDC does not hold is not saved anywhere.
  g_holdsSource = 0;
  // A new uuid is needed here: received() drops repeated fields, so a wrongly sent save of the
  // first uuid would go unnoticed.
  source.setUUID("0f1c2a3e-4b5d-4e6f-8a7b-9c0d1e2f3a4b");
  EXPECT_EQ(net.saveSource(source), 0);
  // The first save's entry is still listed, so only a size above 1 would mean a new request. The
  // wait has to run out for the check to pass.
  EXPECT_FALSE(zvtest::waitFor([&] { return receivedAt(18871, kSaveSource).size() > 1; }, 500));
}

}  // namespace
