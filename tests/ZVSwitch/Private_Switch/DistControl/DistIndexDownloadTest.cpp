// The index-download part of distributed files: fetchable set, offers,
// choice of the next indexes, and the coverage test of range sets.
#include <ace/Message_Block.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>
#include <string>
#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_Network/Source.h"
#include "Private_Switch/DistControl/DistIndexDownload.h"
#include "Private_Switch/SourceController/FloodSPBuffer.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_Security/SecurityManager.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/DistStateHandler.h"
#include "Private_Switch/DistControl/SeedDirManager.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/SourceController/DistFileBuffer.h"
#include "Private_System/MessageManager.h"
#include "ZVSwitch/Private_Switch/DistControl/DistFileTestUtil.h"
#include "common/DistNode.h"
#include "common/RecordingParts.h"
#include "common/TestBuffer.h"

using P2P::Network::IndexTandem;
using P2P::Switch::DistIndexDownload;
using P2P::Switch::FloodSourcePoint;
using P2P::Switch::TandemSet;
using P2P::Switch::isPISetCovered;

namespace {

const char* const SRC = "0123456789abcdef0123456789abcdef01234567";
const uint64_t S = 1024;  // the piece step of these tests

uint64_t piece(uint64_t k) { return 1 + k * S; }

TandemSet setOf(std::initializer_list<std::pair<uint64_t, uint64_t>> ranges) {
  TandemSet out;
  for (const auto& r : ranges) out.insert(IndexTandem(r.first, r.second));
  return out;
}

// Pieces k..l as one range.
IndexTandem pieces(uint64_t k, uint64_t l) { return IndexTandem(piece(k), piece(l)); }

std::vector<uint64_t> indexesOf(std::initializer_list<uint64_t> ks) {
  std::vector<uint64_t> out;
  for (uint64_t k : ks) out.push_back(piece(k));
  return out;
}


// A source point holding a test buffer, a recording data-download part and
// the part under test.
struct IndexWorld {
  zvtest::PartLog log;
  zvtest::RecordingDataDownload download{log};
  zvtest::TestBuffer buffer{static_cast<uint32_t>(S), 8, 100};
  P2P::Network::Source source;
  DistIndexDownload* index = nullptr;
  FloodSourcePoint* sp = nullptr;

  explicit IndexWorld(bool media = false) {
    source.setUUID(SRC);
    if (!media) source.setAttrEx("tallpack", "1");
    index = new DistIndexDownload(source);
    sp = new FloodSourcePoint(SRC);
    sp->setParts(&download, nullptr, nullptr);
    sp->setDistParts(&buffer, index, nullptr);
    index->setSourcePoint(sp);
  }
  ~IndexWorld() {
    sp->release();
    delete index;
  }
  TandemSet fetchable() {
    TandemSet out;
    index->getFetchableSet(out);
    return out;
  }
  bool offer(const std::string& node, const TandemSet& set) {
    TandemSet copy = set;
    return index->updatePeerPI(node, copy);
  }
};

class DistIndexDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override { P2P::Network::NodeInformation::instance()->setUUID("local-node-47"); }
};

// A node with a share and a seed folder, where a download's buffer can start.
class RealBufferTest : public DistIndexDownloadTest {
 protected:
  RealBufferTest() : node(""), share(node.path("share") + "/"), seeds(node.path("seed") + "/") {}
  void SetUp() override {
    DistIndexDownloadTest::SetUp();
    ::setenv("ZV_KEY_DIR", node.path("keys").c_str(), 1);
    ASSERT_EQ(P2P::SecurityAPI::SecurityManager::instance()->init(), 1);
    ASSERT_EQ(node.readSettings(), 0);
    ::mkdir(share.c_str(), 0755);
    ::mkdir(seeds.c_str(), 0755);
    ASSERT_EQ(dc()->setShareDir({disttest::wide(share)}), 0);
    ASSERT_EQ(P2P::Switch::SeedDirManager::instance()->setSeedDir({disttest::wide(seeds)}), 0);
    dc()->setDistSeed(&seed);
  }
  void TearDown() override {
    dc()->setDistSeed(nullptr);
    P2P::SecurityAPI::SecurityManager::instance()->fini();
  }
  static P2P::Switch::DistController* dc() { return P2P::Switch::DistController::instance(); }
  // A package download of pieces pieces of step S (the last one byte long).
  static P2P::Network::Source download(uint64_t pieceCount) {
    P2P::Network::Source s;
    s.setUUID(SRC);
    s.setFileName(L"data.bin", true);
    s.setStep(static_cast<uint32_t>(S));
    s.setOriginalLen((pieceCount - 1) * S + 1);
    s.setAttrEx("tallpack", "1");
    return s;
  }
  static int store(P2P::Switch::DistFileBuffer& buffer, uint64_t k, uint64_t pieceCount) {
    const std::string bytes(k + 1 == pieceCount ? 1 : S, 'p');
    ACE_Message_Block* mb = new ACE_Message_Block(bytes.size());
    mb->copy(bytes.data(), bytes.size());
    const int rc = buffer.storePiece(piece(k), mb, true);
    mb->release();
    return rc;
  }

