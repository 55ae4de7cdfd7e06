// The data-download part of a file source point over the real link registry
// and a real file buffer: which data link each request goes to, windows
// that grow with every piece and halve on a time-out, failed indexes and
// lost links asked elsewhere, and pieces nobody asked for.
#include "Private_Switch/SourceController/DistDataDownload.h"

#include <ace/Message_Block.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Private_Network/XMLProtocolInput.h"
#include "Private_Switch/DistControl/BufferLRUManager.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/DistIndexDownload.h"
#include "Private_Switch/DistControl/DistStateHandler.h"
#include "Private_Switch/DistControl/SeedDirManager.h"
#include "Private_Switch/SourceController/DataFlowManager.h"
#include "Private_Switch/SourceController/DataLinkMessage.h"
#include "Private_Switch/SourceController/DistFileBuffer.h"
#include "Private_Switch/SourceController/DistUpload.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "common/DistNode.h"
#include "common/PartnerFixture.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"
#include "platform/Utf.h"

namespace sw = P2P::Switch;
using P2P::Network::IndexTandem;

namespace {

const uint32_t STEP = zvtest::PartnerFixture::STEP;

struct Sent {
  uint32_t dataLink;
  std::vector<uint64_t> indexes;
};

std::mutex g_lock;
std::vector<Sent> g_sent;

bool recordRequest(uint32_t dataLink, uint32_t, const std::vector<uint64_t>& indexes) {
  std::lock_guard<std::mutex> g(g_lock);
  g_sent.push_back(Sent{dataLink, indexes});
  return true;
}

// The requests since the last call, by data link.
std::map<uint32_t, std::vector<uint64_t>> takeSent() {
  std::lock_guard<std::mutex> g(g_lock);
  std::map<uint32_t, std::vector<uint64_t>> out;
  for (const Sent& s : g_sent) out[s.dataLink].insert(out[s.dataLink].end(), s.indexes.begin(), s.indexes.end());
  g_sent.clear();
  return out;
}

uint64_t p(uint64_t k) { return zvtest::PartnerFixture::piece(k); }

std::vector<uint64_t> range(uint64_t from, uint64_t to) {
  std::vector<uint64_t> out;
  for (uint64_t k = from; k <= to; ++k) out.push_back(p(k));
  return out;
}

std::string pieceBytes(uint64_t index) { return std::string(STEP, static_cast<char>('a' + index % 26)); }

class DataDownload : public zvtest::PartnerFixture {
 protected:
  DataDownload() : node("") {}

  void SetUp() override {
    PartnerFixture::SetUp();
    ASSERT_EQ(node.readSettings(), 0);
    const std::string share = node.path("share") + "/", seeds = node.path("seed") + "/";
    ::mkdir(share.c_str(), 0755);
    ::mkdir(seeds.c_str(), 0755);
    ASSERT_EQ(sw::DistController::instance()->setShareDir({zv::platform::fromUtf8(share)}), 0);
    ASSERT_EQ(sw::SeedDirManager::instance()->setSeedDir({zv::platform::fromUtf8(seeds)}), 0);
    sw::testing::setDataRequestSender(&recordRequest);
    takeSent();
  }
  void TearDown() override {
    download.reset();
    if (sp != nullptr) sp->release();
    index.reset();
    buffer.reset();
    sw::testing::setDataRequestSender(nullptr);
    sw::testing::setRequestsPerTick(0);
    PartnerFixture::TearDown();
  }

