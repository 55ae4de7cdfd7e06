#include "Private_Switch/Cmd/CmdNodeInfoChange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"
#include "Private_Switch/SourceController/NodeManager.h"
#include "Private_System/ZVSystem.h"
#include "common/CommandBlock.h"
#include "common/RegistryFixture.h"
#include "common/StubTransport.h"

using P2P::Network::NodeInformation;
using P2P::Network::NodeSmartPt;
using P2P::Network::Proto_Addr;
using P2P::Switch::CmdNodeInfoChange;
using P2P::Switch::NodeManager;

namespace {

const char* const SRC = "8c3d4e5f6a7b8c3d4e5f6a7b8c3d4e5f6a7b8c3d";
// Node uuids travel as 20 bytes: 40 hex digits.
const char* const MOVER = "a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1";

// A node that moved tells the nodes it knows from its new address. The
// notice is believed only from that address: from any other node it would
// move the node's address in every registry of the receiver.
TEST(CmdNodeInfoChange, BelievedOnlyFromTheNodesNewAddress) {
  P2P::System::ZVSystem::init();
  zvtest::installRegistryWorld();
  (new P2P::Switch::CommandSwitchFactory())->registerToFactory();
  std::vector<Proto_Addr>& rs = zvtest::RegistryWorld::get().rs;
  rs.assign(1, Proto_Addr());
  rs[0].setAddr("127.0.173.250:6666:6666");
  zvtest::PeerFacts self;
  self.uuid = "b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2";
  self.outsideIP = "127.0.173.10";
  zvtest::describe(NodeInformation::instance(), self);

  const struct Case {
    const char* name;
    const char* from;
    const char* stored;  // the node's outside address after
  } cases[] = {
      {"from a third node", "127.0.173.30", "127.0.173.20"},
      {"from the old address", "127.0.173.20", "127.0.173.20"},
      {"from the node's new address", "127.0.173.21", "127.0.173.21"},
  };
  zvtest::PeerFacts before;
  before.uuid = MOVER;
  before.outsideIP = "127.0.173.20";
  NodeInformation* known = zvtest::makePeer(before);
  ASSERT_GE(NodeManager::instance()->addNode(SRC, known, 0), 0);
  known->release_ref();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::PeerFacts after = before;
    after.outsideIP = "127.0.173.21";
    NodeInformation* moved = zvtest::makePeer(after);
    CmdNodeInfoChange notice;
    notice.setNode(rs, moved);
    notice.setRSVec(60081, rs);
    moved->release_ref();
    P2P::Network::Command* arrived = zvtest::wireCopy(notice);
    ASSERT_NE(arrived, nullptr);
    zvtest::StubTransport udp;
    ACE_INET_Addr from(5000, c.from, AF_INET);
    arrived->do_request(&udp, &from);
    arrived->release();
    NodeSmartPt stored;
    ASSERT_EQ(NodeManager::instance()->getNode(SRC, MOVER, stored), 0);
    EXPECT_EQ(stored.node()->getRemoteIntIP(rs), ACE_INET_Addr(5000, c.stored, AF_INET).get_ip_address());
  }
  P2P::Network::CommandFactory::destroyFactory();
  P2P::Switch::RegistrySeam::setHooks(P2P::Switch::RegistrySeam::Hooks());
  P2P::System::ZVSystem::fini();
}

}  // namespace