  zvtest::DistNode node;
  std::string share, seeds;
  P2P::Switch::DistSeed seed;
};

// A source point whose buffer is a download's DistFileBuffer.
struct RealWorld {
  zvtest::PartLog log;
  zvtest::RecordingDataDownload download{log};
  P2P::Switch::DistFileBuffer buffer;
  DistIndexDownload index;
  FloodSourcePoint* sp;
  RealWorld(const P2P::Network::Source& source, unsigned int handler = 0)
      : buffer(source, 4, handler), index(source), sp(new FloodSourcePoint(SRC)) {
    sp->setParts(&download, nullptr, nullptr);
    sp->setDistParts(&buffer, &index, nullptr);
    index.setSourcePoint(sp);
  }
  ~RealWorld() {
    buffer.stop();
    sp->release();
  }
  TandemSet fetchable() {
    TandemSet out;
    index.getFetchableSet(out);
    return out;
  }
};

TEST_F(RealBufferTest, FetchableRangesWaitForTheBufferAndLeaveHeldPiecesOut) {
  RealWorld w(download(10));
  w.index.addFetchableRange(pieces(0, 9), 0);
  EXPECT_TRUE(w.fetchable().empty()) << "the buffer has not started";

  ASSERT_EQ(w.buffer.init(), 0);
  for (uint64_t k : {2, 3, 9}) ASSERT_EQ(store(w.buffer, k, 10), 0) << k;
  w.index.addFetchableRange(pieces(0, 9), 0);
  EXPECT_EQ(w.fetchable(), setOf({{piece(0), piece(1)}, {piece(4), piece(8)}}));
  TandemSet taken;
  EXPECT_FALSE(w.index.takeFetchableSet(taken));
}

TEST_F(RealBufferTest, AnOfferOfHeldPiecesOnlyChangesNothing) {
  RealWorld w(download(10));
  ASSERT_EQ(w.buffer.init(), 0);
  for (uint64_t k = 0; k <= 4; ++k) ASSERT_EQ(store(w.buffer, k, 10), 0) << k;
  // Nothing fetchable yet.
  TandemSet offer = setOf({{piece(0), piece(4)}});
  EXPECT_FALSE(w.index.updatePeerPI("peer-a", offer));
  EXPECT_TRUE(w.fetchable().empty());
  // Something fetchable already.
  w.index.addFetchableRange(pieces(0, 9), 0);
  const TandemSet before = w.fetchable();
  EXPECT_EQ(before, setOf({{piece(5), piece(9)}}));
  offer = setOf({{piece(1), piece(3)}});
  EXPECT_FALSE(w.index.updatePeerPI("peer-b", offer));
  EXPECT_EQ(w.fetchable(), before);
  std::map<std::string, TandemSet> offers;
  w.index.getOffers(offers);
  EXPECT_TRUE(offers.empty());
  // The caller's set lost the held pieces.
  TandemSet set = setOf({{piece(3), piece(6)}});
  w.index.updatePeerPI("peer-c", set);
  EXPECT_EQ(set, setOf({{piece(5), piece(6)}}));
}

// The buffer's "created" message reaches the index download through the
// state handler as the whole file's range.
TEST_F(RealBufferTest, TheCreatedBufferMakesTheWholeFileFetchable) {
  ASSERT_EQ(P2P::System::MessageManager::instance()->ini(1), 1);
  {
    P2P::Switch::DistStateHandler handler;
    // A file of 3 steps and one byte.
    RealWorld w(download(4), handler.getMsgHandle());
    w.sp->setDistParts(&w.buffer, &w.index, &handler);
    handler.setSourcePoint(w.sp);
    ASSERT_EQ(w.buffer.init(), 0);
    EXPECT_TRUE(zvtest::waitFor([&] { return !w.fetchable().empty(); }));
    EXPECT_EQ(w.fetchable(), setOf({{1, piece(3)}}));
    handler.setSourcePoint(nullptr);
  }
  P2P::System::MessageManager::instance()->fini();
}

