#include <gtest/gtest.h>

#include <string>

#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/LinkManager.h"
#include "Private_Switch/Cmd/CmdSimpleOP.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/DistSeedLock.h"
#include "Private_Switch/DistRelay/DistRelay.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "common/RegistryFixture.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ZVSystem.h"
#include "common/CommandBlock.h"
#include "common/DistNode.h"
#include "common/FakeSourcePoints.h"
#include "common/NodeConfig.h"
#include "common/SentCommands.h"
#include "common/StubTransport.h"
#include "common/TestLink.h"

using P2P::Switch::CmdSimpleOP;

namespace {

class CmdSimpleOPTest : public ::testing::Test {
 protected:
  void SetUp() override { P2P::System::ZVSystem::init(); }
  void TearDown() override { P2P::System::ZVSystem::fini(); }
};

// Exposes what field 60081 holds.
struct Peek : CmdSimpleOP {
  std::string raw() { return getProtoTable().getField(60081) != nullptr ? P2P::Network::ProtoAny(*getProtoTable().getField(60081)).getSTR() : "?"; }
};

}  // namespace

TEST_F(CmdSimpleOPTest, TheEmptyTextTravelsAsNA) {
  struct Case {
    const char* given;
    const char* stored;
    const char* read;
  };
  const Case cases[] = {{"", "N/A", ""}, {nullptr, "N/A", ""}, {"N/A", "N/A", ""}, {"abc", "abc", "abc"}};
  for (const Case& c : cases) {
    Peek* cmd = new Peek();
    cmd->setSourceUUID(c.given);
    EXPECT_EQ(cmd->raw(), c.stored);
    EXPECT_EQ(cmd->getSourceUUID(), c.read);
    EXPECT_EQ(cmd->keptSourceUUID(), c.given != nullptr ? c.given : "");
    cmd->release();
  }
}

namespace {

using P2P::Switch::DistSeedLock;

class CmdSimpleOPLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    (new P2P::Switch::CommandSwitchFactory())->registerToFactory();
    ASSERT_EQ(P2P::System::MessageManager::instance()->ini(4), 1);
    ASSERT_EQ(P2P::Network::CommandManager::instance()->ini(1), 1);
    zvtest::TestLink::registerKinds();
    P2P::Network::LinkManager::instance()->ini();
  }
  void TearDown() override {
    DistSeedLock::instance()->fini();
    for (zvtest::TestLink* l : links_) {
      l->setTransportLayer(nullptr);
      l->release_ref();
    }
    P2P::Network::LinkManager::instance()->fini();
    P2P::Network::CommandManager::instance()->fini();
    P2P::System::MessageManager::instance()->fini();
    zvtest::TestLink::unregisterKinds();
    P2P::Network::CommandFactory::destroyFactory();
    P2P::System::ZVSystem::fini();
  }

  // A live link of the link manager to ip that sends through wire.
  zvtest::TestLink* linkTo(const char* ip) {
    std::vector<P2P::Network::Proto_Addr> rs(1);
    rs[0].setAddr("127.0.174.250:6666:6666");
    P2P::Network::P2PLink* made = P2P::Network::LinkManager::instance()->createLink(
        rs, ACE_INET_Addr(41743, ip, AF_INET), P2P::Network::P2PLink::LINK_TCP, 0, 0, nullptr);
    EXPECT_NE(made, nullptr);
    if (made == nullptr) return nullptr;
    zvtest::TestLink* link = static_cast<zvtest::TestLink*>(made);
    link->setTransportLayer(&wire);
    // The test kind connects nowhere; a TCP link learns its peer on connect.
    link->getPeerAddress() = ACE_INET_Addr(41743, ip, AF_INET);
    link->setInternalStates(P2P::Network::P2PLink::STATE_NORMAL);
    links_.push_back(link);
    return link;
  }
  // The link id kept as the seed-lock link, 0 for none.
  uint32_t seedLockLink() {
    P2P::Network::P2PLink* kept = DistSeedLock::instance()->checkSL2PeerLink();
    if (kept == nullptr) return 0;
    const uint32_t id = kept->getIdentity();
    kept->release_ref();
    return id;
  }

  zvtest::StubTransport wire;

 private:
  std::vector<zvtest::TestLink*> links_;
};

