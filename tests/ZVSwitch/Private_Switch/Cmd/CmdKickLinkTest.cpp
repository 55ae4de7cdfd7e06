/*
 * Checks how a node reacts to CmdKickLink, depending on the notice's kind, the node's role and the
 * link it arrives on. A case passes the command through wireCopy(), calls do_request() on the
 * copy, and reads the outcome from the FloodLinkRelation and ConnLinkManager singletons or from
 * the recorded answers. CommandSwitchFactory is registered before the first wireCopy(), and each
 * test destroys the factory at its end so that the next can register afresh. The singletons
 * outlive a case, so the first test undoes its links and source entry in every round.
 */
#include "Private_Switch/Cmd/CmdKickLink.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "common/CommandBlock.h"
#include "common/PackageSource.h"
#include "common/PeerLinkWorld.h"
#include "common/RecordingParts.h"
#include "common/StubTransport.h"

using P2P::Switch::CmdKickLink;
using P2P::Switch::ConnLinkManager;
using P2P::Switch::FloodLinkRelation;

namespace {

const char* const SRC = "6a1b2c3d4e5f6a1b2c3d4e5f6a1b2c3d4e5f6a1b";

// The notice as it arrives on a command link this node opened: kind 3
// closes it, kind 2 closes it on a fixed portal or a seed and is only noted
// in the kick list elsewhere, other kinds change nothing.
TEST(CmdKickLink, DropsOrNotesTheLinkByKindAndRole) {
  zvtest::PeerLinkWorld world;
  ASSERT_TRUE(world.ok);
  (new P2P::Switch::CommandSwitchFactory())->registerToFactory();
  P2P::Network::Source source;
  zvtest::fillPackageSource(source, SRC);
  // The role decides for kind 2: 3, 5 and 6 close the link and leave the kick list at 0, while 4
  // keeps the link and the list grows to 1.
  const struct Case {
    const char* name;
    int role;
    uint8_t kind;
    bool closed;
    uint32_t kicked;  // kick-list size after
  } cases[] = {
      {"kind 2 on a seed (5)", 5, 2, true, 0},      {"kind 2 on a seed (6)", 6, 2, true, 0},
      {"kind 2 on a fixed portal", 3, 2, true, 0},  {"kind 2 on a relay", 4, 2, false, 1},
      {"kind 3 on a relay", 4, 3, true, 0},         {"kind 1 on a relay", 4, 1, false, 0},
      {"kind 0 on a relay", 4, 0, false, 0},        {"kind 1 on a seed", 6, 1, false, 0},
  };
  int host = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<zvtest::PeerSourcePoint> sp(new zvtest::PeerSourcePoint(SRC, c.role, source));
    // Each case gets a link of its own, 1 to 8, so a link closed by one case is not met by the
    // next.
    zvtest::TestLink* link = world.link(host++);
    const uint32_t id = link->getIdentity();
    ASSERT_EQ(ConnLinkManager::instance()->addCmdLink(SRC, nullptr, id, "", true, true, 1), 0);
    // This binding is what getSourceByLink() looks up below. Without it the link would already
    // read as closed before the notice arrived.
    ASSERT_EQ(FloodLinkRelation::instance()->bindCmdDataLink(id, {}, SRC, false), 0);
    CmdKickLink sent;
    sent.setOP(c.kind);
    P2P::Network::Command* copy = zvtest::wireCopy(sent);
    ASSERT_NE(dynamic_cast<CmdKickLink*>(copy), nullptr);
    EXPECT_EQ(copy->do_request(link, nullptr), 0);
    copy->release();
    std::string bound;
    // A negative result means the link no longer serves a source, which is how the test recognises
    // a close.
    EXPECT_EQ(FloodLinkRelation::instance()->getSourceByLink(id, bound) < 0, c.closed);
    EXPECT_EQ(ConnLinkManager::instance()->getKickLinkSize(SRC), c.kicked);
    EXPECT_EQ(world.sentOn(link)->size(), 0u) << "a one-way notice is not answered";
    // Links that survived the notice are dropped here, before the entry for SRC and the source
    // point go, so the next case starts with an empty kick list.
    if (!c.closed) FloodLinkRelation::instance()->kickCmdLink(id, true, true);
    ConnLinkManager::instance()->removeSP(SRC);
    sp.reset();
  }
  P2P::Network::CommandFactory::destroyFactory();
}

// Off a peer link, or (kind 2) on a link that serves no source: the error
// (20, 3204).
TEST(CmdKickLink, OffAPeerLinkOrWithoutASourceIsAnError) {
  zvtest::PeerLinkWorld world;
  ASSERT_TRUE(world.ok);
  (new P2P::Switch::CommandSwitchFactory())->registerToFactory();
  zvtest::StubTransport notALink;
  zvtest::SentCommands answered(notALink);
  zvtest::TestLink* unbound = world.link(30);
  const struct Case {
    const char* name;
    P2P::Network::TransportLayer* from;
    zvtest::SentCommands* answers;
    uint8_t kind;
  } cases[] = {
      {"not a peer link, kind 3", &notALink, &answered, 3},
      {"a link without a source, kind 2", unbound, world.sentOn(unbound), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CmdKickLink sent;
    sent.setOP(c.kind);
    sent.setRequestID(77);
    P2P::Network::Command* copy = zvtest::wireCopy(sent);
    copy->do_request(c.from, nullptr);
    copy->release();
    // Each row has its own recorder, so the count is 1 in both rounds and does not add up.
    ASSERT_EQ(c.answers->size(), 1u);
    auto* error = c.answers->as<P2P::Network::CmdResponseError>(0);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->getErrorType(), 20);
    EXPECT_EQ(error->getErrorCode(), 3204u);
  }
  P2P::Network::CommandFactory::destroyFactory();
}

}  // namespace
