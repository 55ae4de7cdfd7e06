/*
 * Steps the flow manager through statistics cycles by hand and checks the bytes, pieces and speeds
 * it reports per source, per command link and for the whole node. Traffic is reported first, then
 * the test clock is advanced and a cycle run. A speed compares the counts of two cycles, so the
 * speed tests run one round just to set a baseline. A subclass supplies the source stream, which
 * exposes what a cycle writes to it and whether its references come back. Real threads replace the
 * stepping in one test, and a small link version table is checked last.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Private_Switch/SourceController/DataFlowManager.h"
#include "Private_Switch/SourceController/LinkVerManager.h"
#include "Private_Switch/SourceController/SourcePointSeam.h"
#include "Private_Switch/SourceController/SourceStream.h"
#include "platform/Clock.h"

using P2P::Switch::DataFlowManager;
using P2P::Switch::InOutSpeedKB;
using P2P::Switch::LinkVerManager;
using P2P::Switch::NodeStatInfo;
using P2P::Switch::SourcePointSeam;

namespace {

const std::string kSrc = "src-1";

// The cycles run as the test says; its source point's stream is its own.
class TestFlow : public DataFlowManager {
 public:
  // While this is null a cycle finds no streams at all. The class does not release the pointer, so
  // a test that sets it must drop its own reference at the end.
  SourceStream* stream = nullptr;

 protected:
  // The entry handed out carries a reference of its own for the caller to give back. Without the
  // addref, that release would use up the test's reference and free the stream under it.
  void getAllSourceStream(std::map<std::string, SourceStream*>& out) override {
    if (stream == nullptr) return;
    stream->addref();
    out[kSrc] = stream;
  }
};

// A long cycle, so that the few real milliseconds a test takes round away:
// speed s needs (s + 0.5) * 1000 bytes in it.
const uint64_t kCycleMs = 1000000;
// bytesFor(100) is 100500 bytes, which over 1000 s is 100.5 bytes per second and reads as 100. The
// extra half keeps the result at 100 until the cycle runs 5 s too long.
uint64_t bytesFor(uint64_t speed) { return speed * 1000 + 500; }

// The clock has to move before the cycle runs, because the speed is the new bytes divided by the
// time since the previous cycle.
void nextCycle(DataFlowManager& flow) {
  zv::platform::advanceClock(kCycleMs);
  flow.doSpeedStat();
}

}  // namespace

TEST(DataFlowManagerTest, SpeedsAppearFromTheSecondCycleAndAreSmoothed) {
  TestFlow flow;
  flow.stream = new SourceStream();
  flow.doSpeedStat();
  // The source first appears after the opening cycle, so the next cycle has no earlier count of it
  // to subtract.
  flow.saveInFlow(kSrc, 1024, 11, 21, bytesFor(100), 0, false);
  nextCycle(flow);  // first bytes between two cycles: only the counts are taken
  // Both start at 1 so that the 0 read back shows the call really wrote it.
  uint32_t in = 1, out = 1;
  ASSERT_EQ(flow.getSrcFlowSpeed(kSrc, in, out), 0);
  EXPECT_EQ(in, 0u);
  NodeStatInfo node;
  flow.getNodeFlowInfo(node);
  EXPECT_EQ(node.inSpeed, 0u);

  flow.saveInFlow(kSrc, 1024, 11, 21, bytesFor(100), 0, false);
  nextCycle(flow);
  flow.getSrcFlowSpeed(kSrc, in, out);
  EXPECT_EQ(in, 100u);  // the first smoothed value is the sample
  // A new sample weighs a quarter: (3 * 0 + 100) / 4 = 25. The ordinary average has no earlier
  // value to mix in and takes 100 whole.
  EXPECT_EQ(flow.getSrcStartSlowInSpeed(kSrc), 25u);  // the slow start begins at 0
  EXPECT_EQ(flow.stream->getDownSpeed0(), 100u);
  EXPECT_EQ(flow.stream->getStatDownSpeed(), 100u);
  flow.getNodeFlowInfo(node);
  EXPECT_EQ(node.inSpeed, 100u);
  EXPECT_EQ(flow.getNodeMaxStatSpeed(), 100u);

  nextCycle(flow);  // a sample of 0 after 100
  flow.getSrcFlowSpeed(kSrc, in, out);
  // The same quarter weight going down: (3 * 100 + 0) / 4 = 75. The stream gets both figures, the
  // raw sample of 0 and the smoothed 75.
  EXPECT_EQ(in, 75u);
  EXPECT_EQ(flow.stream->getDownSpeed0(), 0u);
  EXPECT_EQ(flow.stream->getStatDownSpeed(), 75u);
  flow.getNodeFlowInfo(node);
  EXPECT_EQ(node.inSpeed, 75u);
  // The node's maximum is a peak, so it stays at 100 while the current speed falls to 75.
  EXPECT_EQ(flow.getNodeMaxStatSpeed(), 100u);
  EXPECT_EQ(flow.stream->ref_count(), 1);  // every snapshot reference given back
  flow.stream->release();
}

TEST(DataFlowManagerTest, RunCyclesAtMostEvery2000ms) {
  TestFlow flow;
  NodeStatInfo node;
  EXPECT_EQ(flow.run(), 0);
  flow.getNodeFlowInfo(node);
  // prevTime changes when a cycle runs, so comparing it tells whether run() did the work or
  // returned early; the return value is 0 either way.
  const ACE_Time_Value first = node.prevTime;
  EXPECT_NE(first, ACE_Time_Value::zero);
  zv::platform::advanceClock(1000);
  EXPECT_EQ(flow.run(), 0);
  flow.getNodeFlowInfo(node);
  EXPECT_EQ(node.prevTime, first);
  // 1000 + 1001 ms puts the clock just past the 2000 ms limit, counted from the first cycle and
  // not from the call that was skipped.
  zv::platform::advanceClock(1001);
  EXPECT_EQ(flow.run(), 0);
  flow.getNodeFlowInfo(node);
  EXPECT_NE(node.prevTime, first);
  flow.fini();
  EXPECT_EQ(flow.run(), -1);
  EXPECT_EQ(flow.getTaskName(), L"DataFlowManager");
}

TEST(DataFlowManagerTest, PiecesAndRecords) {
  TestFlow flow;
  // With index 0 the pieces are the bytes divided by the step, so 3 * 1024 gives 3 and 1000 gives
  // 0. A non-zero index names a single piece and counts 1 whatever the size, and so does a step of
  // 0.
  struct Case {
    uint32_t step;
    uint64_t bytes, index;
    uint32_t pieces;
  } cases[] = {{1024, 3 * 1024, 0, 3}, {1024, 3 * 1024, 7, 1}, {0, 5000, 0, 1}, {1024, 1000, 0, 0}};
  // The cases all report to one source, so its figures are compared with running totals.
  uint32_t total = 0;
  uint64_t bytes = 0;
  for (const Case& c : cases) {
    flow.saveInFlow(kSrc, c.step, 0, 0, c.bytes, c.index, false);
    total += c.pieces;
    bytes += c.bytes;
    uint32_t pieces = 0;
    uint64_t in = 0;
    ASSERT_EQ(flow.getSrcInFlow(kSrc, pieces, in), 0);
    EXPECT_EQ(pieces, total) << c.step << " " << c.bytes << " " << c.index;
    EXPECT_EQ(in, bytes);
  }
  // Left out of the source's figures.
  flow.saveInFlow("other", 1024, 0, 0, 10, 1, true);
  uint64_t in = 0, out = 0;
  EXPECT_EQ(flow.getSrcFlowBytes("other", in, out), -1);

  // Sent bytes need a data link and a count above 0.
  flow.saveOutFlow("quiet", 0, 5, 100);
  flow.saveOutFlow("quiet", 3, 5, 0);
  flow.saveOutFlow("quiet", 3, 5, -100);
  EXPECT_EQ(flow.getSrcFlowBytes("quiet", in, out), -1);
  ACE_Time_Value t;
  EXPECT_EQ(flow.getCmdLinkFirstOutTime(5, t), -1);
  NodeStatInfo node;
  // Refused reports must not reach the node's total either.
  flow.getNodeFlowInfo(node);
  EXPECT_EQ(node.outBytes, 0u);
  flow.saveOutFlow("quiet", 3, 5, 100);
  ASSERT_EQ(flow.getSrcFlowBytes("quiet", in, out), 0);
  EXPECT_EQ(out, 100u);
  EXPECT_EQ(flow.getCmdLinkFirstOutTime(5, t), 0);
  EXPECT_NE(t, ACE_Time_Value::zero);

  // A link that only received has no first-sent time.
  flow.saveInFlow(kSrc, 1024, 8, 9, 10, 1, false);
  EXPECT_EQ(flow.getCmdLinkFirstOutTime(9, t), -1);
  EXPECT_EQ(flow.getCmdLinkFirstOutTime(12345, t), -1);

  flow.removeSP(kSrc);
  uint32_t pieces = 0;
  EXPECT_EQ(flow.getSrcInFlow(kSrc, pieces, in), -1);
  EXPECT_EQ(flow.getSrcStartSlowInSpeed(kSrc), 0u);
  uint32_t s1 = 7, s2 = 7;
  // A failed lookup returns -1 and leaves the outputs as they were, hence the 7 still there
  // afterwards.
  EXPECT_EQ(flow.getSrcFlowSpeed(kSrc, s1, s2), -1);
  EXPECT_EQ(s1, 7u);
}

TEST(DataFlowManagerTest, QueuesKeepTheLast10IndexesAnd15Samples) {
  TestFlow flow;
  for (uint64_t i = 1; i <= 20; ++i) flow.saveInFlow(kSrc, 1024, 0, 4, 1, i, false);
  flow.saveInFlow(kSrc, 1024, 0, 4, 1, 0, false);  // index 0 is not recorded
  // The old entry 99 must vanish: this getter replaces the list, and for an unknown link it
  // empties it.
  std::vector<uint64_t> recent = {99};
  flow.getCmdLinkRecIndex(4, recent);
  EXPECT_EQ(recent, (std::vector<uint64_t>{11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
  flow.getCmdLinkRecIndex(5, recent);
  EXPECT_TRUE(recent.empty());

  // Samples k * 1 KiB/s for k = 1..20: the average of the last 15 is 13 KiB/s
  // (16 would give 12, all of them 10).
  flow.doSpeedStat();
  flow.saveInFlow(kSrc, 1024, 0, 4, 1, 0, false);
  nextCycle(flow);
  for (uint64_t k = 1; k <= 20; ++k) {
    flow.saveInFlow(kSrc, 1024, 0, 4, bytesFor(k * 1024), 0, false);
    nextCycle(flow);
  }
  // Samples 6 to 20 sum to 195, and 195 / 15 = 13.
  EXPECT_EQ(flow.getCmdLinkStatSpeed(4).inSpeed, 13u);
}

TEST(DataFlowManagerTest, KiBPerSecondFastListsAndThe65535Cap) {
  TestFlow flow;
  struct Case {
    uint32_t link;
    // Speeds are cut down to whole KiB/s, so 1023 reads as 0 and 1024 as 1. 70 MiB/s is 71680
    // KiB/s, more than 16 bits hold, and reads as 65535.
    uint64_t speed;  // bytes per second, sent
    uint16_t kb;
  } cases[] = {{1, 1023, 0}, {2, 1024, 1}, {3, 70ull << 20, 65535}, {4, 5 << 10, 5}};
  flow.doSpeedStat();
  // One byte per link gives the next cycle a first count to take; the real amounts below then
  // produce the first sample.
  for (const Case& c : cases) flow.saveOutFlow(kSrc, 100 + c.link, c.link, 1);
  nextCycle(flow);
  for (const Case& c : cases) flow.saveOutFlow(kSrc, 100 + c.link, c.link, static_cast<int64_t>(bytesFor(c.speed)));
  nextCycle(flow);
  for (const Case& c : cases) {
    InOutSpeedKB speed = flow.getCmdLinkStatSpeed(c.link);
    EXPECT_EQ(speed.outSpeed, c.kb) << c.link;
    EXPECT_EQ(speed.inSpeed, 0u);
  }
  InOutSpeedKB unknown = flow.getCmdLinkStatSpeed(77);
  EXPECT_EQ(unknown.inSpeed + unknown.outSpeed, 0);

  std::vector<std::pair<uint32_t, uint32_t>> fast;
  flow.getFastOutCmdLink(10, fast);
  // Fastest first with its KiB/s beyond the 16-bit cap; 1023 B/s is left out.
  EXPECT_EQ(fast, (std::vector<std::pair<uint32_t, uint32_t>>{{3, 71680}, {4, 5}, {2, 1}}));
  // The fast lists append, and the limit counts what is already there: with a limit of 2 and one
  // entry present, just one link is added.
  fast.assign(1, {9, 9});
  flow.getFastOutCmdLink(2, fast);
  EXPECT_EQ(fast, (std::vector<std::pair<uint32_t, uint32_t>>{{9, 9}, {3, 71680}}));
  fast.clear();
  flow.getFastInCmdLink(10, fast);
  EXPECT_TRUE(fast.empty());

  flow.cmdLinkRemoved(3);
  EXPECT_EQ(flow.getCmdLinkStatSpeed(3).outSpeed, 0u);
  flow.dataLinkRemoved({101, 102});
}

namespace {
// Stands in for the registry. Link 404 has no traffic recorded, so clearing must cope with a
// listed link the manager does not know, and link 3 is left out to show it stays untouched.
void linksOfSource(const std::string& uuid, bool, std::vector<uint32_t>& out) {
  if (uuid == kSrc) out.insert(out.end(), {1, 2, 404});
}
}  // namespace

TEST(DataFlowManagerTest, ClearCmdLinkStatSpeed) {
  TestFlow flow;
  flow.doSpeedStat();
  for (uint32_t link : {1u, 2u, 3u}) {
    flow.saveInFlow(kSrc, 1024, 10 + link, link, 1, 0, false);
    flow.saveOutFlow(kSrc, 10 + link, link, 1);
  }
  nextCycle(flow);
  for (uint32_t link : {1u, 2u, 3u}) {
    // After the baseline round each link receives at 2 KiB/s and sends at 3 KiB/s, so the two
    // directions can be told apart below.
    flow.saveInFlow(kSrc, 1024, 10 + link, link, bytesFor(2048), 0, false);
    flow.saveOutFlow(kSrc, 10 + link, link, static_cast<int64_t>(bytesFor(3072)));
  }
  nextCycle(flow);

  // The flag picks the direction, true for received and false for sent.
  flow.clearCmdLinkStatSpeed(kSrc, true, 1);
  EXPECT_EQ(flow.getCmdLinkStatSpeed(1).inSpeed, 0u);
  EXPECT_EQ(flow.getCmdLinkStatSpeed(1).outSpeed, 3u);  // the send side untouched
  EXPECT_EQ(flow.getCmdLinkStatSpeed(2).inSpeed, 2u);

  // Link 0: every command link the registry lists for the source.
  SourcePointSeam::Hooks hooks;
  hooks.allCmdLink = &linksOfSource;
  SourcePointSeam::setHooks(hooks);
  flow.clearCmdLinkStatSpeed(kSrc, false, 0);
  // The hooks are static and would otherwise stay in place for later tests.
  SourcePointSeam::setHooks(SourcePointSeam::Hooks());
  EXPECT_EQ(flow.getCmdLinkStatSpeed(1).outSpeed, 0u);
  EXPECT_EQ(flow.getCmdLinkStatSpeed(2).outSpeed, 0u);
  EXPECT_EQ(flow.getCmdLinkStatSpeed(2).inSpeed, 2u);
  EXPECT_EQ(flow.getCmdLinkStatSpeed(3).outSpeed, 3u);  // not listed
  ACE_Time_Value t;
  // Clearing the send side also forgets when the link first sent.
  EXPECT_EQ(flow.getCmdLinkFirstOutTime(2, t), -1);

  // Cleared counts start again: no sample until the next cycle has counts.
  flow.saveOutFlow(kSrc, 12, 2, static_cast<int64_t>(bytesFor(4096)));
  nextCycle(flow);
  EXPECT_EQ(flow.getCmdLinkStatSpeed(2).outSpeed, 0u);
}

TEST(DataFlowManagerTest, ReportsFromEightThreadsWhileTheCycleRunsLoseNoByte) {
  TestFlow flow;
  flow.stream = new SourceStream();
  std::atomic<bool> done{false};
  std::thread cycler([&] {
    while (!done) {
      flow.doSpeedStat();
      std::vector<std::pair<uint32_t, uint32_t>> fast;
      flow.getFastInCmdLink(5, fast);
    }
  });
  const int kThreads = 8, kReports = 20000;
  std::vector<std::thread> writers;
  for (int w = 0; w < kThreads; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < kReports; ++i) {
        // Each writer has four links of its own, 1 to 4 for the first and 29 to 32 for the last,
        // while the source and node totals are shared by all eight.
        uint32_t link = static_cast<uint32_t>(w * 4 + i % 4 + 1);
        flow.saveInFlow(kSrc, 1024, 1000 + link, link, static_cast<uint64_t>(i % 7 + 1), i % 3, false);
        flow.saveOutFlow(kSrc, 1000 + link, link, i % 5 + 1);
      }
    });
  // The writers are joined before the flag is set, so cycles keep running for as long as reports
  // come in. The totals are read once both sides have stopped.
  for (std::thread& t : writers) t.join();
  done = true;
  cycler.join();

  // Received bytes per writer are 2857 rounds of 28 plus 1, or 79997, which makes 639976 for
  // eight. Sent bytes are 4000 rounds of 15, which makes 480000.
  uint64_t expectIn = 0, expectOut = 0;
  for (int i = 0; i < kReports; ++i) {
    expectIn += static_cast<uint64_t>(i % 7 + 1);
    expectOut += static_cast<uint64_t>(i % 5 + 1);
  }
  expectIn *= kThreads;
  expectOut *= kThreads;
  uint64_t in = 0, out = 0;
  ASSERT_EQ(flow.getSrcFlowBytes(kSrc, in, out), 0);
  EXPECT_EQ(in, expectIn);
  EXPECT_EQ(out, expectOut);
  NodeStatInfo node;
  flow.getNodeFlowInfo(node);
  EXPECT_EQ(node.inBytes, expectIn);
  EXPECT_EQ(node.outBytes, expectOut);
  EXPECT_EQ(flow.stream->ref_count(), 1);
  flow.stream->release();
}

// A second version for the same link is ignored until the first is removed, and an unknown link
// reads as 0.
TEST(LinkVerManagerTest, FirstVersionKept) {
  LinkVerManager versions;
  EXPECT_EQ(versions.getLinkVer(5), 0u);
  versions.addLinkVer(5, 2010);
  versions.addLinkVer(5, 2020);
  EXPECT_EQ(versions.getLinkVer(5), 2010u);
  versions.removeLinkVer(5);
  EXPECT_EQ(versions.getLinkVer(5), 0u);
  EXPECT_NE(LinkVerManager::instance(), nullptr);
}
