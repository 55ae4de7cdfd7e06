#include "Private_Switch/Cmd/CmdForPartner.h"

#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CmdResponseOK.h"
#include "Private_Network/IndexTandem.h"
#include "Private_Switch/Cmd/CmdRemovePartner.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "common/PackageSource.h"
#include "common/PeerLinkWorld.h"
#include "common/RecordingParts.h"
#include "common/SentCommands.h"
#include "common/StubTransport.h"

using P2P::Network::IndexTandem;
using P2P::Switch::CmdForPartner;
using P2P::Switch::CmdRemovePartner;
using P2P::Switch::ConnLinkManager;
using P2P::Switch::FloodLinkRelation;
using P2P::Switch::TandemSet;

namespace {

const char* const PEER = "6b0f3c1e-3535-11ee-8000-0123456789ab";

std::string sourceId(int n) {
  std::string id = "53f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0" + std::to_string(10 + n);
  return id.substr(id.size() - 40);
}

P2P::Network::Source package(const std::string& uuid) {
  P2P::Network::Source s;
  zvtest::fillPackageSource(s, uuid);
  return s;
}

struct VersionedForPartner : CmdForPartner {
  using CmdForPartner::setProtoVer;
};

// A peer's pushed block: it holds held and stands at position.
void pushedBlock(const TandemSet& held, uint64_t position, ACE_Message_Block& out) {
  TandemSet last;
  P2P::Switch::SwitchController::wrapPIToPush(false, false, 4, false, 9, 4, 10, 1, 0, 0, position, 0, 0, 0, held, last,
                                              out);
}

class CmdForPartnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.reset(new zvtest::PeerLinkWorld());
    ASSERT_TRUE(world->ok);
  }
  void TearDown() override { world.reset(); }

  // A source point of uuid in role, with a command link and one data link
  // bound for it; registered in the link registry when registered.
  struct Linked {
    std::unique_ptr<zvtest::PeerSourcePoint> sp;
    zvtest::TestLink* cmdLink = nullptr;
  };
  Linked linked(const std::string& uuid, int role, bool registered, bool validSource = true) {
    Linked l;
    l.sp.reset(new zvtest::PeerSourcePoint(uuid, role, validSource ? package(uuid) : P2P::Network::Source()));
    l.cmdLink = world->link(next_++);
    const std::vector<uint32_t> data = world->links(next_++, 1);
    EXPECT_EQ(FloodLinkRelation::instance()->bindCmdDataLink(l.cmdLink->getIdentity(), data, uuid.c_str(), false),
              0);
    if (registered) {
      // Registered in role 4, before a role that takes no links is set.
      EXPECT_EQ(ConnLinkManager::instance()->addCmdLink(uuid.c_str(), nullptr, l.cmdLink->getIdentity(), PEER, true,
                                                        true, 2012),
                0);
    }
    return l;
  }

  struct Answer {
    unsigned errorType = 0, errorCode = 0;
    std::string block;  // of a CmdForPartner answer
  };
  // A request of the peer on link (version, op 0, partner count 3, index), handled.
  Answer ask(P2P::Network::TransportLayer* link, uint16_t version, uint64_t index,
             ACE_Message_Block* peerBlock = nullptr) {
    VersionedForPartner* cmd = new VersionedForPartner();
    cmd->setOP(0);
    cmd->setPartnerOP(3);
    cmd->setBufIndex(index);
    if (peerBlock != nullptr) {
      cmd->setPISet(peerBlock);
    } else {
      const char zero = 0;
      ACE_Message_Block none(2);
      none.copy(&zero, 1);
      cmd->setPISet(&none);
    }
    cmd->setProtoVer(version);
    cmd->setRequestID(55);
    zvtest::StubTransport plain;
    zvtest::SentCommands plainSent(plain);
    zvtest::SentCommands* sent = world->sentOn(dynamic_cast<P2P::Network::P2PLink*>(link));
    const size_t before = sent != nullptr ? sent->size() : 0;
    EXPECT_EQ(cmd->do_request(link != nullptr ? link : &plain, nullptr), 1);
    cmd->release();
    if (sent == nullptr) sent = &plainSent;
    Answer a;
    EXPECT_EQ(sent->size(), before + 1);
    if (sent->size() != before + 1) return a;
    if (auto* err = sent->as<P2P::Network::CmdResponseError>(before)) {
      a.errorType = err->getErrorType();
      a.errorCode = err->getErrorCode();
    } else if (auto* answer = sent->as<CmdForPartner>(before)) {
      ACE_Message_Block block;
      EXPECT_EQ(answer->getPISet(block), 0);
      a.block.assign(block.rd_ptr(), block.length());
    }
    return a;
  }

  std::unique_ptr<zvtest::PeerLinkWorld> world;
  int next_ = 1;
};

}  // namespace

