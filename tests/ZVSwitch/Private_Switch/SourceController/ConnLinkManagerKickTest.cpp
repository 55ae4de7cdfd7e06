// Which command links a source's registry gives up, and what entering the
// kick list does to a link: a relay's surplus and FixPoS links, a full fixed
// portal's child, a CDS node's shedding over all sources.

#include "Private_Switch/SourceController/ConnLinkManager.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Private_Switch/Cmd/CmdKickLink.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "common/PartnerFixture.h"
#include "platform/Clock.h"

using P2P::Network::NodeInformation;
using P2P::Switch::CmdKickLink;
using P2P::Switch::CmdLinkInfo;

namespace {

const uint64_t OLD_MS = 31000;  // past the 30 s a new link is spared

class ConnLinkManagerKick : public zvtest::PartnerFixture {
 protected:
  // The kick-list entries of kind 0 and 2 of src, as a source point in a
  // role with no rule of its own (role state 2) is told them.
  std::map<uint32_t, uint8_t> reported(const char* src) {
    P2P::Switch::RegistrySPFacts plain;
    plain.roleState = 2;
    {
      std::lock_guard<std::mutex> g(zvtest::RegistryWorld::get().lock);
      zvtest::RegistryWorld::get().facts[zvtest::spTag(2)] = plain;
    }
    std::map<uint32_t, uint8_t> kicks;
    clm()->saveCmdLinkToKick(src, zvtest::spTag(2), kicks);
    return kicks;
  }
  // Facts of a source point known by its tag (getFreeCapability reads the
  // fixed-portal limit only from a given source point).
  void tagFacts(P2P::Switch::FloodSourcePoint* sp) {
    std::lock_guard<std::mutex> g(zvtest::RegistryWorld::get().lock);
    zvtest::RegistryWorld::get().facts[sp] = facts;
  }
  // The kinds of the CmdKickLink commands sent on link.
  std::vector<int> kicksSent(uint32_t link) {
    std::vector<int> out;
    for (size_t i = 0; i < sent(link).size(); ++i)
      if (CmdKickLink* k = sent(link).as<CmdKickLink>(i)) out.push_back(k->getOP());
    return out;
  }
  // A peer in role at a position behindSec seconds (at the byte rate) behind
  // the buffer's position of kind 1, and of kind 2.
  uint32_t peerBehind(uint8_t role, uint64_t behindSec) {
    return addPeer(role, facts.position - behindSec * facts.byteRate);
  }
};

// Relay rules: above 40 command links the surplus over 35 is marked with
// kind 0, those farthest from this node's position first; young links and
// a rate not yet known are handled as well.
TEST_F(ConnLinkManagerKick, RelayMarksItsSurplusFarthestFirst) {
  const struct Case {
    const char* name;
    int links;
    uint32_t byteRate;
    bool old;
    size_t marked;  // the farthest ones when the rate is known
  } cases[] = {
      {"80 old links", 80, 51200, true, 45},
      {"80 links not older than 30 s", 80, 51200, false, 0},
      {"40 old links", 40, 51200, true, 0},
      {"41 old links", 41, 51200, true, 6},
      {"80 old links, byte rate unknown", 80, 0, true, 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clm()->removeSP(SRC);
    facts = P2P::Switch::RegistrySPFacts();
    facts.roleState = 4;
    facts.byteRate = 51200;
    facts.position = 51200ull * 10 * 1000;
    std::vector<uint32_t> links;  // nearest first
    // A relay admits 45 links of its own accord; more came while the node
    // took every link (as a CDS node does).
    setLocalType(NodeInformation::TYPE_CDS);
    for (int i = 0; i < c.links; ++i) links.push_back(peerBehind(4, 10ull * i));
    setLocalType(0);
    if (c.old) zv::platform::advanceClock(OLD_MS);
    facts.byteRate = c.byteRate;
    applyFacts();
    std::map<uint32_t, uint8_t> kicks;
    clm()->saveCmdLinkToKick(SRC, nullptr, kicks);
    ASSERT_EQ(kicks.size(), c.marked);
    for (auto& k : kicks) EXPECT_EQ(k.second, 0);
    EXPECT_EQ(clm()->getKickLinkSize(SRC), c.marked);
    if (c.byteRate != 0)
      for (size_t i = links.size() - c.marked; i < links.size(); ++i) EXPECT_EQ(kicks.count(links[i]), 1u) << i;
    // Nothing is closed or asked for kind 0.
    for (uint32_t l : links) EXPECT_TRUE(kicksSent(l).empty());
  }
}

// Relay FixPoS links: while a playing, non-live buffer holds less than 60 s
// they stay; from 60 s with 6 partners holding the position they all go;
// with fewer partners the fastest that bring the byte rate stay.
TEST_F(ConnLinkManagerKick, RelayDropsFixPoSLinksOnceTheBufferIsFull) {
  std::vector<uint32_t> partners;
  for (int i = 0; i < 6; ++i) {
    const uint32_t p = addPeer();
    peerHolds(p, {pieces(0, 9)}, piece(0), piece(9));
    ASSERT_EQ(ask(p), 0);
    partners.push_back(p);
  }
  std::vector<uint32_t> fixed;
  for (int i = 0; i < 3; ++i) {
    fixed.push_back(addPeer(3));
    clm()->setFixPoSForTesting(SRC, fixed.back());
  }
  // Receiving 40, 30 and 20 KiB/s; the byte rate is 50 KiB/s.
  setLinkSpeeds({{fixed[0], {40 * 1024, 0}}, {fixed[1], {30 * 1024, 0}}, {fixed[2], {20 * 1024, 0}}});
  const struct Case {
    const char* name;
    uint32_t bufferedMs;
    int bufferKind;
    bool playing;
    int partnersHolding;
    std::set<int> dropped;  // indexes into fixed
  } cases[] = {
      // Marked links stay in the kick list: each case marks what the one
      // before it did and perhaps more.
      {"59 s buffered", 59999, 2, true, 6, {}},
      {"a live buffer", 60000, 1, true, 6, {}},
      {"not playing", 60000, 2, false, 6, {}},
      // 40 + 30 KiB/s bring the 50: the slowest goes.
      {"60 s, no partner at the position", 60000, 2, true, 0, {2}},
      {"60 s, 6 partners at the position", 60000, 2, true, 6, {0, 1, 2}},
      {"buffered time unknown", 0xFFFFFFFFu, 2, true, 0, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    facts.roleState = 4;
    facts.bufferedMs = c.bufferedMs;
    facts.bufferKind = c.bufferKind;
    facts.playActive = c.playing;
    // Partners hold pieces 0 to 9; piece 20 is held by none.
    facts.position = c.partnersHolding == 6 ? piece(3) : piece(20);
    applyFacts();
    std::map<uint32_t, uint8_t> kicks;
    clm()->saveCmdLinkToKick(SRC, nullptr, kicks);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(kicks.count(fixed[i]), c.dropped.count(i)) << i;
    for (uint32_t p : partners) EXPECT_EQ(kicks.count(p), 0u) << p;
  }
}

// A full fixed portal gives up its highest-scored child (the farthest
// behind), with kind 1, only when that child is older than 30 s and nothing
// is in the kick list; the child is asked to drop the link.
TEST_F(ConnLinkManagerKick, FullFixedPortalShedsItsFarthestChild) {
  P2P::Switch::FloodSourcePoint* const portal = zvtest::spTag(3);
  facts.roleState = 3;
  facts.fixPortalChildNum = 1;  // room for 2 x 1 + 1 links
  facts.position2 = 51200ull * 10 * 1000;
  facts.position = facts.position2;
  applyFacts();
  tagFacts(portal);
  const uint32_t near = addPeer(4, facts.position2);
  const uint32_t far = addPeer(4, facts.position2 - 51200ull * 10 * 500);
  const uint32_t middle = addPeer(4, facts.position2 - 51200ull * 10 * 100);
  std::map<uint32_t, uint8_t> out;

  // Young: the farthest child is not passed over for an older one.
  clm()->saveCmdLinkToKick(SRC, portal, out);
  EXPECT_EQ(clm()->getKickLinkSize(SRC), 0u);

  zv::platform::advanceClock(OLD_MS);
  clm()->setKickForTesting(SRC, near, 0);
  clm()->saveCmdLinkToKick(SRC, portal, out);
  EXPECT_EQ(clm()->getKickLinkSize(SRC), 1u) << "one kicked link: nothing more";
  EXPECT_TRUE(kicksSent(far).empty());

  clm()->removeSP(SRC);
  applyFacts();
  const uint32_t a = addPeer(4, facts.position2);
  const uint32_t b = addPeer(4, facts.position2 - 51200ull * 10 * 500);
  zv::platform::advanceClock(OLD_MS);
  clm()->saveCmdLinkToKick(SRC, portal, out);
  EXPECT_EQ(clm()->getKickLinkSize(SRC), 0u) << "one link free";
  const uint32_t c = addPeer(4, facts.position2);
  out.clear();
  clm()->saveCmdLinkToKick(SRC, portal, out);
  EXPECT_EQ(clm()->getKickLinkSize(SRC), 1u);
  EXPECT_TRUE(out.empty()) << "kind 1 is not reported";
  EXPECT_EQ(kicksSent(b), std::vector<int>{2});
  EXPECT_TRUE(kicksSent(a).empty());
  EXPECT_TRUE(kicksSent(c).empty());
  (void)middle;
}

// Adding to the kick list: a kind only rises, what did not take effect
// leaves the caller's map, and kinds 1 and 3 act on the link.
TEST_F(ConnLinkManagerKick, KindsOnlyRiseAndActWhenAdded) {
  const uint32_t relay = addPeer(4);
  const uint32_t seed = addPeer(5);
  const uint32_t closing = addPeer(4);
  const uint32_t asked = addPeer(4);
  clm()->setKickForTesting(SRC, asked, 2);
  const struct Case {
    const char* name;
    uint32_t link;
    uint8_t kind;
    bool kept;
    std::vector<int> sent;  // CmdKickLink kinds on the link
  } cases[] = {
      {"kind 0 over a stored kind 2", asked, 0, false, {}},
      {"kind 2 over a stored kind 2", asked, 2, false, {}},
      {"kind 1 to a relay peer: asked with kind 2", relay, 1, true, {2}},
      {"kind 1 again", relay, 1, false, {2}},
      // The relation closes a link the peer opened by telling it to drop now.
      {"kind 1 to a seed peer: closed", seed, 1, true, {3}},
      {"kind 3: closed", closing, 3, true, {3}},
      {"a link that is not a command link", 999999, 3, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<uint32_t, uint8_t> kicks{{c.link, c.kind}};
    clm()->addKickCmdLink(SRC, kicks);
    EXPECT_EQ(kicks.count(c.link), c.kept ? 1u : 0u);
    if (c.link != 999999) EXPECT_EQ(kicksSent(c.link), c.sent);
  }
  EXPECT_EQ(reported(SRC), (std::map<uint32_t, uint8_t>{{asked, 2}}));
}

// A CDS node keeps a reserve of MAXCONNNODE / 10 free links over all its
// sources: with 300 and 275 links in use (a free capability of 25) it sheds
// 5, those of the peers buffering most; the seeding task enters them with
// kind 0.
TEST_F(ConnLinkManagerKick, CdsShedsDownToItsReserve) {
  setLocalType(NodeInformation::TYPE_CDS);
  P2P::Switch::testing::setMaxConnNode(300);
  const char* const OTHER = "0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f7a8b9c";
  facts.roleState = 5;
  facts.bufferKind = 2;
  facts.mediaPlay = true;
  facts.byteRate = 0;  // not known yet: scored all the same
  facts.position2 = 1 << 20;
  applyFacts();
  {
    std::lock_guard<std::mutex> g(zvtest::RegistryWorld::get().lock);
    zvtest::RegistryWorld::get().factsByUuid[OTHER] = facts;
  }
  std::set<uint32_t> full;
  for (uint32_t i = 0; i < 275; ++i) {
    const char* src = i % 2 == 0 ? SRC : OTHER;
    const uint32_t link = 500000 + i;
    ASSERT_EQ(clm()->addCmdLink(src, nullptr, link, "", false, true, 1), 0);
    const uint8_t buffered = i % 50 == 7 ? 200 : 40;
    clm()->saveCmdLinkInfo(src, link, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, &buffered, nullptr);
    if (buffered == 200) full.insert(link);
  }
  ASSERT_EQ(full.size(), 6u);
  zv::platform::advanceClock(OLD_MS);
  ASSERT_EQ(clm()->getCDSFC(), 25);

  std::vector<std::pair<std::string, uint32_t>> shed;
  clm()->saveSeedCmdLinkToKick(shed);
  ASSERT_EQ(shed.size(), 5u);
  for (auto& s : shed) EXPECT_EQ(full.count(s.second), 1u) << s.second;

  P2P::Switch::DistSeed seed;
  seed.kickCDSLink();
  EXPECT_EQ(clm()->getKickLinkSize(SRC) + clm()->getKickLinkSize(OTHER), 5u);
  std::map<uint32_t, uint8_t> both = reported(SRC);
  for (auto& r : reported(OTHER)) both.insert(r);
  EXPECT_EQ(both.size(), 5u);
  for (auto& r : both) {
    EXPECT_EQ(r.second, 0);
    EXPECT_EQ(full.count(r.first), 1u);
  }
}

}  // namespace