// A rate that rounds to 0 pieces a second still asks for something: a
// package of steps above 51,200 bytes (409,600 bit/s), or a file without
// a bit rate.
TEST_F(RealBufferTest, ARateBelowOnePieceASecondStillChooses) {
  struct Case {
    bool package;
    uint32_t step;
    bool noBitRate;
  };
  const Case cases[] = {{true, 65536, false}, {false, 4096, true}};
  for (const Case& c : cases) {
    P2P::Network::Source source;
    source.setUUID(SRC);
    source.setFileName(L"data.bin", true);
    source.setStep(c.step);
    if (c.noBitRate) source.setBitRate(0);
    source.setOriginalLen(10ull * c.step);
    if (c.package) source.setAttrEx("tallpack", "1");
    RealWorld w(source);
    ASSERT_EQ(w.buffer.init(), 0);
    w.index.addFetchableRange(IndexTandem(1, 1 + 9ull * c.step), 0);
    uint64_t position = 0;
    std::vector<uint64_t> chosen;
    w.index.chooseNextIndexes(position, 1, 1 + 10ull * c.step, 0, 0, 0, TandemSet(), 0, chosen);
    EXPECT_FALSE(chosen.empty()) << "step " << c.step;
    if (!chosen.empty()) EXPECT_EQ(chosen.front(), 1u);
  }
}

TEST_F(DistIndexDownloadTest, OffersJoinIntoTheFetchableSetAndAnswerWhetherRequestsGainedASource) {
  IndexWorld w;
  // The first offer: the fetchable set was empty, so no news for requests.
  EXPECT_FALSE(w.offer("peer-a", setOf({{piece(0), piece(9)}})));
  EXPECT_EQ(w.fetchable(), setOf({{piece(0), piece(9)}}));
  // The same offer again: the text is the same.
  EXPECT_FALSE(w.offer("peer-a", setOf({{piece(0), piece(9)}})));

  // New pieces outside what is requested.
  w.download.setRequest(piece(2), setOf({{piece(2), piece(3)}}));
  EXPECT_FALSE(w.offer("peer-b", setOf({{piece(20), piece(25)}})));
  EXPECT_EQ(w.fetchable(), setOf({{piece(0), piece(9)}, {piece(20), piece(25)}}));

  // New pieces inside what is requested.
  w.download.setRequest(piece(30), setOf({{piece(2), piece(3)}, {piece(30), piece(31)}}));
  EXPECT_TRUE(w.offer("peer-c", setOf({{piece(30), piece(35)}})));
  EXPECT_EQ(w.fetchable(), setOf({{piece(0), piece(9)}, {piece(20), piece(25)}, {piece(30), piece(35)}}));

  // Nothing requested: any change is news.
  w.download.setRequest(0, TandemSet());
  EXPECT_TRUE(w.offer("peer-d", setOf({{piece(40), piece(41)}})));

  std::map<std::string, TandemSet> offers;
  w.index->getOffers(offers);
  EXPECT_EQ(offers.size(), 4u);
  EXPECT_EQ(offers["peer-c"], setOf({{piece(30), piece(35)}}));
  TandemSet taken;
  EXPECT_FALSE(w.index->takeFetchableSet(taken)) << "the union only grew";
}

TEST_F(DistIndexDownloadTest, ALostOfferMarksTheSetChangedOncePerChange) {
  IndexWorld w;
  w.offer("peer-a", setOf({{piece(0), piece(9)}}));
  w.offer("peer-b", setOf({{piece(20), piece(29)}}));
  TandemSet taken;
  EXPECT_FALSE(w.index->takeFetchableSet(taken));

  // peer-a now offers less: pieces 5..9 have no source any more.
  w.download.setRequest(piece(0), TandemSet());
  w.offer("peer-a", setOf({{piece(0), piece(4)}}));
  EXPECT_EQ(w.fetchable(), setOf({{piece(0), piece(4)}, {piece(20), piece(29)}}));
  ASSERT_TRUE(w.index->takeFetchableSet(taken));
  EXPECT_EQ(taken, w.fetchable());
  EXPECT_FALSE(w.index->takeFetchableSet(taken));

  // A loss behind the current position is not news.
  w.download.setRequest(piece(10), TandemSet());
  w.offer("peer-a", setOf({{piece(0), piece(2)}}));
  EXPECT_FALSE(w.index->takeFetchableSet(taken));
  // A loss ahead of it is.
  w.offer("peer-b", setOf({{piece(20), piece(25)}}));
  EXPECT_TRUE(w.index->takeFetchableSet(taken));
  EXPECT_FALSE(w.index->takeFetchableSet(taken));
}