// The refusals at the peer, each from its own condition.
TEST_F(CmdForPartnerTest, PeerRefusals) {
  zvtest::TestLink* unbound = world->link(200);
  EXPECT_EQ(ask(unbound, 2012, 0).errorCode, 4109u);
  EXPECT_EQ(ask(nullptr, 2012, 0).errorCode, 4109u);

  Linked noRegistry = linked(sourceId(1), 4, false);
  const Answer a = ask(noRegistry.cmdLink, 2012, 0);
  EXPECT_EQ(a.errorType, 90u);
  EXPECT_EQ(a.errorCode, 4106u);

  // The partner manager refuses a source point in role state 6.
  Linked seed = linked(sourceId(2), 6, true);
  const Answer refused = ask(seed.cmdLink, 2012, 0);
  EXPECT_EQ(refused.errorType, 90u);
  EXPECT_EQ(refused.errorCode, 4110u);
}

// The answer carries this node's pushed block for the link, or one zero
// byte while the stream is not ready.
TEST_F(CmdForPartnerTest, TheAnswerCarriesTheLocalBlock) {
  Linked notReady = linked(sourceId(3), 4, true, false);
  EXPECT_EQ(ask(notReady.cmdLink, 2012, 0).block, std::string(1, '\0'));

  Linked ready = linked(sourceId(4), 4, true);
  ready.sp->buffer.setHeld(TandemSet{IndexTandem(1, 40960)});
  const Answer a = ask(ready.cmdLink, 2012, 0);
  EXPECT_EQ(a.errorCode, 0u);
  ASSERT_GT(a.block.size(), 13u);
  EXPECT_EQ(a.block[0], 5);
}

// From version 2012 the peer's block is stored with what it says; before,
// or when it does not parse, only the index the peer wants. A peer recorded
// in role state 6 is recorded as 4 first.
TEST_F(CmdForPartnerTest, ThePeersBlockIsStored) {
  struct Case {
    const char* name;
    uint16_t version;
    bool block;
    uint64_t position;
    size_t ranges;
  } cases[] = {
      {"a 2012 block", 2012, true, 81921, 1},
      {"a 2011 request", 2011, true, 777, 0},
      {"a 2012 request without a block", 2012, false, 777, 0},
  };
  int n = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string uuid = sourceId(n++);
    Linked l = linked(uuid, 4, true);
    const uint32_t link = l.cmdLink->getIdentity();
    const uint8_t seedRole = 6;
    ConnLinkManager::instance()->saveCmdLinkInfo(uuid.c_str(), link, false, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr, &seedRole, nullptr,
                                                 nullptr);
    ACE_Message_Block block;
    pushedBlock(TandemSet{IndexTandem(1, 81920)}, 81921, block);
    EXPECT_EQ(ask(l.cmdLink, c.version, 777, c.block ? &block : nullptr).errorCode, 0u);
    P2P::Switch::CmdLinkInfo record;
    ASSERT_EQ(ConnLinkManager::instance()->getCmdLinkInfo(uuid.c_str(), link, true, record), 0);
    EXPECT_EQ(record.peerRoleState, 4);
    uint64_t position = 0;
    TandemSet held;
    ASSERT_EQ(ConnLinkManager::instance()->getPeerPIInfo(uuid.c_str(), link, &position, nullptr, nullptr, &held,
                                                         nullptr, nullptr),
              0);
    EXPECT_EQ(position, c.position);
    EXPECT_EQ(held.size(), c.ranges);
    // The peer that left role 6 was told to the upload part.
    EXPECT_EQ(l.sp->log.count("upload peerRoleChanged"), 1);
  }
}

