// The state handler of a distributed file's source point: what each
// message is forwarded as, and that every parameter is freed.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_Switch/DistControl/DistStateHandler.h"
#include "Private_Switch/DistControl/FileHashVerdict.h"
#include "Private_Switch/SourceController/FloodSPBuffer.h"
#include "Private_Switch/SourceController/FloodSPIndexDownload.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ZVSystem.h"
#include "common/TestBuffer.h"

using P2P::Network::IndexTandem;
using P2P::Switch::DistStateHandler;
using P2P::Switch::FileHashResult;
using P2P::Switch::FloodSourcePoint;
using P2P::Switch::TandemSet;

namespace {

const char* const SRC = "89abcdef0123456789abcdef0123456789abcdef";
// Length of one piece. Indexes count from 1 and a piece is named by its start, so the pieces begin
// at 1, 4097, 8193 and so on.
const uint32_t S = 4096;

// An index-download part that records what reaches it.
class RecordingIndexDownload : public P2P::Switch::FloodSPIndexDownload {
 public:
  int start() override { return 0; }
  void addFetchableRange(const IndexTandem& range, uint64_t) override {
    add("range " + std::to_string(range.first) + "-" + std::to_string(range.second));
  }
  // Writes the set as text in steps of S, so that the tests can compare plain strings.
  bool updatePeerPI(const std::string& node, TandemSet& set) override {
    add("offer " + node + " " + P2P::Switch::tandemSetToString(set, S));
    return false;
  }
  void getDedicatedPeerPI(TandemSet&) override {}
  void chooseNextIndexes(uint64_t&, uint64_t, uint64_t, uint32_t, uint64_t, uint64_t, const TandemSet&, uint64_t,
                         std::vector<uint64_t>&) override {}
  bool takeFetchableSet(TandemSet&) override { return false; }

  // Locked and signalled because posted messages may be handled on another thread than the test's.
  void add(const std::string& text) {
    std::lock_guard<std::mutex> g(lock);
    calls.push_back(text);
    cv.notify_all();
  }
  // Waits (bounded) until n calls came.
  std::vector<std::string> waitFor(size_t n) {
    std::unique_lock<std::mutex> g(lock);
    // The condition is checked before sleeping, so calls that came earlier are not missed. On a
    // timeout the calls so far are returned, and the caller's comparison fails and shows them
    // instead of hanging.
    cv.wait_for(g, std::chrono::seconds(10), [&] { return calls.size() >= n; });
    return calls;
  }

  std::mutex lock;
  std::condition_variable cv;
  std::vector<std::string> calls;
};


// Notes the results in order. It owns each FileHashResult it is given and has to delete it, as the
// handler passes the object on.
class RecordingFinish : public P2P::Switch::DistFinishPath {
 public:
  void onHashResult(FileHashResult* result) override {
    texts.push_back("hash " + result->uuid + " " + result->digest + " " + std::to_string(result->verdict));
    delete result;
  }
  void onCompleted() override { texts.push_back("completed"); }
  std::vector<std::string> texts;
};

class DistStateHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    // This name must appear as the offering node when the handler forwards a local offer.
    P2P::Network::NodeInformation::instance()->setUUID("local-node-47");
  }
  void TearDown() override { P2P::System::ZVSystem::fini(); }

  // Calls onMessage directly on the test's thread, so the effects can be checked as soon as it
  // returns. Ownership of the parameter passes to the handler; callers hand over a new object and
  // never delete it.
  void deliver(DistStateHandler& h, unsigned int type, void* parameter) {
    P2P::System::Message m;
    m.type = type;
    m.parameter = parameter;
    m.handle = h.getMsgHandle();
    h.onMessage(&m);
  }
};

TEST_F(DistStateHandlerTest, TheWholeFileRange) {
  // A range ends at the start of its last piece, not at its last byte: four pieces give 1 + 3 *
  // 4096 = 12289. No pieces give the empty range 0-0.
  struct Case {
    uint64_t pieces;
    IndexTandem range;
  } cases[] = {{0, IndexTandem(0, 0)}, {1, IndexTandem(1, 1)}, {4, IndexTandem(1, 1 + 3 * S)}};
  for (const Case& c : cases) EXPECT_EQ(DistStateHandler::wholeRange(c.pieces, S), c.range) << c.pieces;
}