TEST_F(DistIndexDownloadTest, TheLocalOfferGoesWhenAPeerOffers) {
  IndexWorld w;
  w.offer("local-node-47", setOf({{piece(0), piece(3)}}));
  std::map<std::string, TandemSet> offers;
  w.index->getOffers(offers);
  EXPECT_EQ(offers.count("local-node-47"), 1u);
  w.offer("peer-a", setOf({{piece(10), piece(12)}}));
  w.index->getOffers(offers);
  EXPECT_EQ(offers.count("local-node-47"), 0u);
  EXPECT_EQ(w.fetchable(), setOf({{piece(10), piece(12)}}));
}

// The look-ahead: 30 s of pieces in flight for files, 150 s for media, and at
// most 10 s more than in flight per call, at 8 pieces per second.
TEST_F(DistIndexDownloadTest, LookAheadIsBoundedByTime) {
  struct Case {
    bool media;
    uint32_t inFlight;
    size_t chosen;
  } cases[] = {
      {false, 250, 0},   // limit 240 reached
      {false, 240, 0},   // exactly at the limit
      {false, 200, 40},  // min(240, 280)
      {false, 0, 80},    // min(240, 80)
      {true, 200, 80},   // min(1200, 280)
      {true, 1200, 0},   // at the media limit
      {true, 1150, 50},  // min(1200, 1230)
  };
  for (const Case& c : cases) {
    IndexWorld w(c.media);
    w.offer("peer-a", setOf({{piece(0), piece(999)}}));
    uint64_t position = 0;
    std::vector<uint64_t> out;
    w.index->chooseNextIndexes(position, 0, piece(2000), c.inFlight, 0, 0, TandemSet(), 0, out);
    EXPECT_EQ(out.size(), c.chosen) << (c.media ? "media " : "file ") << c.inFlight;
    if (!out.empty()) {
      EXPECT_EQ(out.front(), piece(0));
      EXPECT_EQ(position, out.back());
    }
  }
}

TEST_F(DistIndexDownloadTest, ChoiceWalksTheRangesFromThePosition) {
  const TandemSet noSkip;
  struct Case {
    const char* what;
    TandemSet fetchable;
    uint64_t position;
    uint64_t lower;
    uint64_t upper;
    uint64_t start;
    TandemSet skip;
    uint64_t minPosition;
    std::vector<uint64_t> expected;
    uint64_t positionAfter;
  } cases[] = {
      {"after the position", setOf({{piece(0), piece(9)}}), piece(2), 0, piece(100), 0, noSkip, 0,
       indexesOf({3, 4, 5, 6, 7, 8, 9}), piece(9)},
      {"minus the skip ranges", setOf({{piece(0), piece(9)}}), piece(2), 0, piece(100), 0,
       setOf({{piece(4), piece(5)}, {piece(8), piece(8)}}), 0, indexesOf({3, 6, 7, 9}), piece(9)},
      {"the upper bound ends it", setOf({{piece(0), piece(9)}}), piece(2), 0, piece(6), 0, noSkip, 0,
       indexesOf({3, 4, 5}), piece(5)},
      {"a one-piece file", setOf({{1, 1}}), 0, 0, 1 + S, 0, noSkip, 0, {1}, 1},
      {"several ranges", setOf({{piece(0), piece(2)}, {piece(5), piece(6)}}), 0, 0, piece(100), 0, noSkip, 0,
       indexesOf({0, 1, 2, 5, 6}), piece(6)},
      {"a range before the position", setOf({{piece(0), piece(2)}, {piece(5), piece(6)}}), piece(3), 0, piece(100),
       0, noSkip, 0, indexesOf({5, 6}), piece(6)},
      {"the start index", setOf({{piece(0), piece(9)}}), piece(7), 0, piece(100), piece(4), noSkip, 0,
       indexesOf({4, 5, 6, 7, 8, 9}), piece(9)},
      {"a start within the first step", setOf({{piece(0), piece(2)}}), piece(7), 0, piece(100), 1, noSkip, 0,
       indexesOf({0, 1, 2}), piece(2)},
      {"the lower bound", setOf({{piece(0), piece(9)}}), 0, piece(5), piece(100), 0, noSkip, 0,
       indexesOf({5, 6, 7, 8, 9}), piece(9)},
      {"the minimum position", setOf({{piece(0), piece(9)}}), 0, 0, piece(100), 0, noSkip, piece(7),
       indexesOf({8, 9}), piece(9)},
      {"position at the upper bound", setOf({{piece(0), piece(9)}}), piece(5), 0, piece(6), 0, noSkip, 0, {},
       piece(5)},
      {"a peer's range at the top of the index space does not wrap", setOf({{UINT64_MAX - 2 * S - 5, UINT64_MAX}}),
       0, 0, UINT64_MAX, 0, noSkip, 0, {UINT64_MAX - 2 * S - 5, UINT64_MAX - S - 5, UINT64_MAX - 5}, UINT64_MAX - 5},
      {"skipped to the end: the position still moves", setOf({{piece(0), piece(3)}}), piece(1), 0, piece(100), 0,
       setOf({{piece(2), piece(3)}}), 0, {}, piece(3)},
  };
  for (const Case& c : cases) {
    IndexWorld w;
    w.offer("peer-a", c.fetchable);
    uint64_t position = c.position;
    std::vector<uint64_t> out;
    w.index->chooseNextIndexes(position, c.lower, c.upper, 0, c.start, 0, c.skip, c.minPosition, out);
    EXPECT_EQ(out, c.expected) << c.what;
    EXPECT_EQ(position, c.positionAfter) << c.what;
  }
}

