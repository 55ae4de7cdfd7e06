// The link registry's data-link window allocation: which data links are
// offered, the urgency windows each peer gets over the needed pieces, and
// the order of use.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "common/PartnerFixture.h"
#include "platform/Clock.h"

namespace sw = P2P::Switch;
using P2P::Network::IndexTandem;
using sw::ACTransferStatus;
using sw::SrcConnLinkManager;
using sw::WindowMap;

namespace {

typedef std::unordered_map<uint32_t, uint8_t> LinkSet;
typedef std::map<std::pair<uint8_t, uint8_t>, std::set<IndexTandem>> Windows;

// What one call handed back; frees what the caller owns.
struct Answer {
  uint32_t sum = 0;
  std::unordered_map<uint32_t, uint32_t> dataToCmd;
  std::unordered_map<uint32_t, ACTransferStatus*> statuses;
  sw::CwndOrder order;
  std::unordered_map<uint32_t, WindowMap*> windows;

  Answer() = default;
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  ~Answer() {
    for (auto& s : statuses) delete s.second;
    for (auto& w : windows) delete w.second;
  }
  Windows of(uint32_t link) const {
    auto w = windows.find(link);
    return w == windows.end() || w->second == nullptr ? Windows() : *w->second;
  }
  size_t windowCount() const {
    size_t n = 0;
    for (auto& w : windows)
      for (auto& k : *w.second) n += k.second.size();
    return n;
  }
};

struct Options {
  bool withoutFixed = false;
  bool skipPITimeout = false;
  bool classFirst = true;
  uint32_t unit = 1024;
  uint32_t step = zvtest::PartnerFixture::STEP;
  LinkSet allowed, refused, notOffered;
};

class Cwnd : public zvtest::PartnerFixture {
 protected:
  // A FixPoS peer (role state 3) with data links of these windows and
  // delays, holding ranges. Its data links go into data when given.
  uint32_t fixedPeer(const std::vector<std::pair<uint16_t, uint32_t>>& windowsAndDelays, const sw::TandemSet& holds,
                     std::vector<uint32_t>* data = nullptr, uint64_t position = 0) {
    std::vector<uint32_t> links;
    const uint32_t cmd = addPeer(3, position, static_cast<int>(windowsAndDelays.size()), &links);
    for (size_t i = 0; i < links.size(); ++i) setStatus(links[i], cmd, windowsAndDelays[i].first, windowsAndDelays[i].second);
    if (!holds.empty()) peerHolds(cmd, holds);
    if (data != nullptr) *data = links;
    return cmd;
  }
  void setStatus(uint32_t dataLink, uint32_t cmd, uint16_t cwnd, uint32_t delay) {
    ACTransferStatus s{cmd, delay, 0, cwnd, 0};
    clm()->saveDataLinkStatus(SRC, dataLink, s);
  }
  void run(Answer& a, const std::set<uint64_t>& needed, const Options& o = Options()) {
    a.sum = clm()->getAllAvailCwnd(SRC, o.withoutFixed, o.skipPITimeout, o.classFirst, needed, o.step, o.unit, o.allowed,
                                   o.refused, o.notOffered, a.dataToCmd, a.statuses, a.order, a.windows);
  }
  std::map<IndexTandem, std::set<uint32_t>> tandem() {
    std::map<IndexTandem, std::set<uint32_t>> t;
    clm()->getTandemMapForTesting(SRC, t);
    return t;
  }
};

// ---- the windows of one range ----

TEST(CutWindows, WidthsClassesAndTheKeptWindows) {
  const uint64_t s = 1024;
  auto p = [&](uint64_t k) { return 1 + k * s; };
  typedef std::vector<std::pair<uint8_t, IndexTandem>> Cut;
  const struct {
    const char* name;
    IndexTandem range;
    uint32_t step, unit;
    std::set<uint64_t> needed;
    Cut expected;
  } cases[] = {
      // Width 1024 x floor(30 x 1024 / 1024) = 30720; windows follow one unit apart.
      {"the first and the fifth window", IndexTandem(p(0), p(200)), 1024, 1024, {p(0), p(130)},
       {{0, IndexTandem(p(0), p(30))}, {4, IndexTandem(p(124), p(200))}}},
      {"a window per class", IndexTandem(p(0), p(200)), 1024, 1024, {p(0), p(31), p(62), p(93), p(200)},
       {{0, IndexTandem(p(0), p(30))},
        {1, IndexTandem(p(31), p(61))},
        {2, IndexTandem(p(62), p(92))},
        {3, IndexTandem(p(93), p(123))},
        {4, IndexTandem(p(124), p(200))}}},
      // 4 x 30720 past the first needed piece is class 4, wherever the range starts.
      {"far beyond the first needed piece", IndexTandem(p(121), p(122)), 1024, 1024, {p(0), p(122)},
       {{4, IndexTandem(p(121), p(122))}}},
      // Unit 2048: width 2048 x 15; p(31) lies between the windows.
      {"a needed piece between windows", IndexTandem(p(0), p(40)), 1024, 2048, {p(0), p(31)},
       {{0, IndexTandem(p(0), p(30))}}},
      {"one piece", IndexTandem(1, 1), 1024, 1024, {1}, {{0, IndexTandem(1, 1)}}},
      {"the last needed piece of a range", IndexTandem(p(9), p(9)), 1024, 1024, {p(9)},
       {{0, IndexTandem(p(9), p(9))}}},
      // A step below the unit, or a unit of 0, still makes windows.
      {"a step too small for the unit", IndexTandem(1, 400), 1, 100, {1, 250},
       {{0, IndexTandem(1, 101)}, {1, IndexTandem(201, 301)}}},
      {"unit 0", IndexTandem(1, 100), 2, 0, {1, 90}, {{0, IndexTandem(1, 61)}, {1, IndexTandem(62, 100)}}},
      {"no needed piece inside", IndexTandem(p(0), p(5)), 1024, 1024, {p(6)}, {}},
  };
  for (auto& k : cases) {
    Cut got;
    SrcConnLinkManager::cutWindows(k.range, k.step, k.unit, k.needed, got);
    EXPECT_EQ(got, k.expected) << k.name;
  }
}

// ---- what is offered ----

TEST_F(Cwnd, WithoutACandidateDataLinkNothingIsOfferedAndTheTandemMapStays) {
  Answer none;
  run(none, {piece(1)});
  EXPECT_EQ(none.sum, 0u);

  // A FixPoS peer without data links, and a range whose holder has no record.
  const uint32_t bare = fixedPeer({}, {pieces(0, 9)});
  const std::vector<sw::PIChangedInfo> stranger = {sw::PIChangedInfo(999, 0, pieces(20, 29))};
  clm()->saveCmdLinkInfo(SRC, bare, false, nullptr, nullptr, nullptr, nullptr, nullptr, &stranger, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr);
  // A FixPoS peer with data links, refused.
  const uint32_t refused = fixedPeer({{4, 50}}, {pieces(0, 29)});
  const auto before = tandem();
  Options o;
  o.refused[refused] = 0;
  Answer a;
  run(a, {piece(5), piece(25)}, o);
  EXPECT_EQ(a.sum, 0u);
  EXPECT_TRUE(a.dataToCmd.empty());
  EXPECT_TRUE(a.statuses.empty());
  EXPECT_TRUE(a.order.empty());
  EXPECT_TRUE(a.windows.empty());
  EXPECT_EQ(tandem(), before);
}

TEST_F(Cwnd, ACommandLinkWhoseWindowsAreAllZeroGetsNothing) {
  const uint32_t closed = fixedPeer({{0, 10}, {0, 20}}, {pieces(0, 9)});
  std::vector<uint32_t> data;
  const uint32_t open = fixedPeer({{3, 50}}, {pieces(0, 9)}, &data);
  Answer a;
  run(a, {piece(4)});
  EXPECT_EQ(a.sum, 3u);
  EXPECT_EQ(a.windows.count(closed), 0u);
  EXPECT_EQ(a.of(open), (Windows{{{0, 2}, {pieces(4, 4)}}}));
  EXPECT_EQ(a.statuses.size(), 1u);
  ASSERT_EQ(a.statuses.count(data[0]), 1u);
  EXPECT_EQ(a.statuses[data[0]]->cwnd, 3);
  EXPECT_EQ(a.dataToCmd, (std::unordered_map<uint32_t, uint32_t>{{data[0], open}}));
}

TEST_F(Cwnd, TheDelayLimitIsTenTimesTheBestAtLeast100Ms) {
  const struct {
    uint32_t best;
    std::vector<uint32_t> otherDelays;  // one data link each
    bool otherQualifies;
  } cases[] = {
      {40, {400}, true},         {40, {401}, false},   {40, {300, 501}, true},  // averaged: 400
      {5, {100}, true},          {5, {101}, false},    {59999, {599990}, true},
      {59999, {599991}, false},  {60000, {1000000}, true},
  };
  uint64_t k = 0;
  for (auto& c : cases) {
    const IndexTandem range = pieces(k * 100, k * 100 + 9);
    const uint32_t best = fixedPeer({{1, c.best}}, {range});
    std::vector<std::pair<uint16_t, uint32_t>> links;
    for (uint32_t d : c.otherDelays) links.push_back({1, d});
    const uint32_t other = fixedPeer(links, {range});
    Answer a;
    run(a, {range.first});
    EXPECT_EQ(a.windows.count(best), 1u) << c.best;
    EXPECT_EQ(a.windows.count(other), c.otherQualifies ? 1u : 0u) << c.best << " " << c.otherDelays[0];
    // Neither is asked again for the next case.
    std::string node;
    clm()->removeCmdLink(SRC, best, node);
    clm()->removeCmdLink(SRC, other, node);
    ++k;
  }
}

TEST_F(Cwnd, HoldersCountUpToThreeInTheKeys) {
  std::vector<uint32_t> five;
  for (int i = 0; i < 5; ++i) five.push_back(fixedPeer({{1, 100}}, {pieces(0, 9)}));
  const uint32_t pairA = fixedPeer({{1, 100}}, {pieces(40, 49)});
  fixedPeer({{1, 100}}, {pieces(40, 49)});
  for (bool classFirst : {true, false}) {
    Options o;
    o.classFirst = classFirst;
    Answer a;
    // The second range is in class 1 (30 720 past the first needed piece).
    run(a, {piece(0), piece(45)}, o);
    auto key = [&](uint8_t cls, uint8_t holders) {
      return classFirst ? std::make_pair(cls, holders) : std::make_pair(holders, cls);
    };
    for (uint32_t l : five) EXPECT_EQ(a.of(l), (Windows{{key(0, 3), {pieces(0, 9)}}})) << classFirst;
    EXPECT_EQ(a.of(pairA), (Windows{{key(1, 2), {pieces(40, 45)}}})) << classFirst;
  }
}

TEST_F(Cwnd, TheWalkStopsAfter30Windows) {
  sw::TandemSet ranges;
  std::set<uint64_t> needed;
  for (uint64_t k = 0; k < 40; ++k) {
    ranges.insert(pieces(2 * k, 2 * k));
    needed.insert(piece(2 * k));
  }
  const uint32_t cmd = fixedPeer({{2, 100}}, ranges);
  Answer a;
  run(a, needed);
  EXPECT_EQ(a.windowCount(), 30u);
  std::set<IndexTandem> got;
  for (auto& k : a.of(cmd)) got.insert(k.second.begin(), k.second.end());
  EXPECT_EQ(got.count(pieces(58, 58)), 1u);
  EXPECT_EQ(got.count(pieces(60, 60)), 0u);
  EXPECT_EQ(a.sum, 2u);
}

TEST_F(Cwnd, ASinglePieceAtARangesEndAndAOnePieceFileGetAWindow) {
  const uint32_t a1 = fixedPeer({{1, 100}}, {pieces(0, 9)});
  Answer a;
  run(a, {piece(9)});
  EXPECT_EQ(a.of(a1), (Windows{{{0, 1}, {pieces(9, 9)}}}));
  EXPECT_EQ(a.sum, 1u);

  std::string node;
  clm()->removeCmdLink(SRC, a1, node);
  const uint32_t one = fixedPeer({{5, 100}}, {IndexTandem(1, 1)});
  Answer b;
  run(b, {1});
  EXPECT_EQ(b.of(one), (Windows{{{0, 1}, {IndexTandem(1, 1)}}}));
  EXPECT_EQ(b.sum, 5u);
}

TEST_F(Cwnd, FiltersBindingsAndTheOrderOfUse) {
  // Positions of 20 and 40 steps: distances (position / step / 10) 2 and 4.
  std::vector<uint32_t> dataA, dataB, dataC;
  const uint32_t a = fixedPeer({{2, 250}, {3, 130}}, {pieces(0, 9)}, &dataA, 20 * STEP);
  const uint32_t b = fixedPeer({{4, 90}}, {pieces(0, 9)}, &dataB, 40 * STEP);
  const uint32_t c = fixedPeer({{1, 120}}, {pieces(0, 9)}, &dataC);
  // A partner whose pushed set times out, and a range held only by links
  // without a record.
  std::vector<uint32_t> dataP;
  const uint32_t partner = addPeer(4, 0, 1, &dataP);
  setStatus(dataP[0], partner, 6, 100);
  peerHolds(partner, {pieces(0, 9)});
  ASSERT_EQ(ask(partner), 0);
  const std::vector<sw::PIChangedInfo> stranger = {sw::PIChangedInfo(999, 0, pieces(12, 14))};
  clm()->saveCmdLinkInfo(SRC, c, false, nullptr, nullptr, nullptr, nullptr, nullptr, &stranger, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr);

  {
    Answer all;
    // An entry already in the statuses stays the caller's.
    ACTransferStatus* mine = new ACTransferStatus{0, 0, 0, 0, 0};
    all.statuses[dataA[0]] = mine;
    run(all, {piece(3), piece(13)});
    EXPECT_EQ(all.sum, 2u + 3 + 4 + 1 + 6);
    EXPECT_EQ(all.statuses[dataA[0]], mine);
    EXPECT_EQ(all.statuses.size(), 5u);
    EXPECT_EQ(all.statuses[dataA[1]]->timeMs, 130u);
    EXPECT_EQ(all.dataToCmd.at(dataA[0]), a);
    EXPECT_EQ(all.dataToCmd.at(dataP[0]), partner);
    // (delay / 100, distance x 2^32 + delay), lowest first.
    std::vector<std::pair<std::pair<uint32_t, uint64_t>, uint32_t>> order(all.order.begin(), all.order.end());
    const std::vector<std::pair<std::pair<uint32_t, uint64_t>, uint32_t>> expected = {
        {{0, (4ull << 32) + 90}, dataB[0]},  {{1, 100}, dataP[0]},          {{1, 120}, dataC[0]},
        {{1, (2ull << 32) + 130}, dataA[1]}, {{2, (2ull << 32) + 250}, dataA[0]}};
    EXPECT_EQ(order, expected);
    // The range nobody with a record holds is gone.
    EXPECT_EQ(tandem().count(pieces(12, 14)), 0u);
  }

  const struct {
    const char* name;
    Options options;
    std::set<uint32_t> served;
  } cases[] = {
      {"allowed", [&] { Options o; o.allowed = {{a, 0}, {partner, 0}}; return o; }(), {a, partner}},
      {"refused", [&] { Options o; o.refused = {{a, 0}}; return o; }(), {b, c, partner}},
      {"without the fixed links", [] { Options o; o.withoutFixed = true; return o; }(), {partner}},
      // Not offered, a data link still counts in its link's average: b's
      // average stays 90, a's 190 is still within 900.
      {"data links not offered", [&] { Options o; o.notOffered = {{dataB[0], 0}, {dataA[0], 0}}; return o; }(),
       {a, c, partner}},
  };
  for (auto& k : cases) {
    Answer got;
    run(got, {piece(3)}, k.options);
    std::set<uint32_t> served;
    for (auto& w : got.windows) served.insert(w.first);
    EXPECT_EQ(served, k.served) << k.name;
  }

  // Kicked links are left out; after 20 s the partner's set has timed out,
  // which only counts when asked for and never for a FixPoS link.
  clm()->setKickForTesting(SRC, c, 0);
  zv::platform::advanceClock(20001);
  Options timed;
  timed.skipPITimeout = true;
  for (const auto& k : std::vector<std::pair<Options, std::set<uint32_t>>>{{Options(), {a, b, partner}},
                                                                          {timed, {a, b}}}) {
    Answer got;
    run(got, {piece(3)}, k.first);
    std::set<uint32_t> served;
    for (auto& w : got.windows) served.insert(w.first);
    EXPECT_EQ(served, k.second);
  }
}

TEST_F(Cwnd, AStepOfZeroStillGivesWindowsAndAnOrder) {
  std::vector<uint32_t> data;
  const uint32_t cmd = fixedPeer({{2, 300}}, {pieces(0, 3)}, &data, 50);
  Options o;
  o.step = 0;
  Answer a;
  run(a, {piece(1)}, o);
  EXPECT_EQ(a.sum, 2u);
  EXPECT_EQ(a.windows.count(cmd), 1u);
  ASSERT_EQ(a.order.size(), 1u);
  // The distance counts a step of 0 as 1: 50 / 1 / 10.
  EXPECT_EQ(a.order.begin()->first, (std::pair<uint32_t, uint64_t>(3, (5ull << 32) + 300)));
}

TEST_F(Cwnd, AnUnknownSourceAnswersZero) {
  Answer a;
  a.sum = clm()->getAllAvailCwnd("ffffffffffffffffffffffffffffffffffffffff", false, false, true, {1}, STEP, STEP, {},
                                 {}, {}, a.dataToCmd, a.statuses, a.order, a.windows);
  EXPECT_EQ(a.sum, 0u);
  EXPECT_TRUE(a.statuses.empty());
}

}  // namespace