  // A download of pieces pieces of SRC, its whole range fetchable.
  void startDownload(uint64_t pieces) {
    P2P::Network::Source source;
    source.setUUID(SRC);
    source.setFileName(L"data.bin", true);
    source.setStep(STEP);
    source.setOriginalLen(pieces * STEP);
    source.setAttrEx("tallpack", "1");
    buffer.reset(new sw::DistFileBuffer(source, 4, 0));
    ASSERT_EQ(buffer->init(), 0);
    index.reset(new sw::DistIndexDownload(source));
    sp = new sw::FloodSourcePoint(SRC);
    sp->setDistParts(buffer.get(), index.get(), nullptr);
    index->setSourcePoint(sp);
    index->addFetchableRange(sw::DistStateHandler::wholeRange(pieces, STEP), 0);
    download.reset(new sw::DistDataDownload(sp, buffer.get()));
  }
  // A FixPoS peer holding [from, to] with one data link of this window
  // and delay; its data link goes to data.
  uint32_t seed(uint64_t from, uint64_t to, uint16_t window, uint32_t delay, uint32_t& data) {
    std::vector<uint32_t> links;
    const uint32_t cmd = addPeer(3, 0, 1, &links);
    sw::ACTransferStatus s{cmd, delay, 0, window, 0};
    clm()->saveDataLinkStatus(SRC, links[0], s);
    sw::TandemSet holds;
    holds.insert(IndexTandem(p(from), p(to)));
    peerHolds(cmd, holds);
    data = links[0];
    return cmd;
  }
  // Two seeds of a four-piece file, windows 4, the first one faster: all
  // four pieces are asked of the first.
  void fourPiecesAskedOfTheFirstOfTwo(uint32_t& first, uint32_t& second, uint32_t* firstCmd = nullptr) {
    startDownload(4);
    const uint32_t cmd = seed(0, 3, 4, 100, first);
    if (firstCmd != nullptr) *firstCmd = cmd;
    seed(0, 3, 4, 200, second);
    tick();
    ASSERT_EQ(takeSent()[first], range(0, 3));
  }
  void tick() {
    zv::platform::advanceClock(sw::DistDataDownload::TICK_MS);
    download->tick();
  }
  // ticks ticks, each answering at once what it asked on data; what was
  // asked, in order.
  std::vector<uint64_t> askAndAnswer(uint32_t data, int ticks) {
    std::vector<uint64_t> asked;
    for (int i = 0; i < ticks; ++i) {
      tick();
      const std::vector<uint64_t> now = takeSent()[data];
      for (uint64_t index : now) {
        asked.push_back(index);
        deliver(data, index);
      }
    }
    return asked;
  }
  // One "SD" of index on dataLink, as the link relation hands it over.
  int deliver(uint32_t dataLink, uint64_t index, char kind = 'S') {
    return deliverBytes(dataLink, index, pieceBytes(index), kind);
  }
  int deliverBytes(uint32_t dataLink, uint64_t index, const std::string& bytes, char kind = 'S') {
    ACE_Message_Block* message = sw::DataLinkMessage::wrapSendData(index, 1, nullptr, bytes.data(), bytes.size());
    P2P::Network::XMLProtocolInput input(message, -1);
    const int rc = download->onDataLinkMessage(dataLink, kind, input.getNodeList().begin(), input.getNodeList().end());
    message->release();
    return rc;
  }
  uint16_t window(uint32_t dataLink) {
    uint16_t w;
    uint32_t n;
    download->getLinkState(dataLink, w, n);
    return w;
  }
  bool held(uint64_t index) {
    sw::TandemSet set;
    buffer->getSavedPI(set, true);
    for (const IndexTandem& r : set)
      if (r.first <= index && index <= r.second) return true;
    return false;
  }

