#include "Private_Switch/Cmd/CmdCheckOC.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Network/Source.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/SourceController/NodeManager.h"
#include "Private_System/ZVSystem.h"
#include "common/PackageSource.h"
#include "common/RecordingParts.h"
#include "common/SentCommands.h"
#include "common/SourcePointNode.h"
#include "common/StubTransport.h"

using P2P::Network::NodeInformation;
using P2P::Switch::CmdCheckOC;
using P2P::Switch::NodeManager;
using zvtest::PeerSourcePoint;

namespace {

const char* const SRC = "53c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0";
const char* const LOCAL = "5e000000-3535-11ee-8000-0123456789ab";
const char* const REQUESTER = "6b0f3c1e-3535-11ee-8000-0123456789ab";
const char* const OTHER = "1a000000-3535-11ee-8000-0123456789ab";

// The test buffer's byte rate: 8 pieces of 4096 bytes a second; a rating
// is the distance in tenths of a second of it.
const uint64_t TENTH = 8 * 4096 * 10;

P2P::Network::Source package() {
  P2P::Network::Source s;
  zvtest::fillPackageSource(s, SRC);
  return s;
}

P2P::Network::NodeSmartPt node(const char* uuid, const char* ip) {
  P2P::Network::NodeSmartPt n;
  n.setNode(new NodeInformation(), false);
  n.node()->setUUID(uuid);
  P2P::Network::Proto_Addr own;
  own.setAddr((std::string(ip) + ":5300:5300").c_str());
  n.node()->setLocalAddr(own);
  return n;
}

struct Answer {
  unsigned errorCode = 0;  // 0: a rating
  int rating = -1;
};
// A request naming REQUESTER, in role requesterRole at index, sent from
// the ip `from` (by default the requester's own); the one answer.
Answer check(int requesterRole, uint64_t index, const char* from = "127.0.53.31") {
  CmdCheckOC* cmd = new CmdCheckOC();
  cmd->setSourceUUID(SRC);
  cmd->setNodeUUID(REQUESTER);
  cmd->setRS(static_cast<uint8_t>(requesterRole));
  cmd->setBufIndex(index);
  cmd->setFreeCapability(20);
  cmd->setRequestID(41);
  zvtest::StubTransport transport;
  zvtest::SentCommands sent(transport);
  ACE_INET_Addr sender(5300, from, AF_INET);
  EXPECT_EQ(cmd->do_request(&transport, &sender), 1);
  cmd->release();
  Answer a;
  EXPECT_EQ(sent.size(), 1u);
  if (sent.size() != 1) return a;
  if (auto* err = sent.as<P2P::Network::CmdResponseError>(0)) {
    EXPECT_EQ(err->getErrorType(), 20);
    a.errorCode = err->getErrorCode();
  } else if (auto* answer = sent.as<CmdCheckOC>(0)) {
    a.rating = answer->getResult();
  }
  return a;
}
// The candidates in the order the source point would try them.
std::vector<std::string> tryOrder(P2P::Switch::FloodSourcePoint* sp) {
  std::vector<P2P::Network::NodeSmartPt> out;
  NodeManager::instance()->getOcToTryAc(SRC, sp, 10, std::set<std::string>(), false, out);
  std::vector<std::string> uuids;
  for (auto& n : out) uuids.push_back(n.node()->getUUID());
  return uuids;
}
bool known(const char* uuid) {
  P2P::Network::NodeSmartPt out;
  return NodeManager::instance()->getNode(SRC, uuid, out) == 0;
}


class CmdCheckOCTest : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    NodeInformation::instance()->setUUID(LOCAL);
    // The requester and another candidate, in that order.
    ASSERT_GE(NodeManager::instance()->addNode(SRC, requester.node(), 4), 0);
    ASSERT_GE(NodeManager::instance()->addNode(SRC, other.node(), 4), 0);
  }
  void TearDown() override {
    NodeManager::instance()->removeSP(SRC);
    P2P::System::ZVSystem::fini();
  }

  P2P::Network::NodeSmartPt requester = node(REQUESTER, "127.0.53.31");
  P2P::Network::NodeSmartPt other = node(OTHER, "127.0.53.32");
};

}  // namespace

