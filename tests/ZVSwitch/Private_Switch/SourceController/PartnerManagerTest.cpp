// The partner manager of one source: its tables and queries, partner
// requests from peers, the periodic partner search and the choice of
// partners to drop.
#include "Private_Switch/SourceController/PartnerManager.h"

#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_Switch/Cmd/CmdForPartner.h"
#include "Private_Switch/Cmd/CmdRemovePartner.h"
#include "Private_Switch/SourceController/SourcePointAccess.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "common/ConsoleCapture.h"
#include "common/PartnerFixture.h"
#include "platform/Clock.h"

namespace sw = P2P::Switch;
using P2P::Network::IndexTandem;
using P2P::Network::NodeInformation;
using sw::PartnerManager;
using sw::TandemSet;

namespace {

const uint32_t RATE = 51200;

class Partners : public zvtest::PartnerFixture {
 protected:
  // Commands sent to link so far (the command manager's resends of one
  // command count once), of any class or of class T.
  template <class T = P2P::Network::Command>
  size_t commands(uint32_t link) {
    std::set<P2P::Network::Command*> seen;
    for (size_t i = 0; i < sent(link).size(); ++i)
      if (sent(link).as<T>(i) != nullptr) seen.insert(sent(link).at(i).command);
    return seen.size();
  }
  size_t sends(uint32_t link) { return commands(link); }
  size_t partnerRequests(uint32_t link) { return commands<sw::CmdForPartner>(link); }
  size_t removals(uint32_t link) { return commands<sw::CmdRemovePartner>(link); }
  // The partner search as the connection part runs it.
  int search(int role, bool force = true, uint32_t recv = 0, uint32_t send = 0, uint64_t wanted = 0,
             uint32_t bufferedMs = 0) {
    return pm()->checkPartner(SRC, force, nullptr, role, RATE, recv, send, wanted, bufferedMs);
  }
  uint32_t tries(uint32_t link) {
    uint32_t n = 0;
    ACE_Time_Value last;
    return pm()->getTriedForTesting(link, n, last) ? n : 0;
  }
  std::vector<uint32_t> offered(int role, uint32_t recv = RATE, uint32_t bufferedMs = 60000, uint32_t target = 12,
                                const std::map<uint32_t, uint8_t>& keep = {}, std::vector<uint8_t>* gradesOut = nullptr) {
    std::vector<uint32_t> links;
    std::vector<uint8_t> grades;
    const uint32_t n = pm()->choosePartnersToDrop(target, bufferedMs, keep, recv, RATE, role, links, grades);
    EXPECT_EQ(n, links.size());
    EXPECT_EQ(links.size(), grades.size());
    if (gradesOut != nullptr) *gradesOut = grades;
    return links;
  }
  std::map<IndexTandem, std::set<uint32_t>> tandem() {
    std::map<IndexTandem, std::set<uint32_t>> t;
    clm()->getTandemMapForTesting(SRC, t);
    return t;
  }
};

// ---- the tables and their queries ----

TEST_F(Partners, CountsListsAndTriedLinks) {
  const uint32_t a = addPeer(), b = addPeer(), c = addPeer(), d = addPeer(), e = addPeer();
  peerHolds(a, {pieces(0, 9)}, piece(0), piece(9));
  peerHolds(c, {pieces(2, 4)}, piece(2), piece(4));
  for (uint32_t l : {a, b, c}) ASSERT_EQ(ask(l), 0) << l;
  EXPECT_EQ(ask(a), 1);  // already a partner
  ASSERT_EQ(search(4), 2);  // d and e are asked
  EXPECT_TRUE(pm()->isCandidateForTesting(d));
  EXPECT_TRUE(pm()->isCandidateForTesting(e));

  // b's pushed set is empty: its first index is 0.
  const struct {
    bool addPending, skipEmpty;
    uint32_t expected;
  } counts[] = {{false, false, 3}, {true, false, 5}, {false, true, 2}, {true, true, 4}};
  for (auto& k : counts)
    EXPECT_EQ(pm()->getPartnerNum(k.addPending, k.skipEmpty), k.expected) << k.addPending << k.skipEmpty;

  std::vector<uint32_t> list;
  pm()->getAllPartnerLink(list, false);
  EXPECT_EQ(std::set<uint32_t>(list.begin(), list.end()), (std::set<uint32_t>{a, b, c}));
  list.clear();
  std::unordered_map<uint32_t, bool> seen;
  pm()->getAllPartnerLink(list, true, &seen);
  EXPECT_EQ(list.size(), 5u);
  EXPECT_EQ(seen.size(), 5u);
  for (auto& s : seen) EXPECT_FALSE(s.second);

  EXPECT_EQ(pm()->getPartnerNumHavingIndex(piece(3)), 2u);
  EXPECT_EQ(pm()->getPartnerNumHavingIndex(piece(7)), 1u);
  EXPECT_EQ(pm()->getPartnerNumHavingIndex(piece(10)), 0u);

  // An answer counts a try for a candidate only; a partner that goes counts one too.
  EXPECT_EQ(pm()->getAllPartnerLinkSize(), 3u);
  pm()->markPartnerTried(d);
  pm()->markPartnerTried(d);
  pm()->markPartnerTried(a);
  EXPECT_EQ(tries(d), 1u);
  EXPECT_EQ(tries(a), 0u);
  EXPECT_FALSE(pm()->isCandidateForTesting(d));
  pm()->removePartner(a);
  EXPECT_FALSE(isPartner(a));
  EXPECT_EQ(tries(a), 1u);
  EXPECT_EQ(pm()->getAllPartnerLinkSize(), 4u);  // tried d and a, partners b and c
  std::unordered_map<uint32_t, bool> tried;
  pm()->getTriedPartnerLink(tried);
  EXPECT_EQ(tried, (std::unordered_map<uint32_t, bool>{{a, false}, {d, false}}));

  // A command link that leaves the source leaves every table.
  pm()->forgetPartnerLink(a);
  pm()->forgetPartnerLink(b);
  pm()->forgetPartnerLink(e);
  EXPECT_EQ(tries(a), 0u);
  EXPECT_FALSE(isPartner(b));
  EXPECT_EQ(pm()->getPartnerNum(true, false), 1u);
  std::string node;
  clm()->removeCmdLink(SRC, c, node);
  EXPECT_EQ(pm()->getPartnerNum(true, false), 0u);
}

TEST_F(Partners, StartIndexesOfPartnersLieWithin75UnitsOfTheirEnd) {
  const uint32_t a = addPeer(), b = addPeer(), c = addPeer(), d = addPeer();
  peerHolds(a, {IndexTandem(1000, 20000)}, 1000, 20000);
  peerHolds(b, {IndexTandem(15000, 20000)}, 15000, 20000);
  peerHolds(c, {IndexTandem(1, 5000)}, 0, 5000);
  peerHolds(d, {IndexTandem(20000, 20000)}, 20000, 20000);
  for (uint32_t l : {a, b, c, d}) ASSERT_EQ(ask(l), 0);
  const struct {
    uint32_t unit;
    uint64_t lowest;
    std::set<uint64_t> expected;
  } cases[] = {
      {100, 0, {0, 12500, 15000}},  // a: 20000 - 7500; b: its first index; c: 0 (end below 75 units)
      {100, 13000, {15000}},
      {100, 1, {12500, 15000}},
      {0, 0, {}},  // the start is the end itself
  };
  for (auto& k : cases) {
    std::set<uint64_t> got;
    pm()->getPartnerStartIndex(k.lowest, k.unit, got);
    EXPECT_EQ(got, k.expected) << k.unit << " " << k.lowest;
  }
}

// ---- partner requests ----

TEST_F(Partners, EachRefusalComesFromItsOwnCondition) {
  const uint32_t unbound = makeLink();
  ASSERT_EQ(clm()->addCmdLink(SRC, nullptr, unbound, "", false, true, 1), 0);
  EXPECT_EQ(ask(unbound), PartnerManager::ERR_NO_SOURCE);

  // Media sources with the play position at 1: buffered is the bytes up
  // to the buffer's newest index at the source's byte rate.
  const struct {
    const char* name;
    void (*setFacts)(sw::RegistrySPFacts&);
    bool acceptCheck;
    int expected;
  } cases[] = {
      {"no source point", nullptr, false, PartnerManager::ERR_NO_SOURCE_POINT},
      {"CDS seed", [](sw::RegistrySPFacts& f) { f.roleState = 6; }, false, PartnerManager::ERR_SEED},
      {"10 s buffered", [](sw::RegistrySPFacts& f) { f.sourceValid = f.mediaPlay = f.streamReady = true;
                                                      f.position = 1; f.curBufferIndex = 1 + 10 * RATE; },
       true, PartnerManager::ERR_TOO_LITTLE_BUFFERED},
      {"10.2 s less the CRC bytes", [](sw::RegistrySPFacts& f) { f.sourceValid = f.mediaPlay = f.streamReady = true;
                                                                  f.position = 1; f.curBufferIndex = 1 + 522240;
                                                                  f.encrypted = true; f.step = 40; },
       true, PartnerManager::ERR_TOO_LITTLE_BUFFERED},
      {"10.2 s without CRC", [](sw::RegistrySPFacts& f) { f.sourceValid = f.mediaPlay = f.streamReady = true;
                                                           f.position = 1; f.curBufferIndex = 1 + 522240; },
       true, 0},
      {"10 s, no accept check", [](sw::RegistrySPFacts& f) { f.sourceValid = f.mediaPlay = f.streamReady = true;
                                                              f.position = 1; f.curBufferIndex = 1 + 10 * RATE; },
       false, 0},
      {"10 s of a file", [](sw::RegistrySPFacts& f) { f.sourceValid = f.streamReady = true; f.position = 1;
                                                       f.curBufferIndex = 1 + 10 * RATE; },
       true, 0},
      // A stream not ready counts the default rate: 51 200 bytes per second.
      {"11 s at the default rate", [](sw::RegistrySPFacts& f) { f.sourceValid = f.mediaPlay = true; f.byteRate = 0;
                                                                 f.position = 1; f.curBufferIndex = 1 + 11 * RATE; },
       true, 0},
      // A ready stream whose rate is 0 counts the default too (no division by 0).
      {"9 s of a ready stream at rate 0", [](sw::RegistrySPFacts& f) { f.sourceValid = f.mediaPlay = f.streamReady = true;
                                                                        f.byteRate = 0; f.position = 1;
                                                                        f.curBufferIndex = 1 + 9 * RATE; },
       true, PartnerManager::ERR_TOO_LITTLE_BUFFERED},
  };
  for (auto& k : cases) {
    const sw::RegistrySPFacts saved = facts;
    if (k.setFacts != nullptr) {
      k.setFacts(facts);
      applyFacts();
    } else {
      dropFacts();
    }
    const uint32_t link = addPeer();
    EXPECT_EQ(ask(link, 0, 0, k.acceptCheck), k.expected) << k.name;
    EXPECT_EQ(isPartner(link), k.expected == 0) << k.name;
    facts = saved;
    applyFacts();
  }
}

TEST_F(Partners, AFullTableRefusesOrMakesRoomByTheGrades) {
  std::vector<uint32_t> held;
  for (int i = 0; i < 12; ++i) {
    held.push_back(addPeer());
    // The first partner is the weakest: flag 0 and grade byte 3 (g = 3).
    ASSERT_EQ(pm()->handlePartnerRequest(false, held.back(), i == 0 ? 0 : 1, i == 0 ? 3 : 10, 0, nullptr), 0);
  }
  // A peer this node asked, and one that asks.
  const uint32_t ours = addPeer();
  const uint32_t asker = addPeer();
  peerHolds(asker, {pieces(0, 3)}, piece(0), piece(3));
  const auto before = tandem();

  // Every partner is younger than 30 s: nobody can give way.
  EXPECT_EQ(ask(asker, 4), PartnerManager::ERR_NOTHING_TO_DROP);
  zv::platform::advanceClock(29500);
  EXPECT_EQ(ask(asker, 4), PartnerManager::ERR_NOTHING_TO_DROP);
  zv::platform::advanceClock(1000);
  // The first to give way has g = 3, below the asker's g = 4 (grade byte 2).
  EXPECT_EQ(ask(asker, 2), PartnerManager::ERR_WEAKER);
  // A refusal leaves no trace.
  EXPECT_FALSE(isPartner(asker));
  EXPECT_FALSE(pm()->isCandidateForTesting(asker));
  EXPECT_EQ(tries(asker), 0u);
  EXPECT_EQ(tandem(), before);
  for (uint32_t l : held) EXPECT_EQ(removals(l), 0u);

  // The answer of a peer this node asked, refused the same way, leaves the
  // request pending, so that marking the answer counts the try.
  ASSERT_EQ(search(4, false), 1);
  ASSERT_TRUE(pm()->isCandidateForTesting(ours));
  EXPECT_EQ(ask(ours, 2), PartnerManager::ERR_WEAKER);
  EXPECT_TRUE(pm()->isCandidateForTesting(ours));
  pm()->markPartnerTried(ours);
  EXPECT_EQ(tries(ours), 1u);

  // g = 2 (grade byte 4): the first partner gives way and is told so.
  EXPECT_EQ(ask(asker, 4), 0);
  EXPECT_TRUE(isPartner(asker));
  EXPECT_FALSE(isPartner(held[0]));
  EXPECT_EQ(tries(held[0]), 1u);
  ASSERT_EQ(removals(held[0]), 1u);
  EXPECT_NE(sent(held[0]).at(0).command->getRequestID(), 0u);
  for (size_t i = 1; i < held.size(); ++i) EXPECT_TRUE(isPartner(held[i]));
  EXPECT_EQ(pm()->getPartnerNum(false, false), 12u);
  // The asker's ranges joined the tandem map.
  EXPECT_EQ(tandem().at(pieces(0, 3)).count(asker), 1u);
}

TEST_F(Partners, AFullTableWhoseOfferDoesNotMakeRoomForThePendingIsStillFull) {
  std::vector<uint32_t> held;
  for (int i = 0; i < 12; ++i) {
    held.push_back(addPeer());
    ASSERT_EQ(ask(held.back(), 10), 0);
  }
  // All but the first receive fast enough to be kept.
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> speeds;
  for (size_t i = 1; i < held.size(); ++i) speeds[held[i]] = {20000, 0};
  setLinkSpeeds(speeds);
  zv::platform::advanceClock(31000);
  const uint32_t other = addPeer();
  // One droppable, no shortfall, none pending: one request goes out.
  ASSERT_EQ(search(4, false), 1);
  ASSERT_TRUE(pm()->isCandidateForTesting(other));
  // One offered + 12 does not exceed 12 partners + 1 pending.
  const uint32_t asker = addPeer();
  EXPECT_EQ(ask(asker, 0), PartnerManager::ERR_STILL_FULL);
  // Once the request is answered the room is there.
  pm()->markPartnerTried(other);
  EXPECT_EQ(ask(asker, 0), 0);
  EXPECT_FALSE(isPartner(held[0]));
  EXPECT_EQ(removals(held[0]), 1u);
}

TEST_F(Partners, TheLimitIsWiderOnACdsNodeInRoleFour) {
  for (int i = 0; i < 12; ++i) ASSERT_EQ(ask(addPeer()), 0);
  EXPECT_EQ(ask(addPeer()), PartnerManager::ERR_NOTHING_TO_DROP);
  setLocalType(NodeInformation::TYPE_CDS);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ask(addPeer()), 0);
  EXPECT_EQ(pm()->getPartnerNum(false, false), 15u);
  // On a portal node that does not know the source yet the limit stays 12,
  // decided at once.
  setLocalType(NodeInformation::TYPE_PORTAL);
  const uint64_t start = zv::platform::monotonicMs();
  EXPECT_EQ(ask(addPeer()), PartnerManager::ERR_NOTHING_TO_DROP);
  EXPECT_LT(zv::platform::monotonicMs() - start, 1000u);
}