  zvtest::DistNode node;
  std::unique_ptr<sw::DistFileBuffer> buffer;
  std::unique_ptr<sw::DistIndexDownload> index;
  sw::FloodSourcePoint* sp = nullptr;
  std::unique_ptr<sw::DistDataDownload> download;
};

TEST_F(DataDownload, RequestsStayWithinTheWindowAndEachPieceWidensIt) {
  startDownload(40);
  uint32_t data;
  seed(0, 39, 4, 100, data);
  tick();
  auto sent = takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[data], range(0, 3));
  EXPECT_EQ(download->inFlightCount(), 4u);
  // Nothing more while the window is full.
  tick();
  EXPECT_TRUE(takeSent().empty());
  // Answers 400 ms after the request: the delay average moves an eighth each time.
  zv::platform::advanceClock(300);
  for (uint64_t k = 0; k < 4; ++k) EXPECT_EQ(deliver(data, p(k)), 0);
  EXPECT_EQ(window(data), 8);
  for (uint64_t k = 0; k < 4; ++k) EXPECT_TRUE(held(p(k))) << k;
  // Each piece counted for the source and its links.
  uint32_t pieces = 0;
  uint64_t bytes = 0;
  ASSERT_EQ(sw::DataFlowManager::instance()->getSrcInFlow(SRC, pieces, bytes), 0);
  EXPECT_EQ(pieces, 4u);
  EXPECT_EQ(bytes, 4u * STEP);
  tick();
  EXPECT_EQ(takeSent()[data], range(4, 11));
  // The window and delay went back to the registry.
  sw::ACTransferStatus status;
  ASSERT_EQ(clm()->getDataLinkStatus(SRC, data, status), 0);
  EXPECT_EQ(status.cwnd, 8);
  // 100 -> 137 -> 169 -> 197 -> 222, and the real milliseconds the test took.
  EXPECT_GE(status.timeMs, 222u);
  EXPECT_LT(status.timeMs, 260u);
  // The request position and set follow what is asked.
  sw::TandemSet asked;
  download->getCurRequestSet(asked);
  // What waits to be asked counts too.
  EXPECT_EQ(sw::tandemSetToString(asked, 1), std::to_string(p(4)) + "-" + std::to_string(p(39)));
}

TEST_F(DataDownload, WindowStopsGrowingAtItsCap) {
  startDownload(4000);
  uint32_t data;
  seed(0, 3999, sw::DistDataDownload::MIN_WINDOW_CAP - 8, 1, data);
  // Every request answered at once: a fast link's round trip needs no more
  // than the least cap, however many pieces it carried.
  for (int round = 0; round < 40; ++round) {
    tick();
    std::vector<uint64_t> asked = takeSent()[data];
    for (size_t i = 0; i < asked.size(); ++i) {
      deliver(data, asked[i]);
      const std::vector<uint64_t> more = takeSent()[data];
      asked.insert(asked.end(), more.begin(), more.end());
    }
  }
  EXPECT_EQ(window(data), sw::DistDataDownload::MIN_WINDOW_CAP);
}

// No tick between the pieces: each piece that frees room for a batch brings
// the next request on the thread that stored it, in the same link's windows.
TEST_F(DataDownload, ArrivingPiecesRefillTheirLinkWithoutATick) {
  startDownload(400);
  uint32_t data;
  seed(0, 399, 16, 100, data);
  tick();
  std::vector<uint64_t> asked = takeSent()[data];
  ASSERT_EQ(asked, range(0, 15));
  std::vector<uint64_t> all = asked;
  for (size_t i = 0; i < all.size() && all.size() < 200; ++i) {
    ASSERT_EQ(deliver(data, all[i]), 0);
    const std::vector<uint64_t> more = takeSent()[data];
    all.insert(all.end(), more.begin(), more.end());
  }
  // The pieces came in order, each asked once, and the window never overflowed.
  ASSERT_GE(all.size(), 200u);
  for (size_t i = 0; i < 200; ++i) EXPECT_EQ(all[i], p(i)) << i;
  uint16_t w;
  uint32_t n;
  download->getLinkState(data, w, n);
  EXPECT_LE(n, w);
  EXPECT_GT(w, 16);
}

TEST_F(DataDownload, TimeOutHalvesTheWindowAndAsksTheOtherSeed) {
  startDownload(6);
  uint32_t fast, slow;
  seed(0, 5, 4, 100, fast);
  // Ordered after the fast one (a larger delay), with a time-out of 4 s.
  seed(0, 5, 8, 1000, slow);
  tick();
  auto sent = takeSent();
  EXPECT_EQ(sent[fast], range(0, 3));
  EXPECT_EQ(sent[slow], range(4, 5));
  deliver(slow, p(4));
  deliver(slow, p(5));
  zv::platform::advanceClock(sw::DistDataDownload::MIN_TIMEOUT_MS);
  tick();
  sent = takeSent();
  EXPECT_EQ(window(fast), 2);
  EXPECT_TRUE(sent[fast].empty());
  EXPECT_EQ(sent[slow], range(0, 3));
  for (uint64_t k = 0; k < 4; ++k) EXPECT_EQ(download->inFlightLink(p(k)), slow) << k;
  // The late answer of the first seed is still taken.
  EXPECT_EQ(deliver(fast, p(0)), 0);
  EXPECT_TRUE(held(p(0)));
}