TEST_F(CmdCheckOCTest, WithoutASourcePointOnlyAWholeSourceIsAnswered) {
  EXPECT_EQ(check(4, 0).errorCode, 3102u);
  EXPECT_TRUE(known(REQUESTER));
}

// A source held whole on disk is answered 255 without any rating.
TEST(CmdCheckOCWhole, ASourceHeldWholeOnDiskIsAnswered255) {
  zvtest::SourcePointNode host;
  ASSERT_TRUE(host.switchUp);
  NodeInformation::instance()->setUUID(LOCAL);
  P2P::Switch::DistSeed seed;
  ASSERT_EQ(seed.init(true), 0);
  seed.setZvSlicePIS(SRC, P2P::Switch::TandemSet());
  P2P::Switch::DistController::instance()->setDistSeed(&seed);
  const P2P::Network::NodeSmartPt requester = node(REQUESTER, "127.0.53.31");
  const P2P::Network::NodeSmartPt other = node(OTHER, "127.0.53.32");
  ASSERT_GE(NodeManager::instance()->addNode(SRC, requester.node(), 4), 0);
  ASSERT_GE(NodeManager::instance()->addNode(SRC, other.node(), 4), 0);
  const Answer a = check(3, 5 * TENTH);
  EXPECT_EQ(a.errorCode, 0u);
  EXPECT_EQ(a.rating, 255);
  EXPECT_TRUE(known(REQUESTER));
  P2P::Switch::DistController::instance()->setDistSeed(nullptr);
  seed.fini();
  NodeManager::instance()->removeSP(SRC);
}