TEST_F(DistIndexDownloadTest, NoDedicatedPeerWithoutARelayRequestOfTypeThree) {
  IndexWorld w;
  w.offer("peer-a", setOf({{piece(0), piece(9)}}));
  TandemSet out = setOf({{7, 7}});
  w.index->getDedicatedPeerPI(out);
  EXPECT_EQ(out, setOf({{7, 7}}));
}

TEST(IsPISetCovered, Table) {
  const uint64_t open = ~0ull;
  struct Case {
    const char* what;
    TandemSet first;
    TandemSet second;
    uint64_t from;
    uint64_t to;
    bool covered;
  } cases[] = {
      {"empty first", TandemSet(), setOf({{1, 10}}), 0, open, true},
      {"both empty", TandemSet(), TandemSet(), 0, open, true},
      {"empty second", setOf({{1, 10}}), TandemSet(), 0, open, false},
      {"inside", setOf({{3, 5}}), setOf({{1, 10}}), 0, open, true},
      {"equal", setOf({{1, 10}}), setOf({{1, 10}}), 0, open, true},
      {"sticks out at the end", setOf({{5, 12}}), setOf({{1, 10}}), 0, open, false},
      {"sticks out at the start", setOf({{1, 5}}), setOf({{3, 10}}), 0, open, false},
      {"before the second's range", setOf({{1, 2}}), setOf({{5, 10}}), 0, open, false},
      {"after the second set", setOf({{12, 14}}), setOf({{1, 10}}), 0, open, false},
      {"across two second ranges", setOf({{3, 8}}), setOf({{1, 5}, {6, 10}}), 0, open, false},
      {"two first ranges in one second range", setOf({{2, 3}, {6, 8}}), setOf({{1, 10}}), 0, open, true},
      {"two first ranges in two second ranges", setOf({{2, 3}, {12, 13}}), setOf({{1, 5}, {10, 15}}), 0, open,
       true},
      {"one of two not covered", setOf({{2, 3}, {7, 8}}), setOf({{1, 5}, {10, 15}}), 0, open, false},
      {"clipped at from", setOf({{1, 10}}), setOf({{5, 12}}), 5, open, true},
      {"clipped at from, still out", setOf({{1, 10}}), setOf({{6, 12}}), 5, open, false},
      {"a range before from is passed", setOf({{1, 2}, {8, 9}}), setOf({{7, 12}}), 5, open, true},
      {"clipped at to", setOf({{3, 20}}), setOf({{1, 10}}), 0, 10, true},
      {"clipped at to, still out", setOf({{3, 20}}), setOf({{1, 9}}), 0, 10, false},
      {"a range beginning at to ends the walk", setOf({{3, 5}, {10, 20}}), setOf({{1, 5}}), 0, 10, true},
      {"from and to", setOf({{1, 30}}), setOf({{10, 20}}), 10, 20, true},
      {"from and to, a gap inside", setOf({{1, 30}}), setOf({{10, 14}, {16, 20}}), 10, 20, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isPISetCovered(c.first, c.second, c.from, c.to), c.covered) << c.what;
}

}  // namespace
