#include "Private_Switch/Cmd/CmdPeerTry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CmdResponseOK.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"
#include "Private_Switch/SourceController/NodeManager.h"
#include "common/CommandBlock.h"
#include "common/PackageSource.h"
#include "common/PeerLinkWorld.h"
#include "common/RecordingParts.h"
#include "common/RegistryFixture.h"
#include "common/StubTransport.h"

using P2P::Network::NodeInformation;
using P2P::Network::NodeSmartPt;
using P2P::Network::Proto_Addr;
using P2P::Switch::CmdPeerTry;
using P2P::Switch::NodeManager;

namespace {

const char* const SRC = "9d4e5f6a7b8c9d4e5f6a7b8c9d4e5f6a7b8c9d4e";
const char* const UNKNOWN = "0e5f6a7b8c9d0e5f6a7b8c9d0e5f6a7b8c9d0e5f";
// Node uuids travel as 20 bytes: 40 hex digits.
const char* const ASKER = "e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1";

class CmdPeerTryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world_.ok);
    (new P2P::Switch::CommandSwitchFactory())->registerToFactory();
    zvtest::RegistryWorld::get().rs = zvtest::PeerLinkWorld::serverList();
    std::vector<Proto_Addr> rs = zvtest::PeerLinkWorld::serverList();
    P2P::Network::NetworkController::instance()->saveConnDomainRS(SRC, nullptr, rs);
    zvtest::PeerFacts self;
    self.uuid = std::string(40, 'f');
    self.outsideIP = "127.0.173.10";
    zvtest::describe(NodeInformation::instance(), self);
    P2P::Network::Source source;
    zvtest::fillPackageSource(source, SRC);
    sp_.reset(new zvtest::PeerSourcePoint(SRC, 4, source));
  }
  void TearDown() override {
    sp_.reset();
    P2P::Network::CommandFactory::destroyFactory();
  }
  static NodeInformation* asker() {
    zvtest::PeerFacts p;
    p.uuid = ASKER;
    p.outsideIP = "127.0.173.20";
    return zvtest::makePeer(p);
  }
  bool known(const char* node) {
    NodeSmartPt stored;
    return NodeManager::instance()->getNode(SRC, node, stored) == 0;
  }

  zvtest::PeerLinkWorld world_;
  std::unique_ptr<zvtest::PeerSourcePoint> sp_;
};

// The asked peer: without a source point (20, 3102), without a readable
// sender (20, 3289); else a peer try toward the sender, the sender in the
// node table, OK.
TEST_F(CmdPeerTryTest, TheAskedPeerTriesTheSender) {
  zvtest::TestLink* link = world_.link(1);
  const struct Case {
    const char* name;
    const char* source;
    bool withNode;
    uint32_t error;  // 0: OK
  } cases[] = {
      {"no source point", UNKNOWN, true, 3102},
      {"a sender node that does not decode", SRC, false, 3289},
      {"a source point and a sender", SRC, true, 0},
  };
  size_t answers = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sp_->log.clear();
    CmdPeerTry asked;
    asked.setSourceUUID(c.source);
    // A node without a uuid does not decode.
    NodeInformation* me = asker();
    if (!c.withNode) me->setUUID("");
    asked.setNode(zvtest::PeerLinkWorld::serverList(), me);
    me->release_ref();
    asked.setRequestID(5);
    P2P::Network::Command* arrived = zvtest::wireCopy(asked);
    ASSERT_NE(arrived, nullptr);
    EXPECT_EQ(arrived->do_request(link, nullptr), 1);
    arrived->release();
    zvtest::SentCommands* sent = world_.sentOn(link);
    ASSERT_EQ(sent->size(), ++answers);
    if (c.error != 0) {
      auto* error = sent->as<P2P::Network::CmdResponseError>(answers - 1);
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->getErrorType(), 20);
      EXPECT_EQ(error->getErrorCode(), c.error);
      EXPECT_TRUE(sp_->log.texts().empty());
      EXPECT_FALSE(known(ASKER));
    } else {
      EXPECT_NE(sent->as<P2P::Network::CmdResponseOK>(answers - 1), nullptr);
      EXPECT_EQ(sp_->log.texts(), std::vector<std::string>{"addPeerTry kind 1 flag 1 node " + std::string(ASKER) +
                                                           " link " + std::to_string(link->getIdentity())});
      EXPECT_TRUE(known(ASKER));
    }
  }
}

// The asker: OK keeps the peer; a refusal or no answer forgets it in the
// node table and in the connection part's tries.
TEST_F(CmdPeerTryTest, ARefusalForgetsThePeer) {
  // A source's node table keeps its last node: another one is in it.
  zvtest::PeerFacts other;
  other.uuid = std::string(40, 'a');
  other.outsideIP = "127.0.173.30";
  NodeInformation* bystander = zvtest::makePeer(other);
  ASSERT_GE(NodeManager::instance()->addNode(SRC, bystander, 0), 0);
  bystander->release_ref();
  const struct Case {
    const char* name;
    int answer;  // 0 OK, 1 an error answer, 2 no answer
    int state;
    bool kept;
  } cases[] = {
      {"OK", 0, 2, true},
      {"refused", 1, 3, false},
      {"not answered", 2, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sp_->log.clear();
    NodeInformation* peer = asker();
    ASSERT_GE(NodeManager::instance()->addNode(SRC, peer, 0), 0);
    peer->release_ref();
    ASSERT_TRUE(known(ASKER));
    CmdPeerTry request;
    request.setSourceUUID(SRC);
    request.setPeerUUID(ASKER);
    zvtest::StubTransport wire;
    if (c.answer == 2) {
      request.do_error(P2P::Network::Command::ERROR_TIMEOUT, &wire, nullptr);
    } else {
      P2P::Network::Command* answer = nullptr;
      if (c.answer == 0) {
        answer = new P2P::Network::CmdResponseOK();
      } else {
        auto* error = new P2P::Network::CmdResponseError();
        error->setErrorType(20);
        error->setErrorCode(3102);
        answer = error;
      }
      EXPECT_EQ(request.do_response(answer, &wire, nullptr), 0);
      answer->release();
    }
    EXPECT_EQ(request.getResponseState(), c.state);
    EXPECT_EQ(known(ASKER), c.kept);
    EXPECT_EQ(sp_->log.count("removePeerTry " + std::string(ASKER)), c.kept ? 0 : 1);
  }
}

}  // namespace