TEST_F(Partners, APushedBlockIsStoredAndAPeersPushMakesItAPartner) {
  TandemSet current = {pieces(0, 9), pieces(20, 29)};
  TandemSet lastPushed;
  ACE_Message_Block block(1);
  sw::SwitchController::wrapPIToPush(false, false, 1, false, 5, 4, 7, 3, 0, 0, piece(5), 0, 0, 0, current, lastPushed,
                                     block);
  const size_t length = block.length();

  // A request with the block: the set is stored from a copy.
  const uint32_t a = addPeer();
  EXPECT_EQ(pm()->handlePartnerRequest(false, a, 0, 0, 0, &block), 0);
  EXPECT_EQ(block.length(), length);
  TandemSet stored;
  ASSERT_EQ(clm()->getPeerPIInfo(SRC, a, nullptr, nullptr, nullptr, &stored, nullptr, nullptr), 0);
  EXPECT_EQ(stored, current);
  EXPECT_EQ(tandem().count(pieces(20, 29)), 1u);

  // A "PP" from a peer that is no partner is its request; from a partner
  // it renews the partner's flag and grade.
  const uint32_t b = addPeer();
  ACE_Message_Block copy(length + 1);
  copy.copy(block.rd_ptr(), length);
  clm()->savePeerPushedPI(SRC, b, 0, copy);
  uint8_t flag = 0, grade = 0;
  ASSERT_TRUE(pm()->getPartnerForTesting(b, flag, grade));
  EXPECT_EQ(flag, 7);
  EXPECT_EQ(grade, 3);
  pm()->onPeerPushedPI(b, 9, 8, piece(9));
  ASSERT_TRUE(pm()->getPartnerForTesting(b, flag, grade));
  EXPECT_EQ(flag, 9);
  EXPECT_EQ(grade, 8);
  EXPECT_EQ(tandem().at(pieces(0, 9)), (std::set<uint32_t>{a, b}));

  // Going: out of the tandem map, the record stays.
  pm()->removePartner(b);
  EXPECT_EQ(tandem().at(pieces(0, 9)), (std::set<uint32_t>{a}));
  EXPECT_EQ(clm()->getPeerPIInfo(SRC, b, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

// ---- the partner search ----

TEST_F(Partners, SevenPendingRequestsStopTheSearch) {
  std::vector<uint32_t> peers;
  for (int i = 0; i < 10; ++i) peers.push_back(addPeer(4, piece(i)));
  ASSERT_EQ(search(4, true, 0, 0, piece(3)), 6);
  // Another role state asks one peer ahead only.
  ASSERT_EQ(search(2, true, 0, 0, piece(3)), 1);
  EXPECT_EQ(pm()->getPartnerNum(true, false), 7u);
  size_t total = 0;
  for (uint32_t l : peers) total += sends(l);
  EXPECT_EQ(total, 7u);

  EXPECT_EQ(search(4, true, 0, 0, piece(3)), 0);
  size_t after = 0;
  for (uint32_t l : peers) after += sends(l);
  EXPECT_EQ(after, 7u);

  // The requests as they went: the ordinary ones with operation 0, the
  // ahead-only one with 1, each with the count including the pending, the
  // wanted index and, the stream not being ready, one zero byte.
  int ordinary = 0, aheadOnly = 0;
  for (uint32_t l : peers) {
    if (sends(l) == 0) continue;
    sw::CmdForPartner* request = sent(l).as<sw::CmdForPartner>(0);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->getCmdLinkID(), l);
    EXPECT_EQ(request->getSourceUUID(), SRC);
    EXPECT_EQ(request->getBufIndex(), piece(3));
    ACE_Message_Block block(16);
    ASSERT_GE(request->getPISet(block), 0);
    ASSERT_EQ(block.length(), 1u);
    EXPECT_EQ(*block.rd_ptr(), 0);
    if (request->getOP() == 0) {
      ++ordinary;
      EXPECT_EQ(request->getPartnerOP(), 6);
    } else {
      ++aheadOnly;
      EXPECT_EQ(request->getPartnerOP(), 7);
    }
  }
  EXPECT_EQ(ordinary, 6);
  EXPECT_EQ(aheadOnly, 1);

  // An answer makes room again.
  for (uint32_t l : peers)
    if (pm()->isCandidateForTesting(l)) {
      pm()->markPartnerTried(l);
      break;
    }
  EXPECT_GE(search(4, true, 0, 0, piece(3)), 1);
}

TEST_F(Partners, ATriedLinkWaitsByItsTries) {
  facts.fixPortalChildNum = 12;
  applyFacts();
  const struct {
    int role;
    uint32_t tries;
    uint64_t waitMs;
  } cases[] = {
      {3, 5, 1200000},  // twenty minutes once past 120 s
      {4, 2, 20000},
      {4, 4, 30000},
      {3, 2, 60000},
      {3, 4, 120000},
  };
  for (auto& k : cases) {
    const uint32_t link = addPeer(4, piece(1));
    for (uint32_t t = 0; t < k.tries; ++t) {
      ASSERT_EQ(search(k.role), 1) << k.role << "/" << k.tries << " try " << t;
      pm()->markPartnerTried(link);
      zv::platform::advanceClock(t + 1 < k.tries ? 2000000 : 0);
    }
    ASSERT_EQ(tries(link), k.tries);
    zv::platform::advanceClock(k.waitMs - 500);
    EXPECT_EQ(search(k.role), 0) << k.role << "/" << k.tries;
    zv::platform::advanceClock(1000);
    EXPECT_EQ(search(k.role), 1) << k.role << "/" << k.tries;
    EXPECT_EQ(partnerRequests(link), k.tries + 1);
    // Out of the way of the next case.
    std::string node;
    clm()->removeCmdLink(SRC, link, node);
  }
}

TEST_F(Partners, CandidatesAreTakenByTheirKeys) {
  const uint64_t wanted = piece(1000);
  const uint64_t near = 10 * STEP;   // within 10 s at 51 200 bytes per second
  const uint64_t far = 600000;       // beyond them
  const uint32_t aheadNear = addPeer(4, wanted + near);
  const uint32_t behindNear = addPeer(4, wanted - near);
  const uint32_t aheadFar = addPeer(4, wanted + far);
  const uint32_t behindFar = addPeer(4, wanted - far);
  // Never asked: a partner, a FixPoS link, fixed portal and seed peers, and
  // (for a media source) a peer without a position.
  const uint32_t partner = addPeer(4, wanted);
  ASSERT_EQ(ask(partner), 0);
  const uint32_t fixedLink = addPeer(4, wanted);
  clm()->setFixPoSForTesting(SRC, fixedLink);
  const uint32_t portal = addPeer(3, wanted), seed = addPeer(6, wanted), nowhere = addPeer(4, 0);
  facts.mediaPlay = true;
  // A live buffer: this node is no portal or CDS child while no FixPoS
  // link is its partner.
  facts.bufferKind = 1;
  applyFacts();

  // Role 4 receiving and sending at the full rate with 30 s buffered: one
  // ordinary request a round; role 2: the ahead-only search.
  const struct {
    int role;
    std::vector<uint32_t> order;
  } rounds[] = {
      {4, {aheadNear, behindNear, aheadFar, behindFar}},
      // The ahead-only search does not skip a peer without a position; far
      // behind, it comes before behindFar, which was tried once.
      {2, {behindNear, aheadNear, nowhere, behindFar, aheadFar}},
  };
  for (auto& r : rounds) {
    for (uint32_t expected : r.order) {
      const size_t before = partnerRequests(expected);
      ASSERT_EQ(search(r.role, false, RATE, RATE, wanted, 30000), 1) << r.role;
      EXPECT_EQ(partnerRequests(expected), before + 1) << r.role << " " << expected;
      pm()->markPartnerTried(expected);
    }
    EXPECT_EQ(search(r.role, false, RATE, RATE, wanted, 30000), 0) << r.role;
    if (r.role == 4) EXPECT_EQ(sends(nowhere), 0u);
    zv::platform::advanceClock(40000);
  }
  for (uint32_t l : {fixedLink, portal, seed}) EXPECT_EQ(sends(l), 0u) << l;
  EXPECT_EQ(partnerRequests(partner), 0u);
}

TEST_F(Partners, ARequestThatCannotBeSentIsForgotten) {
  // A command link the link manager does not have.
  ASSERT_EQ(clm()->addCmdLink(SRC, nullptr, 424242, "", false, true, 1), 0);
  EXPECT_EQ(search(4), 0);
  EXPECT_FALSE(pm()->isCandidateForTesting(424242));
  EXPECT_EQ(pm()->getPartnerNum(true, false), 0u);
  EXPECT_EQ(tries(424242), 0u);
}

TEST_F(Partners, ARequestCarriesThePushedBlockOnceTheStreamIsReady) {
  facts.streamReady = true;
  applyFacts();
  sw::RegistrySeam::Hooks h = zvtest::registryWorldHooks();
  h.savedPI = [](const std::string&, sw::FloodSourcePoint*, TandemSet& out) { out = {pieces(0, 19)}; };
  sw::RegistrySeam::setHooks(h);
  const uint32_t link = addPeer(4, piece(1));
  ASSERT_EQ(search(4), 1);
  sw::CmdForPartner* request = sent(link).as<sw::CmdForPartner>(0);
  ASSERT_NE(request, nullptr);
  ACE_Message_Block block(256);
  ASSERT_GE(request->getPISet(block), 0);
  TandemSet got;
  bool m, p;
  uint8_t f, r, v1, v2, v3, v4, g1, g2;
  uint64_t first, pos, last;
  ASSERT_GE(sw::SwitchController::parsePeerPushedPI(link, got, block, nullptr, m, p, f, r, v1, v2, v3, v4, first, pos,
                                                    last, g1, g2),
            0);
  EXPECT_EQ(got, (TandemSet{pieces(0, 19)}));
  EXPECT_EQ(r, 4);
}

// ---- choosing partners to drop ----

TEST_F(Partners, APartnerYoungerThan30SecondsIsNeverOffered) {
  std::vector<uint32_t> held;
  for (int i = 0; i < 11; ++i) {
    held.push_back(addPeer());
    ASSERT_EQ(ask(held.back()), 0);
  }
  EXPECT_TRUE(offered(4).empty());
  zv::platform::advanceClock(29500);
  EXPECT_TRUE(offered(4).empty());
  // One more joins now; the first eleven pass 30 s.
  const uint32_t young = addPeer();
  ASSERT_EQ(ask(young), 0);
  zv::platform::advanceClock(1000);
  EXPECT_EQ(offered(4), held);
}

TEST_F(Partners, TheDropChoiceFollowsRoleSpeedsAndGrades) {
  std::vector<uint32_t> p;
  for (int i = 0; i < 12; ++i) {
    p.push_back(addPeer());
    ASSERT_EQ(ask(p.back()), 0);
  }
  // p0 receives fast, p1 and p2 send fast (p1 slower), the others are idle.
  setLinkSpeeds({{p[0], {20000, 0}}, {p[1], {0, 20000}}, {p[2], {0, 30000}}});
  zv::platform::advanceClock(31000);
  auto from = [&](size_t i) { return std::vector<uint32_t>(p.begin() + i, p.end()); };
  auto with = [](std::vector<uint32_t> a, std::vector<uint32_t> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const struct {
    const char* name;
    int role;
    uint32_t recv;
    uint32_t bufferedMs;
    uint32_t target;
    std::map<uint32_t, uint8_t> keep;
    unsigned char localType;
    std::vector<uint32_t> expected;
  } cases[] = {
      {"role 4 keeps fast links", 4, RATE, 60000, 12, {}, 0, from(3)},
      {"role 2 keeps only senders", 2, RATE, 60000, 12, {}, 0, with(from(3), {p[0]})},
      {"a slow node offers its senders first", 4, 0, 30000, 12, {}, 0, with({p[1], p[2]}, from(3))},
      {"31 s buffered is not slow", 4, 0, 31000, 12, {}, 0, from(3)},
      {"kept links", 4, RATE, 60000, 12, {{p[3], 0}, {p[11], 0}}, 0,
       std::vector<uint32_t>(p.begin() + 4, p.begin() + 11)},
      {"role 3 at its target: one", 3, RATE, 60000, 12, {}, 0, {p[3]}},
      {"role 3 below its target", 3, RATE, 60000, 13, {}, 0, {}},
      {"role 6", 6, RATE, 60000, 12, {}, 0, {}},
      {"a CDS node in role 4", 4, RATE, 60000, 12, {}, NodeInformation::TYPE_CDS, {}},
      {"a CDS node in role 2", 2, RATE, 60000, 12, {}, NodeInformation::TYPE_CDS, with(from(3), {p[0]})},
  };
  for (auto& k : cases) {
    setLocalType(k.localType);
    EXPECT_EQ(offered(k.role, k.recv, k.bufferedMs, k.target, k.keep), k.expected) << k.name;
  }
  setLocalType(0);

  // Among equals the flag, then the grade: a lower flag first, then a
  // higher grade g (grade byte 9 gives 9, 0 gives 6, 5 gives 1).
  pm()->onPeerPushedPI(p[5], 0, 9, 0);
  pm()->onPeerPushedPI(p[6], 0, 5, 0);
  for (size_t i = 3; i < p.size(); ++i)
    if (i != 5 && i != 6) pm()->onPeerPushedPI(p[i], 1, 0, 0);
  std::vector<uint8_t> grades;
  std::vector<uint32_t> got = offered(4, RATE, 60000, 12, {}, &grades);
  ASSERT_EQ(got.size(), 9u);
  EXPECT_EQ(got[0], p[5]);
  EXPECT_EQ(got[1], p[6]);
  EXPECT_EQ(grades[0], 9);
  EXPECT_EQ(grades[1], 1);
  EXPECT_EQ(grades[2], 6);

  // A bit rate below 1 KiB/s: every partner keeps up with it, and role 3,
  // which keeps none for speed, ranks as if the rate were 1 KiB/s.
  std::vector<uint32_t> links;
  grades.clear();
  EXPECT_EQ(pm()->choosePartnersToDrop(12, 60000, {}, 0, 500, 2, links, grades), 0u);
  EXPECT_EQ(pm()->choosePartnersToDrop(12, 60000, {}, 0, 500, 3, links, grades), 1u);
}

// ---- callers at once ----

// Requests, answers, searches, removals, window allocations and pushes run
// side by side on the same links: none of them waits on another's lock for
// ever, and the table never holds more than its limit.
TEST_F(Partners, CallersAtOnceKeepTheLimitAndNeverDeadlock) {
  std::vector<uint32_t> links;
  for (int i = 0; i < 20; ++i) {
    links.push_back(addPeer(4, piece(i), 1));
    peerHolds(links.back(), {pieces(i, i + 5)}, piece(i), piece(i + 5));
  }
  std::atomic<int> over{0};
  auto worker = [&](int seed) {
    for (int round = 0; round < 150; ++round) {
      const uint32_t l = links[(seed * 7 + round) % links.size()];
      switch ((seed + round) % 6) {
        case 0: ask(l, static_cast<uint8_t>(round % 12)); break;
        case 1: pm()->markPartnerTried(l); break;
        case 2: search(4, true, 0, 0, piece(3)); break;
        case 3: pm()->removePartner(l); break;
        case 4: {
          std::unordered_map<uint32_t, uint32_t> dataToCmd;
          std::unordered_map<uint32_t, sw::ACTransferStatus*> statuses;
          sw::CwndOrder order;
          std::unordered_map<uint32_t, sw::WindowMap*> windows;
          clm()->getAllAvailCwnd(SRC, false, true, true, {piece(2), piece(9)}, STEP, STEP, {}, {}, {}, dataToCmd,
                                 statuses, order, windows);
          for (auto& e : statuses) delete e.second;
          for (auto& e : windows) delete e.second;
          break;
        }
        default: pm()->onPeerPushedPI(l, 1, 2, piece(round)); break;
      }
      if (pm()->getPartnerNum(false, false) > PartnerManager::PARTNER_LIMIT) ++over;
    }
  };
  pm();  // taken before the threads share it
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(worker, t);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(over.load(), 0);
  EXPECT_LE(pm()->getPartnerNum(false, false), PartnerManager::PARTNER_LIMIT);
}

// ---- the status dump ----

TEST_F(Partners, TheStatusDumpPrintsOneLine) {
  const struct {
    const char* name;
    bool known;
    bool valid;
    uint32_t rate;
    const char* expected;
  } cases[] = {
      {"no source point", false, false, RATE, "source is not ready\n"},
      {"no valid source", true, false, RATE, "source is not ready\n"},
      {"no bit rate", true, true, 0, "bitrate is zero\n"},
  };
  for (auto& k : cases) {
    facts.sourceValid = k.valid;
    facts.byteRate = k.rate;
    if (k.known)
      applyFacts();
    else
      dropFacts();
    zvtest::ConsoleCapture console;
    pm()->dumpPartnerStatus(SRC);
    EXPECT_EQ(console.text(), k.expected) << k.name;
  }

  facts.sourceValid = true;
  facts.byteRate = RATE;
  facts.position = 5000;
  facts.curBufferIndex = 9000;
  facts.requestPosition = 7000;
  facts.requestFirst = 7000;
  facts.requestLast = 12000;
  applyFacts();
  sw::RegistrySeam::Hooks h = zvtest::registryWorldHooks();
  h.savedPI = [](const std::string&, sw::FloodSourcePoint*, TandemSet& out) { out = {pieces(0, 8)}; };
  sw::RegistrySeam::setHooks(h);
  ASSERT_EQ(ask(addPeer()), 0);
  const uint32_t asked = addPeer();
  ASSERT_EQ(search(4), 1);
  zvtest::ConsoleCapture console;
  pm()->dumpPartnerStatus(SRC);
  EXPECT_TRUE(sw::SourcePointAccess::instance()->printPartners(SRC));
  EXPECT_FALSE(sw::SourcePointAccess::instance()->printPartners("0000000000000000000000000000000000000000"));
  const std::string line = "%% partner:1 apie:0/0 read:7 upi:5/9 undisp:7<->12 PI:" +
                           sw::tandemSetToString({pieces(0, 8)}, STEP) + " " + std::to_string(asked) + ":unk\n";
  EXPECT_EQ(console.text(), line + line);
}

}  // namespace