TEST_F(DistStateHandlerTest, EachMessageIsForwardedAndItsParameterFreed) {
  RecordingIndexDownload index;
  // A file of 3 steps and one byte: four pieces.
  zvtest::TestBuffer buffer(S, 0, 4);
  RecordingFinish finish;
  DistStateHandler handler;
  // A handler is active and has a message handle as soon as it is built, before any source point
  // is set.
  EXPECT_TRUE(handler.isActive());
  EXPECT_NE(handler.getMsgHandle(), 0u);
  FloodSourcePoint* sp = new FloodSourcePoint(SRC);
  // The parts are locals of the test, so the source point is released at the end while they still
  // exist.
  sp->setDistParts(&buffer, &index, &handler);
  handler.setSourcePoint(sp);

  // Carries no range of its own; the handler works it out from the buffer's four pieces, giving
  // "range 1-12289".
  deliver(handler, DistStateHandler::MSG_BUFFER_CREATED, nullptr);
  deliver(handler, DistStateHandler::MSG_FETCH_AGAIN, new IndexTandem(1 + S, 1 + 2 * S));
  deliver(handler, DistStateHandler::MSG_LOCAL_OFFER, new TandemSet{IndexTandem(1, 1 + S)});
  // No finish path yet: the result is dropped (and freed).
  deliver(handler, DistStateHandler::MSG_HASH_RESULT,
          new FileHashResult{SRC, "00", P2P::Switch::HASH_MISMATCH, 1});
  // Set only now, so the mismatch sent before it must not show up in finish.texts.
  handler.setFinishPath(&finish);
  deliver(handler, DistStateHandler::MSG_HASH_RESULT,
          new FileHashResult{SRC, "ab", P2P::Switch::HASH_VERIFIED, 1});
  deliver(handler, DistStateHandler::MSG_COMPLETED, nullptr);
  // A type the handler does not know must leave both recorders unchanged.
  deliver(handler, 99, nullptr);

  const std::vector<std::string> expected = {"range 1-" + std::to_string(1 + 3 * S),
                                             "range " + std::to_string(1 + S) + "-" + std::to_string(1 + 2 * S),
                                             "offer local-node-47 1-" + std::to_string(1 + S)};
  EXPECT_EQ(index.calls, expected);
  // The 0 after the digest is the number of HASH_VERIFIED.
  EXPECT_EQ(finish.texts, (std::vector<std::string>{"hash " + std::string(SRC) + " ab 0", "completed"}));
  sp->release();
}

// There is no source point and no finish path, so nothing can be forwarded. The test has no
// expectations: a crash fails it, but a lost parameter shows only under a leak checker.
TEST_F(DistStateHandlerTest, WithoutPartsParametersAreStillFreed) {
  DistStateHandler handler;
  deliver(handler, DistStateHandler::MSG_BUFFER_CREATED, nullptr);
  deliver(handler, DistStateHandler::MSG_FETCH_AGAIN, new IndexTandem(1, 1));
  deliver(handler, DistStateHandler::MSG_LOCAL_OFFER, new TandemSet{IndexTandem(1, 1)});
  deliver(handler, DistStateHandler::MSG_HASH_RESULT, new FileHashResult{SRC, "", P2P::Switch::HASH_MISMATCH, -1});
  deliver(handler, DistStateHandler::MSG_COMPLETED, nullptr);
}

TEST_F(DistStateHandlerTest, MessagesPostedThroughTheManagerArrive) {
  ASSERT_EQ(P2P::System::MessageManager::instance()->ini(2), 1);
  RecordingIndexDownload index;
  zvtest::TestBuffer buffer(S, 0, 1);
  {
    // The inner block destroys the handler before the message manager is shut down.
    DistStateHandler handler;
    FloodSourcePoint* sp = new FloodSourcePoint(SRC);
    sp->setDistParts(&buffer, &index, &handler);
    handler.setSourcePoint(sp);
    P2P::System::MessageManager* mm = P2P::System::MessageManager::instance();
    ASSERT_GE(mm->postMessage(handler.getMsgHandle(), DistStateHandler::MSG_BUFFER_CREATED, nullptr), 0);
    ASSERT_GE(mm->postMessage(handler.getMsgHandle(), DistStateHandler::MSG_FETCH_AGAIN, new IndexTandem(1, 1)), 0);
    // With a single piece the whole range and the range fetched again are both 1-1, so the
    // comparison holds in whichever order the two messages are handled. Waiting for both also
    // keeps the source point and the handler alive until they have been forwarded.
    EXPECT_EQ(index.waitFor(2), (std::vector<std::string>{"range 1-1", "range 1-1"}));
    sp->release();
  }
  P2P::System::MessageManager::instance()->fini();
}

}  // namespace
