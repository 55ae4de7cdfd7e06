#ifndef ZV_TESTS_PINGFIXTURE_H
#define ZV_TESTS_PINGFIXTURE_H

// The process of a node for the reachability handlers, without sockets: the
// basic family, the message and command managers, the prober of one RS
// list, a request transport and, as the node's UDP command transport, a
// second stub. Every command either stub is asked to send is recorded.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CommandBasicFactory.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/FirewallManager.h"
#include "Private_Network/FirewallManagerHandler.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ZVSystem.h"
#include "common/SentCommands.h"
#include "common/StubTransport.h"

namespace zvtest {

inline ACE_INET_Addr inet(const char* ip, unsigned short port) { return ACE_INET_Addr(port, ip, AF_INET); }

class PingFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    P2P::Network::CommandBasicFactory::registerFamily();
    ASSERT_EQ(P2P::System::MessageManager::instance()->ini(2), 1);
    ASSERT_EQ(P2P::Network::CommandManager::instance()->ini(2), 1);
    rs.resize(1);
    rs[0].setAddr(rsText.c_str());
    controller = P2P::Network::NetworkController::instance();
    controller->saveConnDomainRS(nullptr, nullptr, rs);
    controller->setUDPCmdTransportLayer(&udp);
    prober = P2P::Network::FirewallManagerHandler::instance()->getFirewallManager(rs, false);
    ASSERT_NE(prober, nullptr);
  }
  void TearDown() override {
    P2P::Network::FirewallManagerHandler::instance()->fini();
    P2P::Network::CommandManager::instance()->fini();
    P2P::System::MessageManager::instance()->fini();
    controller->setUDPCmdTransportLayer(nullptr);
    P2P::Network::CommandFactory::destroyFactory();
    P2P::System::ZVSystem::fini();
  }

  // The error response sent at i, null when it is none.
  P2P::Network::CmdResponseError* errorAt(SentCommands& sent, size_t i) {
    return sent.as<P2P::Network::CmdResponseError>(i);
  }

  // The one RS of the list; a subclass may name another before SetUp.
  std::string rsText = "127.0.23.1:6666:6667";
  std::vector<P2P::Network::Proto_Addr> rs;
  P2P::Network::NetworkController* controller = nullptr;
  P2P::Network::FirewallManager* prober = nullptr;
  // The transport a request came on, and the node's UDP command transport.
  StubTransport incoming{P2P::Network::TransportLayer::TYPE_UDP};
  StubTransport udp{P2P::Network::TransportLayer::TYPE_UDP};
  SentCommands onRequest{incoming};
  SentCommands onUDP{udp};
};

}  // namespace zvtest

#endif
