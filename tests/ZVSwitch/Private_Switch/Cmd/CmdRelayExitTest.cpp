#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Switch/Cmd/CmdRelayExit.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"
#include "Private_Switch/SourceController/NodeManager.h"
#include "Private_System/ZVSystem.h"

#include "common/LogCapture.h"
#include "common/RegistryFixture.h"
#include "common/ScriptedNetServer.h"
#include "common/SentCommands.h"
#include "common/StubTransport.h"

using P2P::Network::NodeInformation;
using P2P::Network::NodeSmartPt;
using P2P::Switch::CmdRelayExit;
using P2P::Switch::NodeManager;

namespace {

const char* const SRC = "0123456789abcdef0123456789abcdef01234567";
const char* const kRelay = "11111111-2222-3333-4444-555555555555";

ACE_INET_Addr inet(const char* ip, unsigned short port) { return ACE_INET_Addr(port, ip, AF_INET); }

class CmdRelayExitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    (new P2P::Switch::CommandSwitchFactory())->registerToFactory();
    zvtest::installRegistryWorld();
    zvtest::PeerFacts local;
    local.uuid = "local-node";
    local.outsideIP = "127.0.50.1";
    zvtest::describe(NodeInformation::instance(), local);
    zvtest::PeerFacts peer;
    peer.uuid = kRelay;
    peer.outsideIP = "127.0.50.5";
    NodeSmartPt held;
    held.setNode(zvtest::makePeer(peer), false);
    ASSERT_GE(NodeManager::instance()->addNode(SRC, held.node(), 255), 0);
    // The registry keeps a source's last node: give it another.
    peer.uuid = "peer-2";
    peer.outsideIP = "127.0.50.6";
    NodeSmartPt other;
    other.setNode(zvtest::makePeer(peer), false);
    ASSERT_GE(NodeManager::instance()->addNode(SRC, other.node(), 255), 0);
  }
  void TearDown() override {
    NodeManager::instance()->removeNode(SRC, kRelay, false);
    P2P::Network::CommandFactory::destroyFactory();
    P2P::System::ZVSystem::fini();
  }

  bool known() {
    NodeSmartPt out;
    return NodeManager::instance()->getNode(SRC, kRelay, out) >= 0 && out.node() != nullptr;
  }

  // The notice of relay-1's exit, as received from `from` (or over the link).
  int notice(const ACE_INET_Addr* from, const ACE_INET_Addr* linkRemote = nullptr) {
    CmdRelayExit* cmd = new CmdRelayExit();
    cmd->setNodeUUID(kRelay);
    cmd->setSourceUUID(SRC);
    zvtest::StubTransport link;
    if (linkRemote != nullptr) link.setAddresses(inet("127.0.50.1", 8200), *linkRemote);
    zvtest::SentCommands sent(link);
    ACE_INET_Addr copy = from != nullptr ? *from : ACE_INET_Addr();
    const int rc = cmd->do_request(&link, from != nullptr ? &copy : nullptr);
    EXPECT_EQ(sent.size(), 0u) << "a one-way notice has no answer";
    cmd->release();
    return rc;
  }
};

}  // namespace

// At a peer that is not the DC (no server roles here): the node's own exit
// removes it; a notice from a third address removes nothing.
TEST_F(CmdRelayExitTest, OnlyTheNodesOwnAddressRemovesIt) {
  ASSERT_TRUE(known());
  const ACE_INET_Addr third = inet("127.0.50.9", 5000);
  {
    zvtest::LogCapture log;
    EXPECT_EQ(notice(&third), 0);
    EXPECT_NE(log.text().find(std::string("[CmdRelayExit::do_request]exit of node:") + kRelay), std::string::npos) << log.text();
  }
  EXPECT_TRUE(known()) << "a third party cannot strike the node";
  // Over the link, without an address in the call, from a third address.
  EXPECT_EQ(notice(nullptr, &third), 0);
  EXPECT_TRUE(known());
  // The port does not matter: the node's outside address does.
  const ACE_INET_Addr own = inet("127.0.50.5", 6123);
  EXPECT_EQ(notice(&own), 0);
  EXPECT_FALSE(known());
}

// With server roles the DC role is told of every exit, whoever sends it.
TEST_F(CmdRelayExitTest, TheDCRoleIsToldFirst) {
  zvtest::ScriptedNetServer* net = zvtest::giveServerRoles<zvtest::ScriptedNetServer>();
  const ACE_INET_Addr third = inet("127.0.50.9", 5000);
  EXPECT_EQ(notice(&third), 0);
  EXPECT_TRUE(known());
  const ACE_INET_Addr own = inet("127.0.50.5", 5000);
  EXPECT_EQ(notice(&own), 0);
  EXPECT_FALSE(known());
  EXPECT_EQ(net->exits, std::vector<std::string>({std::string(SRC) + " " + kRelay, std::string(SRC) + " " + kRelay}));
}