TEST_F(DataDownload, FailedIndexesAreAskedOfAnotherPeer) {
  startDownload(8);
  uint32_t first, second;
  const uint32_t firstCmd = seed(0, 7, 8, 100, first);
  seed(0, 7, 8, 200, second);
  tick();
  auto sent = takeSent();
  ASSERT_EQ(sent[first], range(0, 7));
  download->onFailedIndexes(firstCmd, first, {p(2), p(3)});
  EXPECT_EQ(download->inFlightLink(p(2)), 0u);
  tick();
  sent = takeSent();
  EXPECT_EQ(sent[second], (std::vector<uint64_t>{p(2), p(3)}));
  EXPECT_TRUE(sent[first].empty());
  // A report for an index this peer was not asked for changes nothing.
  download->onFailedIndexes(firstCmd, first, {p(2)});
  EXPECT_EQ(download->inFlightLink(p(2)), second);
}

// The first seed's data link, or its whole command link, leaves the link relation.
class LostLink : public DataDownload, public ::testing::WithParamInterface<bool> {};

TEST_P(LostLink, ItsRequestsGoToAnother) {
  const bool wholeCmdLink = GetParam();
  uint32_t first, second, firstCmd;
  ASSERT_NO_FATAL_FAILURE(fourPiecesAskedOfTheFirstOfTwo(first, second, &firstCmd));
  if (wholeCmdLink) {
    download->onCmdLinkRemoved(firstCmd);
    std::string node;
    clm()->removeCmdLink(SRC, firstCmd, node);
  } else {
    download->onDataLinksRemoved({first});
    clm()->removeDataLink(SRC, std::vector<uint32_t>{first});
  }
  tick();
  EXPECT_EQ(takeSent()[second], range(0, 3));
  EXPECT_EQ(download->inFlightLink(p(0)), second);
}

INSTANTIATE_TEST_SUITE_P(DataOrCommandLink, LostLink, ::testing::Bool());

TEST_F(DataDownload, UnsolicitedPiecesAreKeptWhenNeededAndDroppedWhenHeld) {
  startDownload(8);
  uint32_t data;
  seed(0, 7, 2, 100, data);
  tick();
  ASSERT_EQ(takeSent()[data], range(0, 1));
  // Not asked for but needed: kept, and never asked for later.
  EXPECT_EQ(deliver(data, p(5)), 0);
  EXPECT_TRUE(held(p(5)));
  // Held already: dropped, the buffer keeps the first copy.
  ACE_Message_Block before(STEP);
  ASSERT_EQ(buffer->readPiece(p(5), before), static_cast<int>(STEP));
  EXPECT_EQ(deliver(data, p(5)), 0);
  ACE_Message_Block after(STEP);
  ASSERT_EQ(buffer->readPiece(p(5), after), static_cast<int>(STEP));
  EXPECT_EQ(std::string(before.rd_ptr(), before.length()), std::string(after.rd_ptr(), after.length()));
  EXPECT_EQ(download->inFlightCount(), 2u);
  deliver(data, p(0));
  deliver(data, p(1));
  std::vector<uint64_t> asked = askAndAnswer(data, 5);
  EXPECT_EQ(asked, (std::vector<uint64_t>{p(2), p(3), p(4), p(6), p(7)}));
}

TEST_F(DataDownload, MetaDataAndBrokenPiecesAreRefused) {
  startDownload(4);
  uint32_t data;
  seed(0, 3, 4, 100, data);
  EXPECT_EQ(deliver(data, p(0), 'M'), -1);
  ACE_Message_Block* request = sw::DataLinkMessage::wrapDataRequest(1, {p(0)});
  P2P::Network::XMLProtocolInput input(request, -1);
  EXPECT_EQ(download->onDataLinkMessage(data, 'S', input.getNodeList().begin(), input.getNodeList().end()), -1);
  request->release();
  EXPECT_FALSE(held(p(0)));
}