// At the requester: a refusal of the answered block ends the partnership
// with CmdRemovePartner on the link.
TEST_F(CmdForPartnerTest, TheRequesterHandsTheAnswerOn) {
  struct Case {
    const char* name;
    int role;
    bool registered;
    bool answerOfClass;
    int rc, state;
    bool removeSent;
  } cases[] = {
      {"accepted", 4, true, true, 0, 2, false},
      {"refused", 6, true, true, 0, 2, true},
      {"an answer of another class", 4, true, false, -1, 3, false},
      {"no partner manager", 4, false, true, -1, 0, false},
  };
  int n = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string uuid = sourceId(n++);
    Linked l = linked(uuid, c.role, c.registered);
    CmdForPartner* cmd = new CmdForPartner();
    cmd->setSourceUUID(uuid);
    cmd->setCmdLinkID(l.cmdLink->getIdentity());
    P2P::Network::Command* answer = nullptr;
    if (c.answerOfClass) {
      CmdForPartner* partner = new CmdForPartner();
      partner->setType(P2P::Network::Command::TYPE_RESPONSE);
      ACE_Message_Block block;
      pushedBlock(TandemSet{IndexTandem(1, 4096)}, 4097, block);
      partner->setPISet(&block);
      answer = partner;
    } else {
      answer = new P2P::Network::CmdResponseOK();
    }
    EXPECT_EQ(cmd->do_response(answer, l.cmdLink, nullptr), c.rc);
    if (c.registered) {
      EXPECT_EQ(cmd->getResponseState(), c.state);
    }
    answer->release();
    cmd->release();
    zvtest::SentCommands* sent = world->sentOn(l.cmdLink);
    EXPECT_EQ(sent->size(), c.removeSent ? 1u : 0u);
    if (sent->size() == 1) {
      EXPECT_NE(sent->as<CmdRemovePartner>(0), nullptr);
      EXPECT_NE(sent->at(0).command->getRequestID(), 0u);
    }
  }
}

TEST_F(CmdForPartnerTest, AnErrorRunsTheBaseHandling) {
  Linked l = linked(sourceId(30), 4, true);
  CmdForPartner* cmd = new CmdForPartner();
  cmd->setSourceUUID(sourceId(30));
  cmd->setCmdLinkID(l.cmdLink->getIdentity());
  EXPECT_EQ(cmd->do_error(20, nullptr, nullptr), 1);
  EXPECT_EQ(cmd->getResponseState(), 20);
  cmd->release();
}

// CmdRemovePartner is heard only on a peer link of a source with a partner manager.
TEST_F(CmdForPartnerTest, RemovePartnerAtTheReceiver) {
  Linked registered = linked(sourceId(40), 4, true);
  Linked unregistered = linked(sourceId(41), 4, false);
  zvtest::TestLink* unbound = world->link(220);
  zvtest::StubTransport notALink;
  struct Case {
    const char* name;
    P2P::Network::TransportLayer* from;
    int rc;
  } cases[] = {
      {"not a peer link", &notALink, -1},
      {"a link that serves no source", unbound, -1},
      {"a source without a partner manager", unregistered.cmdLink, -1},
      {"a partner's link", registered.cmdLink, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CmdRemovePartner* cmd = new CmdRemovePartner();
    EXPECT_EQ(cmd->do_request(c.from, nullptr), c.rc);
    cmd->release();
  }
}
