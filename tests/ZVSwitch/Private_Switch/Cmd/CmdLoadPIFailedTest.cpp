// The failed-range notice on a started portal whose root servers hold their
// answer until the test lets it go: while the portal does not know the
// source the handler answers at once and changes nothing; once it knows it,
// a notice with an empty source reaches the link's source.
#include "Private_Switch/Cmd/CmdLoadPIFailed.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CmdResponseOK.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/Source.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "common/CommandBlock.h"
#include "common/HeldPortal.h"
#include "common/SentCommands.h"
#include "common/ServerRoles.h"
#include "common/SourceRootServers.h"
#include "common/StubTransport.h"
#include "common/RecordingParts.h"
#include "common/TestLink.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"

namespace sw = P2P::Switch;
using P2P::Network::IndexTandem;
using sw::CmdLoadPIFailed;
using sw::ConnLinkManager;
using sw::TandemSet;

namespace {

const char kLive[] = "6a2f3e4d-5c6b-7a89-9807-b6c5d4e3f2a1";
const uint32_t STEP = 2048;

uint64_t piece(uint64_t k) { return 1 + k * STEP; }
IndexTandem pieces(uint64_t from, uint64_t to) { return IndexTandem(piece(from), piece(to)); }

TandemSet peerSet(uint32_t link) {
  TandemSet s;
  ConnLinkManager::instance()->getPeerPIInfo(kLive, link, nullptr, nullptr, nullptr, &s, nullptr, nullptr);
  return s;
}

// What one notice got back, and how long the handler took.
struct Handled {
  uint32_t error = 0;  // 0: OK
  uint64_t ms = 0;
};

Handled deliver(CmdLoadPIFailed& notice, P2P::Network::TransportLayer* from, zvtest::SentCommands& answers) {
  Handled h;
  const size_t before = answers.size();
  // A notice without its range does not encode: one from a peer that left
  // it out is handled as it is.
  IndexTandem range;
  P2P::Network::Command* arrived = &notice;
  if (notice.getPIRange(range) == 0) {
    arrived = zvtest::wireCopy(notice);
  } else {
    notice.addref();
  }
  EXPECT_NE(arrived, nullptr);
  if (arrived == nullptr) return h;
  const uint64_t start = zv::platform::monotonicMs();
  EXPECT_EQ(arrived->do_request(from, nullptr), 1);
  h.ms = zv::platform::monotonicMs() - start;
  arrived->release();
  EXPECT_EQ(answers.size(), before + 1);
  if (answers.size() != before + 1) return h;
  if (auto* error = answers.as<P2P::Network::CmdResponseError>(before)) {
    EXPECT_EQ(error->getErrorType(), 20);
    h.error = error->getErrorCode();
  } else {
    EXPECT_NE(answers.as<P2P::Network::CmdResponseOK>(before), nullptr);
  }
  return h;
}

TEST(CmdLoadPIFailed, ReachesTheLinksSourceWithoutHoldingTheThread) {
  zvtest::HeldPortal portal;
  P2P::Network::Source answer = zvtest::liveSource(kLive, L"http://127.0.173.9/answered");
  answer.setStep(STEP);
  ASSERT_NO_FATAL_FAILURE(portal.start({"127.0.173.1", "127.0.173.2", "127.0.173.3", 41731, 41732, 41733}, answer));

  // A command link of the source as a peer opens one, over a stub wire that
  // keeps the answers.
  std::unique_ptr<zvtest::RecordingSourcePoint> point(new zvtest::RecordingSourcePoint(kLive));
  std::vector<P2P::Network::Proto_Addr> rs(1);
  rs[0].setAddr("127.0.173.2:41732:41732");
  zvtest::StubTransport wire;
  zvtest::SentCommands answers(wire);
  // The test kind only while the link is made: it opens no connection.
  zvtest::TestLink::registerKinds();
  P2P::Network::P2PLink* made = P2P::Network::LinkManager::instance()->createLink(
      rs, ACE_INET_Addr(41740, "127.0.173.40", AF_INET), P2P::Network::P2PLink::LINK_TCP, 0, 0, nullptr);
  zvtest::TestLink::unregisterKinds();
  ASSERT_NE(made, nullptr);
  zvtest::TestLink* link = static_cast<zvtest::TestLink*>(made);
  link->setTransportLayer(&wire);
  link->setInternalStates(P2P::Network::P2PLink::STATE_NORMAL);
  const uint32_t id = link->getIdentity();
  ASSERT_EQ(ConnLinkManager::instance()->addCmdLink(kLive, nullptr, id, "", false, true, 1), 0);
  ASSERT_EQ(sw::FloodLinkRelation::instance()->bindCmdDataLink(id, {}, kLive, false), 0);
  const TandemSet set = {pieces(0, 9)};
  const uint8_t seed = 6;
  ConnLinkManager::instance()->saveCmdLinkInfo(kLive, id, false, nullptr, nullptr, nullptr, &set, nullptr, nullptr,
                                               nullptr, nullptr, nullptr, nullptr, &seed, nullptr, nullptr);
  zvtest::StubTransport notALink;
  zvtest::SentCommands notALinkAnswers(notALink);

  const struct Case {
    const char* name;
    const char* source;
    bool withRange;
    bool onLink;
    uint32_t error;
  } refused[] = {
      {"no range", kLive, false, true, 3289},
      {"not on a peer link", kLive, true, false, 3289},
      {"a source the portal does not know yet", kLive, true, true, 0},
      {"an empty source, not known yet", "", true, true, 0},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    CmdLoadPIFailed notice;
    notice.setSourceUUID(c.source);
    notice.setNodeUUID("f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0");
    if (c.withRange) notice.setPIRange(pieces(2, 3));
    notice.setRequestID(3);
    const Handled h = c.onLink ? deliver(notice, link, answers) : deliver(notice, &notALink, notALinkAnswers);
    EXPECT_EQ(h.error, c.error);
    EXPECT_LT(h.ms, 1000u);
    EXPECT_EQ(peerSet(id), set);
  }

  ASSERT_TRUE(zvtest::waitFor([&] { return portal.requests1() == 1 && portal.requests2() == 1; }));
  zvtest::SourceRootServers::get().answerHeld();
  P2P::Network::Source found;
  ASSERT_TRUE(zvtest::waitFor([&] {
    return sw::SwitchController::instance()->findSourceInformation(nullptr, kLive, false, found, true) == 0;
  }));
  CmdLoadPIFailed notice;
  notice.setSourceUUID("");
  notice.setNodeUUID("f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0");
  notice.setPIRange(pieces(2, 3));
  EXPECT_EQ(deliver(notice, link, answers).error, 0u);
  EXPECT_EQ(peerSet(id), (TandemSet{pieces(0, 1), pieces(4, 9)}));

  sw::FloodLinkRelation::instance()->kickCmdLink(id, true, true);
  link->setTransportLayer(nullptr);
  link->release_ref();
  point.reset();
  portal.stop();
}

}  // namespace