TEST_F(DataDownload, APieceTheBufferRefusesIsAskedAgainElsewhere) {
  uint32_t first, second;
  ASSERT_NO_FATAL_FAILURE(fourPiecesAskedOfTheFirstOfTwo(first, second));
  // Short of its step: the buffer takes nothing, the window does not grow.
  EXPECT_EQ(deliverBytes(first, p(1), std::string(STEP / 2, 'x')), 0);
  EXPECT_FALSE(held(p(1)));
  EXPECT_EQ(window(first), 4);
  tick();
  EXPECT_EQ(takeSent()[second], std::vector<uint64_t>{p(1)});
  EXPECT_EQ(download->inFlightLink(p(1)), second);
}

// The buffer refuses pieces while its flush is behind: each is asked again
// once the flush has caught up, and the download still ends whole.
TEST_F(DataDownload, PiecesRefusedWhileTheFlushIsBehindAreAskedAgain) {
  sw::BufferLRUManager* store = sw::BufferLRUManager::instance();
  const uint64_t capacity = store->getCapacity();
  store->setCapacity(2 * STEP);
  startDownload(16);
  buffer->setPendingFlushBound(2 * STEP);
  uint32_t data;
  seed(0, 15, 16, 100, data);
  tick();
  std::vector<uint64_t> asked = takeSent()[data];
  ASSERT_EQ(asked, range(0, 15));
  for (uint64_t index : asked) deliver(data, index);
  std::vector<uint64_t> refused;
  for (uint64_t k = 0; k < 16; ++k)
    if (!held(p(k))) refused.push_back(p(k));
  ASSERT_FALSE(refused.empty());
  for (uint64_t index : refused) EXPECT_EQ(download->inFlightLink(index), 0u);
  buffer->flush();
  for (int round = 0; round < 10; ++round) {
    tick();
    const std::vector<uint64_t> again = takeSent()[data];
    for (uint64_t index : again) deliver(data, index);
    buffer->flush();
  }
  for (uint64_t k = 0; k < 16; ++k) EXPECT_TRUE(held(p(k))) << k;
  store->setCapacity(capacity);
}

TEST_F(DataDownload, PiecesNobodyOffersDoNotHoldUpThoseOfferedFurtherOn) {
  startDownload(1000);
  uint32_t data;
  // Only pieces 600 to 609 are offered.
  seed(600, 609, 4, 100, data);
  std::vector<uint64_t> asked;
  for (int i = 0; i < 40 && asked.size() < 4; ++i) {
    tick();
    const std::vector<uint64_t> now = takeSent()[data];
    asked.insert(asked.end(), now.begin(), now.end());
  }
  EXPECT_EQ(asked, range(600, 603));
}

// Pieces chosen while no data link offered them (their holder's links were
// not up yet) are asked once a link to a holder comes, though the pass went
// past them and nothing else is left to choose.
TEST_F(DataDownload, PiecesPassedOverAreAskedOnceAHolderComes) {
  startDownload(100);
  auto offer = [this](const char* node, uint64_t from, uint64_t to) {
    sw::TandemSet set;
    if (from <= to) set.insert(IndexTandem(p(from), p(to)));
    index->updatePeerPI(node, set);
  };
  uint32_t tail;
  seed(10, 99, 200, 100, tail);
  offer("tail", 10, 99);
  std::vector<uint64_t> asked = askAndAnswer(tail, 10);
  std::sort(asked.begin(), asked.end());
  ASSERT_EQ(asked, range(10, 99));
  // Another node offers the rest, before any link to it is up.
  offer("tail", 1, 0);
  offer("whole", 0, 99);
  EXPECT_TRUE(askAndAnswer(tail, 10).empty());
  uint32_t whole;
  seed(0, 99, 200, 100, whole);
  asked = askAndAnswer(whole, 10);
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, range(0, 9));
  for (uint64_t k = 0; k < 10; ++k) EXPECT_TRUE(held(p(k))) << k;
}