// Every operation is answered "N/A". Operations 0 and 1 tie a link to the
// seed lock between processes of this machine: from another machine's
// address they do nothing.
TEST_F(CmdSimpleOPLinkTest, SeedLockOperationsOnlyFromThisMachine) {
  const struct Case {
    const char* name;
    uint8_t op;
    const char* peer;
    bool seedLockLink;
    bool seedLockCallback;
  } cases[] = {
      {"0 from this machine", 0, "127.0.174.41", true, false},
      {"1 from this machine", 1, "127.0.174.42", false, true},
      {"0 from another machine", 0, "198.18.174.2", false, false},
      {"1 from another machine", 1, "198.18.174.3", false, false},
      {"unknown operation 7", 7, "127.0.174.43", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DistSeedLock::instance()->fini();
    zvtest::TestLink* link = linkTo(c.peer);
    ASSERT_NE(link, nullptr);
    P2P::Network::TransportLayerCallBack* before = link->getCallBack();
    zvtest::SentCommands sent(wire);
    CmdSimpleOP ask;
    ask.setOP(c.op);
    ask.setSourceUUID(nullptr);
    ask.setRequestID(4);
    P2P::Network::Command* arrived = zvtest::wireCopy(ask);
    ASSERT_NE(arrived, nullptr);
    EXPECT_EQ(static_cast<CmdSimpleOP*>(arrived)->getSourceUUID(), "");
    EXPECT_EQ(arrived->do_request(link, nullptr), 1);
    arrived->release();
    EXPECT_EQ(seedLockLink(), c.seedLockLink ? link->getIdentity() : 0u);
    EXPECT_EQ(link->getCallBack() == DistSeedLock::instance(), c.seedLockCallback);
    if (!c.seedLockCallback) EXPECT_EQ(link->getCallBack(), before);
    ASSERT_EQ(sent.size(), 1u);
    P2P::Network::Command* answer = zvtest::wireCopy(*sent.at(0).command);
    ASSERT_NE(answer, nullptr);
    EXPECT_NE(zvtest::wireBytes(sent.at(0).command).find("N/A"), std::string::npos);
    EXPECT_EQ(static_cast<CmdSimpleOP*>(answer)->getSourceUUID(), "");

    // The sender of operation 0 keeps its link as the seed-lock link.
    if (c.op == 0) {
      DistSeedLock::instance()->fini();
      EXPECT_EQ(ask.do_response(answer, link, nullptr), 0);
      EXPECT_EQ(ask.getResponseState(), 2);
      EXPECT_EQ(seedLockLink(), link->getIdentity());
    }
    answer->release();
  }
}

// Operations 2 and 3 add and remove the command link's node as not
// dispatched for the source the text names; an unknown link changes nothing.
TEST_F(CmdSimpleOPLinkTest, NotDispatchedNodeOfTheCommandLink) {
  const char kSrc[] = "3e4f5a6b-7c8d-4e9f-a0b1-c2d3e4f5a6b7";
  const std::string kNode(40, 'e');
  zvtest::installRegistryWorld();
  ASSERT_EQ(P2P::Switch::FloodLinkRelation::instance()->init(), 0);
  P2P::Switch::DistRelay relay;
  relay.startForTesting();
  P2P::Switch::DistController::instance()->setDistRelay(&relay);
  zvtest::TestLink* link = linkTo("127.0.174.44");
  ASSERT_NE(link, nullptr);
  ASSERT_EQ(P2P::Switch::ConnLinkManager::instance()->addCmdLink(kSrc, nullptr, link->getIdentity(), kNode.c_str(),
                                                                  false, true, 1),
            0);
  zvtest::TestLink* stranger = linkTo("127.0.174.45");
  ASSERT_NE(stranger, nullptr);

  const struct Case {
    const char* name;
    uint8_t op;
    zvtest::TestLink* on;
    bool kept;
  } cases[] = {
      {"2 on the source's link", 2, link, true},
      {"3 on a link of no source", 3, stranger, true},
      {"3 on the source's link", 3, link, false},
      {"2 on a link of no source", 2, stranger, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::SentCommands sent(wire);
    CmdSimpleOP* arrived = new CmdSimpleOP();
    arrived->setOP(c.op);
    arrived->setSourceUUID(kSrc);
    arrived->setRequestID(9);
    EXPECT_EQ(arrived->do_request(c.on, nullptr), 1);
    arrived->release();
    EXPECT_EQ(relay.isNotDispNodeForTesting(kSrc, kNode), c.kept);
    EXPECT_EQ(sent.size(), 1u);
  }
  std::string gone;
  P2P::Switch::ConnLinkManager::instance()->removeCmdLink(kSrc, link->getIdentity(), gone);
  P2P::Switch::DistController::instance()->setDistRelay(nullptr);
  relay.fini();
  P2P::Switch::FloodLinkRelation::instance()->fini();
  P2P::Switch::RegistrySeam::setHooks(P2P::Switch::RegistrySeam::Hooks());
}

// Operation 4 starts the named source as a local request (kind 1).
TEST_F(CmdSimpleOPLinkTest, StartRequestIsLocal) {
  const char kFile[] = "00000000000000000000000000000000000174a4";
  zvtest::DistNode node(zvtest::dword("MAXUPLOADTASK", 10));
  ASSERT_EQ(node.readSettings(), 0);
  zvtest::FakeSourcePoints points;
  P2P::Switch::DistSeed seed;
  P2P::Switch::DistController::instance()->setDistSeed(&seed);
  zvtest::TestLink* link = linkTo("127.0.174.46");
  ASSERT_NE(link, nullptr);
  zvtest::SentCommands sent(wire);
  CmdSimpleOP* arrived = new CmdSimpleOP();
  arrived->setOP(4);
  arrived->setSourceUUID(kFile);
  arrived->setRequestID(10);
  EXPECT_EQ(arrived->do_request(link, nullptr), 1);
  arrived->release();
  EXPECT_EQ(seed.getStartTaskType(kFile), 1);
  EXPECT_EQ(sent.size(), 1u);
  P2P::Switch::DistController::instance()->setDistSeed(nullptr);
}

}  // namespace