// Both ratings with a valid source: the requester's for this node becomes
// its try priority or removes it; this node's for the requester is answered.
TEST_F(CmdCheckOCTest, RatingsBothWays) {
  struct Case {
    const char* name;
    int localRole, requesterRole;
    uint64_t requesterIndex;
    unsigned errorCode;
    int rating;
    bool requesterKept;
    std::vector<std::string> order;  // the try order afterwards
  } cases[] = {
      {"two peers 200 tenths apart", 4, 4, 200 * TENTH, 0, 200, true, {OTHER, REQUESTER}},
      {"two peers 3 tenths apart", 4, 4, 3 * TENTH, 0, 3, true, {REQUESTER, OTHER}},
      {"a seed rates a peer negative", 5, 4, 7 * TENTH, 0, 7, false, {OTHER}},
      {"two fixed portals", 3, 3, 0, 3288, -1, false, {OTHER}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(NodeManager::instance()->addNode(SRC, requester.node(), 4), 0);
    PeerSourcePoint sp(SRC, c.localRole, package());
    const Answer a = check(c.requesterRole, c.requesterIndex);
    EXPECT_EQ(a.errorCode, c.errorCode);
    EXPECT_EQ(a.rating, c.rating);
    EXPECT_EQ(known(REQUESTER), c.requesterKept);
    // The requester's rating for this node is its try priority.
    EXPECT_EQ(NodeManager::instance()->getOcTryPriForTesting(SRC, REQUESTER), c.requesterKept ? c.rating : -1);
    EXPECT_EQ(tryOrder(sp.sp), c.order);
    NodeManager::instance()->removeSP(SRC);
    ASSERT_GE(NodeManager::instance()->addNode(SRC, other.node(), 4), 0);
  }
}

// Another node naming the requester changes nothing about it, whatever its
// values rate; it is answered as a node the table does not know.
TEST_F(CmdCheckOCTest, ARequestNamingAnotherNodeLeavesThatNodeAlone) {
  struct Case {
    const char* name;
    int localRole, requesterRole;
    uint64_t requesterIndex;
    unsigned errorCode;
    int rating;
  } cases[] = {
      {"values a seed rates negative", 5, 4, 7 * TENTH, 0, 7},
      {"values that rate 3", 4, 4, 3 * TENTH, 0, 3},
      {"two fixed portals", 3, 3, 0, 3288, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PeerSourcePoint sp(SRC, c.localRole, package());
    NodeManager::instance()->updateOcTryPri(SRC, REQUESTER, 150);
    const Answer a = check(c.requesterRole, c.requesterIndex, "127.0.53.33");
    EXPECT_EQ(a.errorCode, c.errorCode);
    EXPECT_EQ(a.rating, c.rating);
    EXPECT_TRUE(known(REQUESTER));
    EXPECT_EQ(NodeManager::instance()->getOcTryPriForTesting(SRC, REQUESTER), 150);
    NodeManager::instance()->removeSP(SRC);
    ASSERT_GE(NodeManager::instance()->addNode(SRC, requester.node(), 4), 0);
    ASSERT_GE(NodeManager::instance()->addNode(SRC, other.node(), 4), 0);
  }
}

TEST_F(CmdCheckOCTest, ASourceNotYetValidIsAnswered255WithoutARating) {
  PeerSourcePoint sp(SRC, 5, P2P::Network::Source());
  const Answer a = check(4, 7 * TENTH);
  EXPECT_EQ(a.rating, 255);
  EXPECT_TRUE(known(REQUESTER));
  EXPECT_EQ(tryOrder(sp.sp), std::vector<std::string>({REQUESTER, OTHER}));
}

// At the requester: the rating becomes the checked node's try priority; any
// other answer and a request without answer drop the node.
TEST_F(CmdCheckOCTest, TheRequesterStoresTheRatingOrDropsTheNode) {
  PeerSourcePoint sp(SRC, 4, package());
  struct Case {
    const char* name;
    bool ratingAnswer;
    int rc, state;
    bool kept;
  } cases[] = {
      {"a rating", true, 0, 2, true},
      {"an error answer", false, -1, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(NodeManager::instance()->addNode(SRC, requester.node(), 4), 0);
    CmdCheckOC* cmd = new CmdCheckOC();
    cmd->setSourceUUID(SRC);
    cmd->setPeerUUID(REQUESTER);
    P2P::Network::Command* answer = nullptr;
    if (c.ratingAnswer) {
      CmdCheckOC* rated = new CmdCheckOC();
      rated->setType(P2P::Network::Command::TYPE_RESPONSE);
      rated->setResult(200);
      answer = rated;
    } else {
      P2P::Network::CmdResponseError* error = new P2P::Network::CmdResponseError();
      error->setErrorType(20);
      error->setErrorCode(3288);
      answer = error;
    }
    EXPECT_EQ(cmd->do_response(answer, nullptr, nullptr), c.rc);
    EXPECT_EQ(cmd->getResponseState(), c.state);
    EXPECT_EQ(known(REQUESTER), c.kept);
    if (c.kept) {
      EXPECT_EQ(NodeManager::instance()->getOcTryPriForTesting(SRC, REQUESTER), 200);
      EXPECT_EQ(tryOrder(sp.sp), std::vector<std::string>({OTHER, REQUESTER}));
    }
    answer->release();
    cmd->release();
  }
}

TEST_F(CmdCheckOCTest, ErrorsDropTheNodeOfARequestWithoutTheBaseHandling) {
  CmdCheckOC* answer = new CmdCheckOC();
  answer->setType(P2P::Network::Command::TYPE_RESPONSE);
  EXPECT_EQ(answer->do_error(20, nullptr, nullptr), 0);
  EXPECT_EQ(answer->getResponseState(), 3);
  answer->release();
  EXPECT_TRUE(known(REQUESTER));

  CmdCheckOC* cmd = new CmdCheckOC();
  cmd->setSourceUUID(SRC);
  cmd->setPeerUUID(REQUESTER);
  EXPECT_EQ(cmd->do_error(20, nullptr, nullptr), 1);
  EXPECT_EQ(cmd->getResponseState(), 3);
  cmd->release();
  EXPECT_FALSE(known(REQUESTER));
  EXPECT_TRUE(known(OTHER));
}