// One choice looks ahead a bounded number of pieces, counted among those it
// could choose: a download holding all but the end of a long file (the
// pieces its peers had first) still reaches the end, whatever it holds
// between its request position and there.
TEST_F(DataDownload, TheLookAheadCountsOnlyPiecesStillWanted) {
  const uint64_t pieces = 8 * sw::DistDataDownload::MIN_WINDOW_CAP, missingFrom = pieces - 10;
  startDownload(pieces);
  uint32_t data;
  seed(0, pieces - 1, 200, 100, data);
  for (uint64_t k = 0; k < missingFrom; ++k) ASSERT_EQ(deliver(data, p(k)), 0);
  // The peer's offer, less what is held, is all the choice walks.
  sw::TandemSet offer = {{p(0), p(pieces - 1)}};
  index->updatePeerPI("whole", offer);
  std::vector<uint64_t> asked = askAndAnswer(data, 20);
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, range(missingFrom, pieces - 1));
}

// A peer pushes that it holds pieces 0 to 9 of 100: the upload part hands
// the set to the index choice, so only those are asked, though the link
// registry's windows would allow more.
TEST_F(DataDownload, OnlyWhatThePeerPushedIsAsked) {
  startDownload(100);
  uint32_t data;
  const uint32_t cmd = seed(0, 99, 200, 100, data);
  sw::DistUpload upload(sp, buffer.get());
  sw::TandemSet current = {{p(0), p(9)}}, lastPushed;
  ACE_Message_Block body;
  sw::SwitchController::wrapPIToPush(false, false, 1, false, 3, 4, 10, 0, 0, 0, p(0), 0, 0, 0, current, lastPushed,
                                     body);
  ACE_Message_Block* message = sw::DataLinkMessage::wrapBlockMessage("PP", body);
  P2P::Network::XMLProtocolInput input(message, -1);
  ASSERT_EQ(upload.onDataLinkMessage(data, 'P', input.getNodeList().begin(), input.getNodeList().end()), 0);
  message->release();
  // The index choice itself takes only pieces 0..9 of the 100.
  std::vector<uint64_t> chosen;
  uint64_t position = 0;
  index->chooseNextIndexes(position, 1, p(100), 0, 0, 0, sw::TandemSet(), 0, chosen);
  ASSERT_FALSE(chosen.empty());
  for (uint64_t i : chosen) EXPECT_LE(i, p(9));
  std::vector<uint64_t> asked = askAndAnswer(data, 5);
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, range(0, 9));
  // The peer gone, its offer goes with it.
  upload.onCmdLinkRemoved(cmd);
  std::map<std::string, sw::TandemSet> offers;
  index->getOffers(offers);
  EXPECT_TRUE(offers.empty());
  upload.stop();
}

// A peer holding part of the file is asked for what it holds before a peer
// holding all of it, though the whole holder is faster and has room: the
// downloaders trade among themselves and the seed serves what nobody else
// has. With only whole holders the order of use alone decides (above).
TEST_F(DataDownload, APartialHolderIsAskedBeforeAWholeOne) {
  startDownload(8);
  uint32_t whole, partial;
  seed(0, 7, 8, 100, whole);
  seed(0, 3, 8, 200, partial);
  tick();
  std::map<uint32_t, std::vector<uint64_t>> sent = takeSent();
  EXPECT_EQ(sent[partial], range(0, 3));
  EXPECT_EQ(sent[whole], range(4, 7));
}

// The same when a whole holder's link asks for more as its pieces arrive:
// it passes over what a partial holder has, which waits for that holder.
TEST_F(DataDownload, AWholeHoldersRefillLeavesWhatAPartialHolderHas) {
  startDownload(400);
  uint32_t whole, partial;
  seed(0, 399, 4, 100, whole);
  seed(0, 39, 4, 200, partial);
  tick();
  std::map<uint32_t, std::vector<uint64_t>> sent = takeSent();
  ASSERT_EQ(sent[partial], range(0, 3));
  ASSERT_EQ(sent[whole].size(), 4u);
  for (uint64_t index : sent[whole]) ASSERT_EQ(deliver(whole, index), 0);
  const std::vector<uint64_t> refilled = takeSent()[whole];
  ASSERT_FALSE(refilled.empty());
  for (uint64_t index : refilled) EXPECT_GE(index, p(40));
}

