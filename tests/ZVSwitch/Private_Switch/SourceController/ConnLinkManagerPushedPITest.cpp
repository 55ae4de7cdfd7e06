// The pushed piece-index bookkeeping of the link registry: what peers push,
// the tandem map of who holds which range, and the preparation of pushes.
#include "Private_Switch/SourceController/ConnLinkManager.h"

#include <ace/INET_Addr.h>
#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/P2PLink.h"
#include "Private_Switch/Cmd/CmdStopInfoPush.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ZVSystem.h"
#include "common/RecordingParts.h"
#include "common/RegistryFixture.h"
#include "common/SentCommands.h"
#include "common/StubTransport.h"
#include "common/TestLink.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"

namespace sw = P2P::Switch;
using P2P::Network::IndexTandem;
using P2P::Network::LinkManager;
using P2P::Network::P2PLink;
using sw::CmdLinkInfo;
using sw::ConnLinkManager;
using sw::PIChangedInfo;
using sw::RegistrySPFacts;
using sw::SPInfoToPush;
using sw::TandemSet;
using zvtest::RegistryWorld;
using zvtest::TestLink;

namespace {

// Source that the fixture's helpers name in their registry calls. Tests that need an untouched
// source use another string, such as "dispatch-100".
const char* const SRC = "0123456789abcdef0123456789abcdef01234567";
// Size of the piece grid. SetUp puts the same number into the facts, so the registry and the
// expected ranges work on one grid: piece 0 starts at 1, piece 1 at 1025, piece 5 at 5121.
const uint32_t STEP = 1024;
typedef std::map<IndexTandem, std::set<uint32_t>> Tandem;

// The 1-based start of piece k (k from 0).
uint64_t piece(uint64_t k) { return 1 + k * STEP; }
// Both ends are inclusive and both name the start of a piece, not its last byte: pieces(0, 4) is
// (1, 4097). Two ranges therefore touch when the second starts exactly STEP after the first ends,
// as pieces(5, 9) does at 5121.
IndexTandem pieces(uint64_t from, uint64_t to) { return IndexTandem(piece(from), piece(to)); }

const uint8_t* u8(const uint8_t& v) { return &v; }

// Shared by the tests of one process and not reset by SetUp, so a test that fills it empties it at
// its end. The hook copies it at every call, so a new value counts from the next read of the held
// ranges.
TandemSet g_heldSet;  // what the held-ranges hook answers

// Runs the registry together with the link manager, command manager and link relation, while the
// facts of a source point and its held ranges come from hooks. Most tests pass a null source point
// and so get the facts stored under SRC.
class LinkPushedPI : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    zvtest::installRegistryWorld();
    // Starts from the hooks of the registry world and replaces savedPI alone, so that facts stored
    // by setFacts are still answered while the held ranges come from g_heldSet.
    sw::RegistrySeam::Hooks h = zvtest::registryWorldHooks();
    h.savedPI = [](const std::string&, sw::FloodSourcePoint*, TandemSet& out) { out = g_heldSet; };
    sw::RegistrySeam::setHooks(h);
    zvtest::PeerFacts local;
    local.uuid = "local-node";
    local.outsideIP = "127.0.38.10";
    zvtest::describe(P2P::Network::NodeInformation::instance(), local);
    ASSERT_EQ(P2P::System::MessageManager::instance()->ini(4), 1);
    ASSERT_EQ(P2P::Network::CommandManager::instance()->ini(1), 1);
    TestLink::registerKinds();
    LinkManager::instance()->ini();
    rs.resize(1);
    rs[0].setAddr("127.0.38.9:6666:6666");
    ASSERT_EQ(sw::FloodLinkRelation::instance()->init(), 0);
    RegistrySPFacts facts;
    facts.step = STEP;
    setFacts(facts);
  }
  // Takes the parts down in the reverse order of SetUp. The references kept in held are given back
  // after the link relation has ended and before the link manager does, so no test link outlives
  // its manager through the fixture.
  void TearDown() override {
    sw::FloodLinkRelation::instance()->fini();
    for (TestLink* l : held) l->release_ref();
    LinkManager::instance()->fini();
    P2P::Network::CommandManager::instance()->fini();
    P2P::System::MessageManager::instance()->fini();
    TestLink::unregisterKinds();
    P2P::System::ZVSystem::fini();
  }

  ConnLinkManager* clm() { return ConnLinkManager::instance(); }
  // The facts of SRC's own source point.
  void setFacts(const RegistrySPFacts& f) {
    // Facts stored by uuid answer the calls made with a null source point. A test that passes a
    // tagged source point has to fill the map keyed by that tag instead, as the push preparation
    // test does.
    std::lock_guard<std::mutex> g(RegistryWorld::get().lock);
    RegistryWorld::get().factsByUuid[SRC] = f;
  }
  // The numbers are plain identifiers with no P2PLink made for them, which is enough for
  // bookkeeping. A test that looks at commands sent to the peer needs realLink.
  void addLinks(std::initializer_list<uint32_t> links) {
    for (uint32_t l : links) ASSERT_EQ(clm()->addCmdLink(SRC, nullptr, l, "", false, true, 1), 0) << l;
  }
  // A link of the link manager to 127.0.38.host, kept by the test.
  TestLink* realLink(int host) {
    // The host number makes the address, so callers give a different one for each link they want.
    // The result is null when the link manager makes no link; otherwise the pointer goes into held
    // and its reference is released in TearDown.
    const std::string ip = "127.0.38." + std::to_string(host);
    P2PLink* made = LinkManager::instance()->createLink(rs, ACE_INET_Addr(7000, ip.c_str(), AF_INET),
                                                        P2PLink::LINK_TCP, 0, 0, nullptr);
    EXPECT_NE(made, nullptr);
    TestLink* t = static_cast<TestLink*>(made);
    if (t != nullptr) held.push_back(t);
    return t;
  }
  // The peer on link reports role state role and the set (null: none).
  void report(uint32_t link, uint8_t role, const TandemSet* set, const uint64_t* lowest = nullptr,
              bool reset = false) {
    // A null argument is a field the peer did not tell, so calls can be combined: report with role
    // 3 followed by positions leaves a role-3 peer that has a position. An empty set is not the
    // same as null: it replaces the stored one and counts as having none.
    clm()->saveCmdLinkInfo(SRC, link, reset, nullptr, nullptr, nullptr, set, lowest, nullptr, nullptr, nullptr,
                           nullptr, nullptr, &role, nullptr, nullptr);
  }
  void changes(uint32_t link, const std::vector<PIChangedInfo>& list, const uint64_t* lowest = nullptr) {
    // In a PIChangedInfo, 0 adds the range for the link and 1 takes it away. Changes reach the
    // tandem map without a reported role, unlike the whole set of a role-4 peer, which waits for
    // addPartnerToTandemLink.
    clm()->saveCmdLinkInfo(SRC, link, false, nullptr, nullptr, nullptr, nullptr, lowest, &list, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  void positions(uint32_t link, uint64_t first, uint64_t position) {
    // saveCmdLinkInfo takes the position before the first index, the reverse of this helper's own
    // order.
    clm()->saveCmdLinkInfo(SRC, link, false, &position, &first, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  Tandem tandem() {
    Tandem t;
    clm()->getTandemMapForTesting(SRC, t);
    return t;
  }
  TandemSet peerSet(uint32_t link) {
    TandemSet s;
    // The result code is dropped, so a link without a record and a record without ranges both give
    // an empty set. Tests that must tell them apart call getPeerPIInfo themselves and expect -1.
    clm()->getPeerPIInfo(SRC, link, nullptr, nullptr, nullptr, &s, nullptr, nullptr);
    return s;
  }
  // Ranges a "PP" body carries, read into an empty set.
  size_t rangesIn(ACE_Message_Block& block) {
    TandemSet got;
    bool m, p;
    uint8_t f, r, v1, v2, v3, v4, g1, g2;
    uint64_t first, pos, last;
    // Parsing works on a copy, so the caller's block keeps its read position whatever the parser
    // does. As the set starts empty, its size is the number of ranges this push carries: 3 for a
    // full push of three ranges, 0 when nothing changed.
    ACE_Message_Block copy(block.length() + 1);
    copy.copy(block.rd_ptr(), block.length());
    EXPECT_GE(sw::SwitchController::parsePeerPushedPI(1, got, copy, nullptr, m, p, f, r, v1, v2, v3, v4, first, pos,
                                                      last, g1, g2),
              0);
    return got.size();
  }

  std::vector<P2P::Network::Proto_Addr> rs;
  std::vector<TestLink*> held;
};

// ---- the tandem map ----

TEST_F(LinkPushedPI, OverlappingRangesAreCutSoThatKeysNeverOverlap) {
  addLinks({1, 2, 3});
  changes(1, {PIChangedInfo(1, 0, pieces(0, 9))});
  changes(2, {PIChangedInfo(2, 0, pieces(5, 14))});
  changes(3, {PIChangedInfo(3, 0, pieces(5, 9))});
  // Link 2's 5-14 cuts link 1's 0-9 at piece 5 and leaves 10-14 to link 2 alone. Link 3's 5-9 then
  // matches the middle key exactly, so it joins that entry's links without another cut.
  Tandem expected = {{pieces(0, 4), {1}}, {pieces(5, 9), {1, 2, 3}}, {pieces(10, 14), {2}}};
  EXPECT_EQ(tandem(), expected);

  // Removing link 2 from the middle cuts its entry; the touching pieces with
  // the same links are joined again.
  changes(2, {PIChangedInfo(2, 1, pieces(5, 9))});
  expected = {{pieces(0, 4), {1}}, {pieces(5, 9), {1, 3}}, {pieces(10, 14), {2}}};
  EXPECT_EQ(tandem(), expected);
  // The removal reaches far beyond what link 3 holds, and just its 5-9 is affected. That entry is
  // left with link 1 alone, the same links as 0-4 beside it, so the two become 0-9; 10-14 belongs
  // to link 2 and stays apart.
  changes(3, {PIChangedInfo(3, 1, pieces(0, 20))});
  expected = {{pieces(0, 9), {1}}, {pieces(10, 14), {2}}};
  EXPECT_EQ(tandem(), expected);
  // Taking one piece out of the middle splits 10-14 into 10-11 and 13-14. They have the same link
  // but do not touch, so they stay two entries.
  changes(2, {PIChangedInfo(2, 1, pieces(12, 12))});
  expected = {{pieces(0, 9), {1}}, {pieces(10, 11), {2}}, {pieces(13, 14), {2}}};
  EXPECT_EQ(tandem(), expected);

  // Empty ranges change nothing.
  changes(1, {PIChangedInfo(1, 0, IndexTandem(0, 0)), PIChangedInfo(1, 0, IndexTandem(piece(3), piece(2))),
              PIChangedInfo(1, 1, IndexTandem(0, piece(30)))});
  // The three ranges are empty in different ways: both ends 0, end before start, and start 0 with
  // a valid end. Indexes count from 1, so the last one must not be read as "from the beginning",
  // or it would remove link 1 from pieces 0 to 9.
  EXPECT_EQ(tandem(), expected);
}

// Bounds a peer sends off the piece grid never leave reversed or
// overlapping keys behind.
TEST_F(LinkPushedPI, RangesOffThePieceGridKeepTheMapSound) {
  addLinks({1, 2, 3});
  const std::vector<PIChangedInfo> steps[] = {
      {PIChangedInfo(1, 0, IndexTandem(1, 5)), PIChangedInfo(1, 0, IndexTandem(10, 15))},
      {PIChangedInfo(2, 0, IndexTandem(3, 12))},
      {PIChangedInfo(3, 1, IndexTandem(4, 11)), PIChangedInfo(3, 0, IndexTandem(2, 2000))},
      {PIChangedInfo(1, 1, IndexTandem(4, 4))},
  };
  // The steps build on each other, so the map is checked after each one and not just at the end.
  // The entries of one step must belong to one link, since the first entry's linkID is used for
  // the whole call.
  for (const std::vector<PIChangedInfo>& list : steps) {
    changes(list[0].linkID, list);
    uint64_t lastEnd = 0;
    for (auto& e : tandem()) {
      EXPECT_FALSE(sw::isEmptyRange(e.first)) << e.first.first << "-" << e.first.second;
      EXPECT_FALSE(e.second.empty());
      // The map is walked in key order, so a start above the previous end proves that no two keys
      // share an index. With lastEnd starting at 0 it also proves that the first key begins at 1
      // or later.
      EXPECT_GT(e.first.first, lastEnd);
      lastEnd = e.first.second;
    }
  }
}

TEST_F(LinkPushedPI, AOnePieceFileIsFoundInTheTandemMap) {
  addLinks({1});
  std::unordered_map<uint32_t, uint8_t> unused;
  EXPECT_FALSE(clm()->checkIndexInPeerPI(SRC, 1, unused));
  // A file of one piece gives a range whose start equals its end. It has to count as one held
  // piece, not as an empty range: index 1 is then found, index 2 is not, and everything up to
  // index 1 is there.
  changes(1, {PIChangedInfo(1, 0, IndexTandem(1, 1))});
  EXPECT_EQ(tandem(), (Tandem{{IndexTandem(1, 1), {1}}}));
  EXPECT_TRUE(clm()->checkIndexInPeerPI(SRC, 1, unused));
  EXPECT_FALSE(clm()->checkIndexInPeerPI(SRC, 2, unused));
  EXPECT_TRUE(clm()->isAllIndexDispatchable(SRC, 1, STEP));
  EXPECT_TRUE(unused.empty());
}

TEST_F(LinkPushedPI, WhoHoldsAPiece) {
  addLinks({1, 2});
  changes(1, {PIChangedInfo(1, 0, pieces(2, 4)), PIChangedInfo(1, 0, pieces(8, 8))});
  std::unordered_map<uint32_t, uint8_t> unused;
  // Both ends of a range count as held: 2-4 answers for pieces 2, 3 and 4 but not 1 or 5, and 8-8
  // for piece 8 alone. Index 0 lies below every valid index and is never found.
  struct Case {
    uint64_t index;
    bool held;
  } cases[] = {{piece(1), false}, {piece(2), true}, {piece(3), true}, {piece(4), true},
               {piece(5), false}, {piece(8), true}, {piece(9), false}, {0, false}};
  for (const Case& c : cases) EXPECT_EQ(clm()->checkIndexInPeerPI(SRC, c.index, unused), c.held) << c.index;
  // The index leaves with the link.
  std::string node;
  // Removing the link also takes its ranges out of the tandem map, so no piece is looked for at a
  // link that has gone. Its record goes too, which is why getPeerPIInfo answers -1 below.
  ASSERT_EQ(clm()->removeCmdLink(SRC, 1, node), 0);
  EXPECT_FALSE(clm()->checkIndexInPeerPI(SRC, piece(3), unused));
  EXPECT_TRUE(tandem().empty());
  EXPECT_EQ(clm()->getPeerPIInfo(SRC, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
}

TEST_F(LinkPushedPI, AllIndexDispatchable) {
  // The answer is true when the map covers everything from index 1 up to the asked index without a
  // gap. 0-3 and 4-9 are complete because piece 4 starts one STEP after piece 3; with 0-3 and 5-9
  // the missing piece 4 makes index 9 fail.
  struct Case {
    const char* what;
    std::vector<IndexTandem> ranges;
    uint64_t index;
    bool expected;
  } cases[] = {
      {"empty", {}, 1, false},
      {"starts at piece 2", {pieces(1, 9)}, piece(5), false},
      {"complete", {pieces(0, 3), pieces(4, 9)}, piece(9), true},
      {"complete, index below the end", {pieces(0, 9)}, piece(4), true},
      {"does not reach the index", {pieces(0, 9)}, piece(10), false},
      {"gap of one piece", {pieces(0, 3), pieces(5, 9)}, piece(9), false},
  };
  uint32_t link = 100;
  for (const Case& c : cases) {
    // A source of its own per case.
    const std::string uuid = std::string("dispatch-") + std::to_string(link);
    ASSERT_EQ(clm()->addCmdLink(uuid.c_str(), nullptr, link, "", false, true, 1), 0);
    std::vector<PIChangedInfo> list;
    for (const IndexTandem& r : c.ranges) list.push_back(PIChangedInfo(link, 0, r));
    clm()->saveCmdLinkInfo(uuid.c_str(), link, false, nullptr, nullptr, nullptr, nullptr, nullptr, &list, nullptr,
                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(clm()->isAllIndexDispatchable(uuid.c_str(), c.index, STEP), c.expected) << c.what;
    ++link;
  }
  EXPECT_FALSE(clm()->isAllIndexDispatchable("no-such-source", 1, STEP));
}

TEST_F(LinkPushedPI, TheTandemMapKeepsTenEntriesAboveTheLowestIndex) {
  addLinks({1});
  std::vector<PIChangedInfo> list;
  // Ranges 0-1, 3-4, 6-7 and so on to 33-34 leave one piece free between neighbours. Without that
  // gap they would be joined and there would not be 12 entries to trim.
  for (uint64_t k = 0; k < 12; ++k) list.push_back(PIChangedInfo(1, 0, pieces(3 * k, 3 * k + 1)));
  changes(1, list);
  ASSERT_EQ(tandem().size(), 12u);
  // The first three end below the lowest index: only two go, ten stay.
  const uint64_t lowest = piece(8);
  changes(1, {}, &lowest);
  Tandem t = tandem();
  // With the lowest index at piece 8, the entries 0-1, 3-4 and 6-7 are all outdated. Removing all
  // three would leave 9, below the floor of 10, so 6-7 stays as the first entry.
  ASSERT_EQ(t.size(), 10u);
  EXPECT_EQ(t.begin()->first, pieces(6, 7));
}

TEST_F(LinkPushedPI, PartnerAndFixedPeerRanges) {
  addLinks({1, 2});
  TandemSet set = {pieces(0, 3), pieces(6, 7)};
  report(1, 4, &set);
  // A role-4 peer's set waits for the partner manager.
  EXPECT_TRUE(tandem().empty());
  clm()->addPartnerToTandemLink(SRC, 1);
  EXPECT_EQ(tandem(), (Tandem{{pieces(0, 3), {1}}, {pieces(6, 7), {1}}}));
  // With false the link leaves the tandem map but keeps its record, so its set can still be read
  // and entered again. With true, further down, the record is dropped as well and getPeerPIInfo
  // answers -1.
  clm()->removePartnerFromTandemLink(SRC, 1, false);
  EXPECT_TRUE(tandem().empty());
  EXPECT_EQ(peerSet(1), set);
  clm()->removePartnerFromTandemLink(SRC, 1, true);
  EXPECT_EQ(clm()->getPeerPIInfo(SRC, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -1);

  // A fixed peer's [first index, position].
  report(2, 3, nullptr);
  positions(2, piece(2), piece(5));
  // Link 2 never reported a set. Its range is built from its first index and its position, so it
  // enters the map as the single entry 2-5.
  clm()->updateCdsTandemLink(SRC);
  EXPECT_EQ(tandem(), (Tandem{{pieces(2, 5), {2}}}));
}

// ---- what peers report ----

TEST_F(LinkPushedPI, ARoleSixPeerPushingTheSameSetAgainIsToldToStop) {
  RegistrySPFacts facts;
  facts.step = STEP;
  facts.playActive = true;
  setFacts(facts);
  TestLink* cmd = realLink(2);
  zvtest::StubTransport wire;
  zvtest::SentCommands sent(wire);
  cmd->setTransportLayer(&wire);
  const uint32_t link = cmd->getIdentity();
  addLinks({link});

  const TandemSet set = {pieces(0, 9)};
  report(link, 6, &set);
  EXPECT_EQ(sent.size(), 0u);
  EXPECT_EQ(tandem(), (Tandem{{pieces(0, 9), {link}}}));
  EXPECT_FALSE(clm()->isPITimeoutForTesting(SRC, link));
  // 15 s stays inside the 20 s for which a set counts as fresh. The repeated set is answered with
  // a stop command and its time is not renewed, so after 5001 ms more the set is 20001 ms old and
  // timed out; a renewed one would be just 5 s old.
  zv::platform::advanceClock(15000);
  report(link, 6, &set);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_NE(sent.as<sw::CmdStopInfoPush>(0), nullptr);
  EXPECT_NE(sent.at(0).command->getRequestID(), 0u);
  // Not stored again: the received time stays the first one's.
  zv::platform::advanceClock(5001);
  EXPECT_TRUE(clm()->isPITimeoutForTesting(SRC, link));

  // Without an active play part nothing is sent; a changed set is stored.
  facts.playActive = false;
  setFacts(facts);
  report(link, 6, &set);
  EXPECT_EQ(sent.size(), 1u);
  const TandemSet grown = {pieces(0, 12)};
  facts.playActive = true;
  setFacts(facts);
  // A set that differs from the stored one is news, so it is stored and no stop is sent. The same
  // set once more is a repeat again and brings the second command, which carries a request id of
  // its own.
  report(link, 6, &grown);
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_EQ(peerSet(link), grown);
  report(link, 6, &grown);
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_NE(sent.at(0).command->getRequestID(), sent.at(1).command->getRequestID());
  // The link is held until TearDown, but wire ends with this function, so the link must let go of
  // it first.
  cmd->setTransportLayer(nullptr);
}

TEST_F(LinkPushedPI, ARoleChangeFromSixToFourReachesTheUploadPart) {
  zvtest::RecordingSourcePoint point(SRC);
  addLinks({1});
  std::map<uint32_t, uint8_t> fixed;
  // roleChanges is the running total, not the count of one step. The direct change from 6 to 4 is
  // the one that is told: 3 to 4 adds nothing, and neither does 6 to 5 to 4, because the role just
  // before 4 is then 5. Roles 3 and 6 put the link among the FixPoS links, and any other role here
  // takes it out.
  struct Step {
    uint8_t role;
    bool fixPoS;
    int roleChanges;
  } steps[] = {{6, true, 0}, {4, false, 1}, {3, true, 1}, {4, false, 1}, {6, true, 1}, {5, false, 1}, {4, false, 1}};
  for (const Step& s : steps) {
    report(1, s.role, nullptr);
    fixed.clear();
    clm()->getAllCmdFixPoSLink(SRC, fixed);
    EXPECT_EQ(fixed.count(1) != 0, s.fixPoS) << int(s.role);
    EXPECT_EQ(point.log.count("upload peerRoleChanged"), s.roleChanges) << int(s.role);
    CmdLinkInfo info;
    ASSERT_EQ(clm()->getCmdLinkInfo(SRC, 1, true, info), 0);
    EXPECT_EQ(info.peerRoleState, s.role);
  }
}

TEST_F(LinkPushedPI, NothingIsStoredForALinkWithoutARecord) {
  addLinks({1});
  const TandemSet set = {pieces(0, 3)};
  // Role 6 is used because such a peer's set enters the tandem map at once. An empty map
  // afterwards therefore shows that the report was refused, not that it waits for the partner
  // manager.
  report(7, 6, &set);
  EXPECT_EQ(clm()->getPeerPIInfo(SRC, 7, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_TRUE(tandem().empty());
  EXPECT_TRUE(clm()->isPITimeoutForTesting(SRC, 7));
}

TEST_F(LinkPushedPI, LinkInformationAndPushedSetsFromAPeer) {
  addLinks({1, 2});
  // "LI" of a seed: its set is stored and enters the tandem map.
  TandemSet seedSet = {pieces(0, 4)};
  ACE_Message_Block li(1);
  // Most values differ from one another, so a field read from the wrong place shows up below: 3
  // and 4 come back as the gaps behind and ahead, 9 as the free capability, 6 as the role state,
  // 30 as the buffered seconds and 5 as the partners at the position.
  sw::SwitchController::wrapLinkInfoToPush(1, piece(0), piece(4), 3, 4, 9, 6, 2, true, 30, 5, STEP, seedSet, li);
  clm()->savePeerPushedLinkInfo(SRC, 1, li);
  CmdLinkInfo info;
  ASSERT_EQ(clm()->getCmdLinkInfo(SRC, 1, true, info), 0);
  EXPECT_EQ(info.peerPosition, piece(4));
  EXPECT_EQ(info.peerFreeCapability, 9);
  EXPECT_EQ(info.peerRoleState, 6);
  EXPECT_EQ(info.peerIsPortalOrCdsChild, 1);
  EXPECT_EQ(info.peerBufferedSec, 30);
  EXPECT_EQ(info.peerPartnersAtPosition, 5);
  uint64_t first = 0, pos = 0;
  uint8_t behind = 0, ahead = 0;
  TandemSet got;
  ASSERT_EQ(clm()->getPeerPIInfo(SRC, 1, &pos, &first, nullptr, &got, &behind, &ahead), 0);
  EXPECT_EQ(first, piece(0));
  EXPECT_EQ(pos, piece(4));
  EXPECT_EQ(behind, 3);
  EXPECT_EQ(ahead, 4);
  EXPECT_EQ(got, seedSet);
  EXPECT_EQ(tandem(), (Tandem{{pieces(0, 4), {1}}}));

  // "PP" of an ordinary peer: the set and its changes.
  TandemSet current = {pieces(0, 2), pieces(6, 8)};
  TandemSet lastPushed;
  ACE_Message_Block pp(1);
  sw::SwitchController::wrapPIToPush(false, false, 1, false, 7, 4, 11, 12, 13, 14, piece(8), 0, 21, 22, current,
                                     lastPushed, pp);
  clm()->savePeerPushedPI(SRC, 2, 0, pp);
  EXPECT_EQ(peerSet(2), current);
  // Link 2's 0-2 cuts link 1's 0-4 after piece 2, which leaves 3-4 to link 1 alone. The pushed
  // ranges of this role-4 peer are in the map without a call of addPartnerToTandemLink, whereas a
  // whole set saved through report waits for one.
  EXPECT_EQ(tandem(), (Tandem{{pieces(0, 2), {1, 2}}, {pieces(3, 4), {1}}, {pieces(6, 8), {2}}}));
  ASSERT_EQ(clm()->getCmdLinkInfo(SRC, 2, true, info), 0);
  EXPECT_EQ(info.peerFreeCapability, 7);
  EXPECT_EQ(info.peerBufferedSec, 13);
  EXPECT_EQ(info.peerPartnersAtPosition, 14);
  EXPECT_EQ(info.peerPosition, piece(8));
  ASSERT_EQ(clm()->getPeerPIInfo(SRC, 2, nullptr, nullptr, nullptr, nullptr, &behind, &ahead), 0);
  EXPECT_EQ(behind, 21);
  EXPECT_EQ(ahead, 22);

  // Blocks that do not parse store nothing.
  ACE_Message_Block bad(8);
  const char wrongKind[] = {6, 1, 0, 0, 0, 0, 0, 0};
  bad.copy(wrongKind, sizeof wrongKind);
  clm()->savePeerPushedPI(SRC, 2, 0, bad);
  ACE_Message_Block badLi(8);
  const char liKind5[] = {5, 1, 0, 0, 0, 0, 0, 0};
  badLi.copy(liKind5, sizeof liKind5);
  clm()->savePeerPushedLinkInfo(SRC, 2, badLi);
  // Link 2 must still have the set and the role state 4 of its last good push: a block that fails
  // to parse may not leave part of its fields in the record.
  EXPECT_EQ(peerSet(2), current);
  ASSERT_EQ(clm()->getCmdLinkInfo(SRC, 2, true, info), 0);
  EXPECT_EQ(info.peerRoleState, 4);
}

// ---- push timing ----

TEST_F(LinkPushedPI, ThePeerSetTimesOutAfterTwentySeconds) {
  addLinks({1});
  // A link that has not reported a set yet counts as timed out.
  EXPECT_TRUE(clm()->isPITimeoutForTesting(SRC, 1));
  const TandemSet set = {pieces(0, 3)};
  report(1, 4, &set);
  EXPECT_FALSE(clm()->isPITimeoutForTesting(SRC, 1));
  // Real milliseconds pass as well: just below and just past the limit.
  zv::platform::advanceClock(19000);
  EXPECT_FALSE(clm()->isPITimeoutForTesting(SRC, 1));
  // 19000 + 1001 ms is 20001 ms since the report, just over the limit. The same set reported again
  // by this role-4 peer renews the time, unlike the repeat of a role-6 peer while the play part is
  // active.
  zv::platform::advanceClock(1001);
  EXPECT_TRUE(clm()->isPITimeoutForTesting(SRC, 1));
  report(1, 4, &set);
  EXPECT_FALSE(clm()->isPITimeoutForTesting(SRC, 1));
  // An empty set counts as none.
  const TandemSet none;
  report(1, 4, &none);
  EXPECT_TRUE(clm()->isPITimeoutForTesting(SRC, 1));
}

TEST_F(LinkPushedPI, PushesAreDueByTheirInterval) {
  addLinks({1, 2});
  // Nothing is due to a peer whose role state is not known yet, not even with interval 0. Once the
  // role is reported, a link that was never pushed to is due for any interval tried here.
  EXPECT_FALSE(clm()->needPushPI(SRC, 1, 0));
  report(1, 4, nullptr);
  EXPECT_TRUE(clm()->needPushPI(SRC, 1, 0));
  EXPECT_TRUE(clm()->needPushPI(SRC, 1, 5));
  SPInfoToPush info;
  ACE_Message_Block block(1);
  ASSERT_EQ(clm()->getPIToPushForOneLink(SRC, nullptr, 1, true, 0, info, block), 0);
  // Interval 0 is due again right after a push. Interval 5 counts from that push: not yet after
  // 4000 ms, but due after 4000 + 1001 = 5001 ms.
  EXPECT_TRUE(clm()->needPushPI(SRC, 1, 0));
  EXPECT_FALSE(clm()->needPushPI(SRC, 1, 5));
  zv::platform::advanceClock(4000);
  EXPECT_FALSE(clm()->needPushPI(SRC, 1, 5));
  zv::platform::advanceClock(1001);
  EXPECT_TRUE(clm()->needPushPI(SRC, 1, 5));

  // Links by the second of their last push; 0 for never.
  std::multimap<uint32_t, uint32_t> byTime;
  // The key is the second of the last push and the value is the link, so walking the multimap
  // starts with those that have waited longest. Link 2 was never pushed to and comes first with
  // key 0.
  clm()->sortCmdLinkByPushTime(SRC, {1, 2}, byTime);
  ASSERT_EQ(byTime.size(), 2u);
  EXPECT_EQ(byTime.begin()->second, 2u);
  EXPECT_EQ(byTime.begin()->first, 0u);
  EXPECT_GT(byTime.rbegin()->first, 0u);
}

TEST_F(LinkPushedPI, PushPreparationResults) {
  addLinks({1, 2, 3});
  report(1, 4, nullptr);
  report(2, 6, nullptr);  // a FixPoS peer: on a file source this node is its child
  sw::FloodSourcePoint* sp = zvtest::spTag(1);
  // The cases share the links and run in this order. "too early" needs "written" before it, as
  // that push sets the time from which its 5 seconds are counted; force does not lift this limit.
  // Link 3 has reported no role, so without force it is not due and gives -2.
  struct Case {
    const char* what;
    uint32_t link;
    bool force;
    uint32_t seconds;
    int role;
    int bufferKind;
    int expected;
  } cases[] = {
      {"portal or CDS child, each second", 1, false, 1, 4, 0, -1},
      {"not due, each second", 3, false, 1, 4, 1, -2},
      {"not due", 3, false, 5, 4, 1, -2},
      {"role state 6 here", 1, true, 0, 6, 1, -3},
      {"no record", 9, true, 0, 4, 1, -4},
      {"peer in role state 6", 2, true, 0, 4, 1, -5},
      {"written", 1, false, 0, 4, 1, 0},
      {"too early", 1, true, 5, 4, 1, -1},
  };
  for (const Case& c : cases) {
    RegistrySPFacts f;
    f.step = STEP;
    f.roleState = c.role;
    f.bufferKind = c.bufferKind;
    {
      std::lock_guard<std::mutex> g(RegistryWorld::get().lock);
      RegistryWorld::get().facts[sp] = f;
    }
    SPInfoToPush info;
    ACE_Message_Block block(1);
    EXPECT_EQ(clm()->getPIToPushForOneLink(SRC, sp, c.link, c.force, c.seconds, info, block), c.expected) << c.what;
  }
  SPInfoToPush seed;
  seed.roleState = 6;
  ACE_Message_Block block(1);
  // Called directly with round information of role state 6, wrapPIToPush answers -1, while
  // getPIToPushForOneLink gives -3 for the same role. Callers cannot expect one code for this from
  // both.
  EXPECT_EQ(clm()->wrapPIToPush(SRC, 1, true, 0, 0, seed, block), -1);
  EXPECT_EQ(clm()->getPIToPushForOneLink("no-such-source", sp, 1, true, 0, seed, block), -1);
}

TEST_F(LinkPushedPI, TheRoundInformationIsFilledOnceAndReused) {
  addLinks({1, 2});
  report(1, 4, nullptr);
  report(2, 4, nullptr);
  g_heldSet = {pieces(0, 3), pieces(5, 6)};
  RegistrySPFacts f;
  f.step = 4 * 1024;
  f.bufferKind = 1;
  f.mediaPlay = true;
  f.position = piece(5);
  f.upSpeed = 3000;
  f.downSpeed = 1000;
  f.bufferedMs = 12345;
  f.byteRate = 1000;
  setFacts(f);
  SPInfoToPush info;
  ACE_Message_Block block(1);
  ASSERT_EQ(clm()->getPIToPushForOneLink(SRC, nullptr, 1, true, 0, info, block), 0);
  EXPECT_EQ(info.filled, 1);
  EXPECT_EQ(info.stepKB, 4);
  EXPECT_EQ(info.liveBuffer, 1);
  EXPECT_EQ(info.mediaPlay, 1);
  EXPECT_EQ(info.position, piece(5));
  // The ratio is kept in tenths: 3000 / 1000 is 3.0 and becomes 30. The buffered time is cut to
  // whole seconds, so 12345 ms gives 12.
  EXPECT_EQ(info.upDownRatio, 30);
  EXPECT_EQ(info.bufferedSec, 12);
  EXPECT_EQ(info.held, g_heldSet);
  EXPECT_EQ(info.roleState, 4);
  EXPECT_EQ(info.freeCapability, 26);  // 43 free, less the share kept for the flag
  EXPECT_EQ(info.portalOrCdsChild, 0);
  // The second link of the round reuses what the first read.
  f.position = piece(9);
  setFacts(f);
  // info is already marked as filled, so the changed position of piece 9 is not read and both
  // links of the round are told piece 5. A caller has to start each round with a new SPInfoToPush,
  // or it goes on pushing old values.
  ASSERT_EQ(clm()->getPIToPushForOneLink(SRC, nullptr, 2, true, 0, info, block), 0);
  EXPECT_EQ(info.position, piece(5));
  // Without a download speed the ratio counts as 1, and it stops at 255.
  struct Case {
    uint32_t up, down;
    uint8_t ratio;
  } cases[] = {{500, 0, 10}, {100000, 1, 255}, {0, 1000, 0}};
  // 500 up with no download gives 10, which is 1.0 in tenths. 100000 to 1 would be 1000000 and is
  // held at 255, the most a byte can carry. A new information object per case is needed, because a
  // filled one would repeat the first ratio.
  for (const Case& c : cases) {
    f.upSpeed = c.up;
    f.downSpeed = c.down;
    setFacts(f);
    SPInfoToPush fresh;
    ASSERT_EQ(clm()->getPIToPushForOneLink(SRC, nullptr, 1, true, 0, fresh, block), 0);
    EXPECT_EQ(fresh.upDownRatio, c.ratio) << c.up << "/" << c.down;
  }
  g_heldSet.clear();
}

TEST_F(LinkPushedPI, APushedSetIsSentInFullAgainAfterThirtySecondsOrAReset) {
  addLinks({1});
  report(1, 4, nullptr);
  g_heldSet = {pieces(0, 1), pieces(3, 4), pieces(6, 7)};
  // Each push uses new round information, so the held ranges are read again, and it is forced with
  // interval 0, so timing never holds it back. What differs between pushes is just what the
  // registry remembers having sent.
  auto push = [&]() {
    SPInfoToPush info;
    ACE_Message_Block block(1);
    EXPECT_EQ(clm()->getPIToPushForOneLink(SRC, nullptr, 1, true, 0, info, block), 0);
    return rangesIn(block);
  };
  EXPECT_EQ(push(), 3u);
  EXPECT_EQ(push(), 0u);
  zv::platform::advanceClock(29000);
  EXPECT_EQ(push(), 0u);
  zv::platform::advanceClock(1001);
  // The 30 s run from the last full push, not from the last push: the one at 29 s carried no
  // ranges, and the one at 30001 ms is still full with 3.
  EXPECT_EQ(push(), 3u);
  EXPECT_EQ(push(), 0u);
  // The peer asks for everything again (flag M of its push).
  report(1, 4, nullptr, nullptr, true);
  EXPECT_EQ(push(), 3u);
  // A range dropped here is pushed as new later: while the descriptor is
  // not known nothing changes.
  clm()->removePIFromPushedPI(SRC, pieces(3, 4));
  EXPECT_EQ(push(), 0u);
  g_heldSet.clear();
}

// ---- FixPoS ranges and partner gaps ----

TEST_F(LinkPushedPI, RangesOfFixedPortalAndSeedPeers) {
  addLinks({1, 2, 3, 4});
  report(1, 6, nullptr);
  positions(1, piece(2), piece(500));
  report(2, 3, nullptr);
  positions(2, piece(0), piece(10));
  report(3, 6, nullptr);  // no position yet
  report(4, 4, nullptr);  // not a fixed peer
  positions(4, piece(0), piece(10));
  // Link 2 is put into the kick list with kind 1. The third argument decides whether such links
  // count: with false link 2 is left out, with true its range 0-10 appears. Links 3 and 4 stay out
  // both times, one for having no position, the other for its role.
  clm()->setKickForTesting(SRC, 2, 1);
  std::map<uint32_t, IndexTandem> out;
  clm()->getFixPoSChildFromTo(SRC, false, false, 1000, out);
  EXPECT_EQ(out, (std::map<uint32_t, IndexTandem>{{1, pieces(2, 500)}}));
  out.clear();
  clm()->getFixPoSChildFromTo(SRC, false, true, 1000, out);
  EXPECT_EQ(out, (std::map<uint32_t, IndexTandem>{{1, pieces(2, 500)}, {2, pieces(0, 10)}}));
  // Partners only: the partner manager holds none yet.
  out.clear();
  clm()->getFixPoSChildFromTo(SRC, true, true, 1000, out);
  EXPECT_TRUE(out.empty());

  // The values start at 9 to show that the call writes 0 into both when there is no partner,
  // instead of leaving them as they were. Both are unsigned, so the sum further down is 0 just
  // when each of them is.
  uint8_t behind = 9, ahead = 9;
  clm()->getPartnerAPIEGap(SRC, piece(5), 1000, behind, ahead);
  EXPECT_EQ(behind, 0);
  EXPECT_EQ(ahead, 0);
  behind = ahead = 9;
  clm()->getPartnerAPIEGap(SRC, piece(5), 0, behind, ahead);
  EXPECT_EQ(behind + ahead, 0);
}

// ---- failed deliveries ----

TEST_F(LinkPushedPI, AFailedRangeChangesNothingWithoutTheDescriptor) {
  addLinks({1});
  const TandemSet set = {pieces(0, 9)};
  report(1, 6, &set);
  // With the descriptor known this would cut the set into 0-1 and 4-9. Without it the record and
  // the tandem map must both stay whole; changing one of them alone would put them out of step.
  clm()->receivedPeerPIFailed(SRC, 1, pieces(2, 3));
  EXPECT_EQ(peerSet(1), set);
  EXPECT_EQ(tandem(), (Tandem{{pieces(0, 9), {1}}}));
}

// ---- many threads on one source ----

// Pushes sets on many links of one source from several threads while the
// fixed peers' ranges are read and the source is removed under them.
TEST_F(LinkPushedPI, PushesFromManyThreadsWhileTheSourceGoes) {
  std::mutex doneLock;
  std::condition_variable doneCv;
  bool done = false;
  // A deadlock would leave the joins below waiting forever, so this thread ends the process when
  // the test has not finished within 30 s. _Exit skips destructors and exit handlers, which could
  // block on the same stuck locks.
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(doneLock);
    if (!doneCv.wait_for(lock, std::chrono::seconds(30), [&] { return done; })) {
      std::fprintf(stderr, "pushed piece-index stress: no progress in 30 s (deadlock)\n");
      std::fflush(stderr);
      std::_Exit(1);
    }
  });
  const int LINKS = 16;
  for (int round = 0; round < 3; ++round) {
    zvtest::RecordingSourcePoint point(SRC);
    std::vector<uint32_t> links;
    for (int i = 0; i < LINKS; ++i) {
      // Hosts run from 20 to 67 over the three rounds, so no address is used twice while the links
      // of earlier rounds are still held.
      TestLink* l = realLink(20 + round * LINKS + i);
      ASSERT_NE(l, nullptr);
      links.push_back(l->getIdentity());
      ASSERT_EQ(clm()->addCmdLink(SRC, nullptr, links.back(), "", true, true, 1), 0);
      ASSERT_EQ(sw::FloodLinkRelation::instance()->bindCmdDataLink(links.back(), {}, SRC, false), 0);
      report(links.back(), i % 3 == 0 ? 6 : 4, nullptr);
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        TandemSet current, lastPushed;
        for (int n = 0; !stop.load(); ++n) {
          // 5 has no common factor with 16, so each thread passes through all 16 links, and its
          // offset t keeps the threads from moving in step.
          const uint32_t link = links[(n * 5 + t) % LINKS];
          current.insert(pieces((n * 7 + t) % 200, (n * 7 + t) % 200 + n % 4));
          if (current.size() > 20) current.erase(current.begin());
          ACE_Message_Block pp(1);
          sw::SwitchController::wrapPIToPush(false, n % 11 == 0, 1, false, 3, n % 3 == 0 ? 6 : 4, 0, 0, 0, 0,
                                             piece(n % 200), 0, 0, 0, current, lastPushed, pp);
          clm()->savePeerPushedPI(SRC, link, piece(n % 50), pp);
          SPInfoToPush info;
          ACE_Message_Block out(1);
          clm()->getPIToPushForOneLink(SRC, nullptr, link, n % 2 == 0, 0, info, out);
          std::unordered_map<uint32_t, uint8_t> unused;
          clm()->checkIndexInPeerPI(SRC, piece(n % 200), unused);
          if (n % 13 == 0) clm()->addPartnerToTandemLink(SRC, link);
          if (n % 17 == 0) clm()->removePartnerFromTandemLink(SRC, link, n % 2 == 0);
        }
      });
    }
    threads.emplace_back([&] {
      while (!stop.load()) {
        std::map<uint32_t, IndexTandem> out;
        clm()->getFixPoSChildFromTo(SRC, false, true, 1000, out);
        clm()->updateCdsTandemLink(SRC);
        clm()->isAllIndexDispatchable(SRC, piece(10), STEP);
      }
    });
    // The threads first work on a live source for 150 ms. The source is then removed while they
    // keep calling for another 50 ms, so lookups, pushes and partner changes also meet a registry
    // entry that is going or gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // What FloodSourcePoint::fini does with the links and the registry.
    sw::FloodLinkRelation::instance()->removeSP(SRC);
    clm()->removeSP(SRC);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
    for (std::thread& t : threads) t.join();
    // Pushes that arrive after the removal must not bring the source's links back. The check waits
    // until the threads are joined, so a late call cannot slip in after it.
    EXPECT_EQ(clm()->getCmdLinkSize(SRC, true), 0u);
    clm()->removeSP(SRC);
  }
  {
    // done is set under the lock the watchdog uses for its predicate. Otherwise the change and the
    // notification could fall between its check and its wait, and it would sleep until the time
    // limit.
    std::lock_guard<std::mutex> lock(doneLock);
    done = true;
  }
  doneCv.notify_all();
  watchdog.join();
}

// Pushes of one peer that come on several threads at once (its data links
// are read by more than one), while its links come and go: after each round
// the peer's stored set and the tandem map's ranges of its link are the same.
TEST_F(LinkPushedPI, ConcurrentPushesKeepTheRecordAndTheTandemMapInStep) {
  const uint32_t PEER = 7, OTHER = 8;
  // Rebuilds one link's ranges from the map, where other links' borders cut them. If link 7 holds
  // 0-9 and link 8 holds 5-14, the keys 0-4 and 5-9 are joined back into 0-9 for link 7.
  auto tandemOf = [this](uint32_t link) {
    TandemSet out;
    for (const auto& entry : tandem())
      if (entry.second.count(link) != 0) sw::addTandemToSet(entry.first, out, STEP);
    return out;
  };
  // Brings a stored set into the same joined form. Its ranges may touch or overlap, and a direct
  // comparison would then fail although both sides cover the same pieces.
  auto merged = [](const TandemSet& set) {
    TandemSet out;
    for (const IndexTandem& r : set) sw::addTandemToSet(r, out, STEP);
    return out;
  };
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    addLinks({PEER, OTHER});
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        // Each pusher keeps its own last push, so its changes are worked out against what it sent
        // itself, not against what the other pusher of the same link has stored meanwhile. The
        // registry has to apply such changes to the record and the map as one step.
        TandemSet current, lastPushed;
        for (int n = 0; n < 300; ++n) {
          // Each pusher its own changing window of ranges and its own last push.
          const uint64_t at = static_cast<uint64_t>((n * 3 + t * 50) % 180);
          current.insert(pieces(at, at + 1 + n % 3));
          if (current.size() > 6) current.erase(current.begin());
          ACE_Message_Block pp(1);
          sw::SwitchController::wrapPIToPush(false, n % 7 == 0, 1, false, 3, 4, 0, 0, 0, 0, piece(at), 0, 0, 0,
                                             current, lastPushed, pp);
          // Even threads push for PEER and odd ones for OTHER, so each link has two writers at a
          // time.
          clm()->savePeerPushedPI(SRC, t % 2 == 0 ? PEER : OTHER, 0, pp);
        }
      });
    }
    // The other link goes and comes back meanwhile.
    threads.emplace_back([&] {
      // stop is looked at just between passes, so every removal is followed by its addCmdLink and
      // OTHER has a record again when the thread ends.
      for (int n = 0; n < 50 && !stop.load(); ++n) {
        std::string node;
        clm()->removeCmdLink(SRC, OTHER, node);
        clm()->addCmdLink(SRC, nullptr, OTHER, "", false, true, 1);
      }
    });
    // The pushers are joined first and the thread that removes and adds OTHER last. The comparison
    // reads the record and the map in separate calls, so it means something only when no thread
    // changes them any more.
    for (size_t i = 0; i + 1 < threads.size(); ++i) threads[i].join();
    stop = true;
    threads.back().join();
    EXPECT_EQ(merged(peerSet(PEER)), tandemOf(PEER)) << sw::tandemSetToString(peerSet(PEER), STEP);
    EXPECT_EQ(merged(peerSet(OTHER)), tandemOf(OTHER)) << sw::tandemSetToString(peerSet(OTHER), STEP);
    std::string node;
    // Both links are removed at the end of the round, so the next one can add them anew and starts
    // with no stored sets.
    clm()->removeCmdLink(SRC, PEER, node);
    clm()->removeCmdLink(SRC, OTHER, node);
    // Nothing of removed links stays in the map.
    EXPECT_TRUE(tandem().empty());
  }
}

}  // namespace
