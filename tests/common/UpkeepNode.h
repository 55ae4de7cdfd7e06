#ifndef ZV_TESTS_UPKEEPNODE_H
#define ZV_TESTS_UPKEEPNODE_H

// The process of a node for the switch's server-contact handlers, without
// sockets: the basic and switch families, the message and command managers,
// the source's root servers filed with the network controller, a stub as
// the node's UDP command transport and a stub for every new TCP connection
// (where the commands queued behind a UDP firewall wait). Every command a
// stub is asked to send is recorded. Header only.

#include <gtest/gtest.h>

#include <vector>

#include "Private_Network/Cmd/CommandBasicFactory.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ZVSystem.h"
#include "common/SentCommands.h"
#include "common/StubTransport.h"

namespace zvtest {

class UpkeepNode : public ::testing::Test {
 public:
  // The source the handlers work for.
  static constexpr const char* SRC = "0123456789abcdef0123456789abcdef01234567";

  static P2P::Network::Proto_Addr addrOf(const char* text) {
    P2P::Network::Proto_Addr a;
    a.setAddr(text);
    return a;
  }

 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    P2P::Network::CommandBasicFactory::registerFamily();
    (new P2P::Switch::CommandSwitchFactory())->registerToFactory();
    ASSERT_EQ(P2P::System::MessageManager::instance()->ini(2), 1);
    ASSERT_EQ(P2P::Network::CommandManager::instance()->ini(2), 1);
    rs = {addrOf("127.0.50.90:5090:5091")};
    net()->saveConnDomainRS(SRC, "zv", rs);
    net()->setUDPCmdTransportLayer(&udp);
    net()->setTCPConnectionMaker(&newTcp);
  }
  void TearDown() override {
    P2P::Network::CommandManager::instance()->fini();
    P2P::System::MessageManager::instance()->fini();
    net()->setUDPCmdTransportLayer(nullptr);
    net()->setTCPConnectionMaker(nullptr);
    P2P::Network::CommandFactory::destroyFactory();
    P2P::System::ZVSystem::fini();
  }
  static P2P::Network::NetworkController* net() { return P2P::Network::NetworkController::instance(); }
  // This node's UDP firewall toward the source's root servers (filed with
  // its outside address for them, 127.0.50.89).
  void udpFirewall(bool on) {
    P2P::Network::NodeInformation* self = P2P::Network::NodeInformation::instance();
    P2P::Network::Proto_Addr outside = addrOf("127.0.50.89:5089:5089");
    self->setRemoteAddr(rs, outside);
    self->setUDPFirewall(rs, on ? 1 : 0);
    ASSERT_EQ(self->hasUDPFirewall(rs), on);
  }

  // Every new TCP connection: one transport, which lives as long as the
  // process (the controller's queue may keep a reference past the test).
  static StubTransport& tcp() {
    static StubTransport* transport = new StubTransport(P2P::Network::TransportLayer::TYPE_TCP);
    return *transport;
  }
  static P2P::Network::TransportLayer* newTcp(P2P::Network::NetworkController&, std::vector<P2P::Network::Proto_Addr>&,
                                              const ACE_INET_Addr& to, bool, bool) {
    tcp().addref();
    tcpTargets().push_back(to);
    return &tcp();
  }
  static std::vector<ACE_INET_Addr>& tcpTargets() {
    static std::vector<ACE_INET_Addr> targets;
    return targets;
  }

  std::vector<P2P::Network::Proto_Addr> rs;
  // The transport a request or answer came on, and the node's UDP command transport.
  StubTransport incoming{P2P::Network::TransportLayer::TYPE_UDP};
  StubTransport udp{P2P::Network::TransportLayer::TYPE_UDP};
  SentCommands onRequest{incoming};
  SentCommands onUDP{udp};
};

}  // namespace zvtest

#endif