// A piece below the request position that is still missing (taken back
// after a time-out, passed over while nobody offered it) keeps its holders
// when the registry trims the ranges below that position; without a holder
// it would be chosen again and again and never asked.
TEST_F(DataDownload, AMissingPieceBelowTheRequestPositionKeepsItsHolders) {
  startDownload(100);
  std::vector<uint32_t> links;
  addPeer(4, 0, 1, &links);
  const uint32_t data = links[0];
  sp->setParts(download.get(), nullptr, nullptr);
  sw::DistUpload upload(sp, buffer.get());
  for (uint64_t k = 0; k < 30; ++k) {
    if (k == 5) continue;
    ASSERT_EQ(deliver(data, p(k)), 0);
  }
  ASSERT_FALSE(held(p(5)));
  download->setNextPosition(p(30));
  sw::TandemSet lastPushed;
  auto push = [&](const sw::TandemSet& current) {
    ACE_Message_Block body;
    sw::TandemSet before = lastPushed;
    sw::SwitchController::wrapPIToPush(false, false, 1, false, 3, 4, 10, 0, 0, 0, p(30), 0, 0, 0, current, before,
                                       body);
    lastPushed = current;
    ACE_Message_Block* message = sw::DataLinkMessage::wrapBlockMessage("PP", body);
    P2P::Network::XMLProtocolInput input(message, -1);
    EXPECT_EQ(upload.onDataLinkMessage(data, 'P', input.getNodeList().begin(), input.getNodeList().end()), 0);
    message->release();
  };
  // The peer holds piece 5 among twelve ranges, then pushes four more
  // further on: the registry then holds more ranges than it keeps below
  // the request position.
  sw::TandemSet current = {{p(0), p(0)}, {p(2), p(6)}};
  for (uint64_t k = 9; current.size() < 12; k += 3) current.insert(IndexTandem(p(k), p(k + 1)));
  push(current);
  for (uint64_t k = 60; k < 72; k += 3) current.insert(IndexTandem(p(k), p(k + 1)));
  push(current);
  std::unordered_map<uint32_t, uint8_t> unused;
  EXPECT_TRUE(clm()->checkIndexInPeerPI(SRC, p(5), unused));
  // Held pieces below it are of no more interest.
  EXPECT_FALSE(clm()->checkIndexInPeerPI(SRC, p(0), unused));
  EXPECT_TRUE(clm()->checkIndexInPeerPI(SRC, p(60), unused));
  upload.stop();
  sp->setParts(nullptr, nullptr, nullptr);
}

// The source point calls the part on its own grid, coarser than the tick
// and not a divisor of it (60 ms as its pool steps it): the ticks still
// come every TICK_MS on average (paced from the call they would come every
// 120 ms), and a long stall brings one tick, not a burst of those missed.
TEST_F(DataDownload, TicksKeepTheirPeriodOnTheCallersGrid) {
  // One request a tick and no refills on arrival: only the ticks ask.
  sw::testing::setRequestsPerTick(1);
  startDownload(4000);
  uint32_t data;
  seed(0, 3999, 64, 10, data);
  // One call, its requests answered at once; whether it sent any.
  auto call = [&] {
    download->tick();
    const std::vector<uint64_t> asked = takeSent()[data];
    for (uint64_t index : asked) deliver(data, index);
    return !asked.empty();
  };
  const uint32_t spanMs = 2500;
  for (uint32_t everyMs : {60u, 100u}) {
    zv::platform::advanceClock(1000);
    EXPECT_TRUE(call()) << everyMs;
    EXPECT_FALSE(call()) << everyMs;
    int rounds = 0, calls = 0;
    // The clock runs on by itself too while the test works: count from it.
    // A call late by a whole tick on a loaded machine costs one round.
    const uint64_t from = zv::platform::monotonicMs();
    for (uint32_t t = 0; t < spanMs; t += everyMs, ++calls) {
      zv::platform::advanceClock(everyMs);
      if (call()) ++rounds;
    }
    const int ticks = static_cast<int>((zv::platform::monotonicMs() - from) / sw::DistDataDownload::TICK_MS);
    // No more than one tick per call.
    const int expected = std::min(ticks, calls);
    EXPECT_GE(rounds, expected - 2) << "every " << everyMs << " ms";
    EXPECT_LE(rounds, expected + 1) << "every " << everyMs << " ms";
  }
}

}  // namespace
