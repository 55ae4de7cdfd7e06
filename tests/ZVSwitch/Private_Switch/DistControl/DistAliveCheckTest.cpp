// The alive checks of CDS routes, with a sender that records instead of
// sending and the clock seam held, so the 20, 30 and 60 s rules run at once.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/Proto_Addr.h"
#include "Private_Switch/Cmd/CmdCheckDRAlive.h"
#include "Private_Switch/DistControl/DistAliveCheck.h"
#include "Private_System/ZVSystem.h"
#include "common/HeldClock.h"
#include "platform/Clock.h"

namespace sw = P2P::Switch;
using P2P::Network::Proto_Addr;
using Result = sw::DistAliveCheck::Result;

namespace {

const char kU[] = "0123456789abcdef0123456789abcdef01234567";

Proto_Addr cds(const char* text) {
  Proto_Addr a;
  a.setAddr(text);
  return a;
}

struct Sent {
  std::string uuid;
  unsigned op;
  uint64_t atMs;
};

std::mutex g_lock;
std::vector<Sent> g_sent;
// Filled in step with g_sent under one lock, so g_to[i] is the destination of the send recorded in
// g_sent[i].
std::vector<std::string> g_to;
int g_result = 1;

// The sender is handed a reference of cmd and has to give it back, so the fields are copied out
// before release(). The time comes from the held clock, which makes the gap between two records
// the exact sum of what the test advanced.
int recordingSender(std::vector<Proto_Addr>&, sw::CmdCheckDRAlive* cmd, const Proto_Addr& to) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_sent.push_back(Sent{cmd->getSourceUUID(), cmd->getOP(), zv::platform::monotonicMs()});
  g_to.push_back(to.getAddrStr());
  cmd->release();
  return g_result;
}

// The sender hook is static and would outlive a test, so TearDown puts nullptr back. held_ is a
// member: the clock is held before SetUp runs and until TearDown is over.
class AliveCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    g_sent.clear();
    g_to.clear();
    g_result = 1;
    sw::DistAliveCheck::setSenderForTesting(&recordingSender);
  }
  void TearDown() override {
    sw::DistAliveCheck::setSenderForTesting(nullptr);
    P2P::System::ZVSystem::fini();
  }
  size_t sentCount() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_sent.size();
  }
  // Check passes every second for seconds, the clock moving 1001 ms each.
  void passes(sw::DistAliveCheck& check, int seconds) {
    // One millisecond more than a second gets each round past the one-second limit on passes. The
    // extra adds up: 19 rounds are 19019 ms, 30 rounds are 30030 ms.
    for (int i = 0; i < seconds; ++i) {
      zv::platform::advanceClock(1001);
      check.checkAlive(kU);
    }
  }

  zvtest::HeldClock held_;
};

}  // namespace

TEST_F(AliveCheck, KeyNamesSourceIpAndBothPorts) {
  // Two different ports make the order in the key visible: the port written last in the address
  // comes first.
  const Proto_Addr a = cds("127.0.170.5:17005:17105");
  EXPECT_EQ(sw::DistAliveCheck::cdsKey(kU, a),
            std::string(kU) + "_" + std::to_string(a.getIntIP()) + "_17105_17005");
}

TEST_F(AliveCheck, TwoPassesWithinASecondSendOnePass) {
  sw::DistAliveCheck check;
  check.addSrcCDS(kU, cds("127.0.170.5:17005:17005"), false);
  check.checkAlive(kU);
  ASSERT_EQ(sentCount(), 1u);
  EXPECT_EQ(g_sent[0].uuid, kU);
  EXPECT_EQ(g_sent[0].op, 0u);
  // A CDS that joins the route is asked by the next pass, not by a call
  // within the same second.
  check.addSrcCDS(kU, cds("127.0.170.6:17006:17006"), false);
  zv::platform::advanceClock(900);
  check.checkAlive(kU);
  EXPECT_EQ(sentCount(), 1u);
  // 900 and 200 make 1100 ms since the first pass, so this one runs. It asks the newcomer alone,
  // because the first CDS was asked too recently.
  zv::platform::advanceClock(200);
  check.checkAlive(kU);
  ASSERT_EQ(sentCount(), 2u);
  EXPECT_EQ(g_to[1], "127.0.170.6:17006:17006");
}

TEST_F(AliveCheck, ACDSThatNeverAnswersIsAskedEvery30sAndWaitsAfter20s) {
  sw::DistAliveCheck check;
  const Proto_Addr a = cds("127.0.170.5:17005:17005");
  check.addSrcCDS(kU, a, false);
  EXPECT_EQ(check.getCDSState(kU, a, 0), 0);
  check.checkAlive(kU);
  passes(check, 19);
  EXPECT_EQ(check.getCDSState(kU, a, 0), 0) << "19 s after the request";
  passes(check, 2);
  EXPECT_EQ(check.getCDSState(kU, a, 0), 1) << "21 s after the request";
  // Now 86 rounds, or 86086 ms, have gone by since the first request. Repeats fall on round 30
  // (30030 ms) and round 60 (60060 ms); the next would need 90090 ms, hence three sends in all.
  passes(check, 65);
  ASSERT_EQ(sentCount(), 3u);
  for (size_t i = 1; i < g_sent.size(); ++i) {
    const uint64_t gap = g_sent[i].atMs - g_sent[i - 1].atMs;
    EXPECT_GT(gap, 30000u);
    EXPECT_LE(gap, 31100u);
  }
}

// Answers that agree stretch the interval from 30 to 60 s. Agreeing means the same kind of answer,
// not the same numbers: 3,3 and 5,1 both show capability on each side, while 3 turning to 0, or
// the fourth value turning to 1, keeps the short interval. Two failures count as agreeing too.
TEST_F(AliveCheck, TheRecheckIntervalFollowsTheLastTwoAnswers) {
  struct Case {
    const char* name;
    std::vector<Result> answers;
    uint64_t minGap, maxGap;
  } cases[] = {
      {"one answer", {Result{{0, 3, 3, 0, 0}}}, 30000, 31100},
      {"two agreeing answers", {Result{{0, 3, 3, 0, 0}}, Result{{0, 5, 1, 0, 0}}}, 60000, 61100},
      {"capability gone", {Result{{0, 3, 3, 0, 0}}, Result{{0, 0, 3, 0, 0}}}, 30000, 31100},
      {"now downloading", {Result{{0, 3, 3, 0, 0}}, Result{{0, 3, 3, 1, 0}}}, 30000, 31100},
      {"two failures", {sw::DistAliveCheck::UNKNOWN, sw::DistAliveCheck::UNKNOWN}, 60000, 61100},
  };
  for (const Case& c : cases) {
    sw::DistAliveCheck check;
    g_sent.clear();
    const Proto_Addr a = cds("127.0.170.5:17005:17005");
    check.addSrcCDS(kU, a, false);
    zv::platform::advanceClock(1001);
    check.checkAlive(kU);
    for (const Result& r : c.answers) check.saveCheckResult(kU, a, r);
    // 62 rounds are 62062 ms, enough for the long interval, whose repeat comes at round 60. In the
    // short cases a third send may follow, so only the first gap is measured.
    passes(check, 62);
    ASSERT_GE(g_sent.size(), 2u) << c.name;
    const uint64_t gap = g_sent[1].atMs - g_sent[0].atMs;
    EXPECT_GT(gap, c.minGap) << c.name;
    EXPECT_LE(gap, c.maxGap) << c.name;
  }
}

// In these rows operation 0 looks at r[2] and r[3], operation 1 at r[1] and r[4], and operation 2
// at all four. A set flag gives 4 and wins over the numbers, otherwise capability gives 3 and its
// absence 2; operation 2 needs both numbers for a 3. A nonzero r[0] gives 1 whatever follows.
TEST_F(AliveCheck, StateOfAnAnswerPerOperation) {
  struct Case {
    Result r;
    int op0, op1, op2;
  } cases[] = {
      {{{0, 0, 0, 1, 0}}, 4, 2, 4},  // the relay downloads the source, no capability at all
      {{{0, 9, 9, 1, 0}}, 4, 3, 4},
      {{{0, 0, 0, 0, 1}}, 2, 4, 4},  // the seed holds it whole
      {{{0, 5, 0, 0, 0}}, 2, 3, 2},
      {{{0, 0, 5, 0, 0}}, 3, 2, 2},
      {{{0, 5, 5, 0, 0}}, 3, 3, 3},
      {{{1, 255, 255, 0, 0}}, 1, 1, 1},
  };
  for (const Case& c : cases) {
    sw::DistAliveCheck check;
    const Proto_Addr a = cds("127.0.170.5:17005:17005");
    // The CDS was never added to a route: a result is kept, and its state can be asked, without
    // one.
    check.saveCheckResult(kU, a, c.r);
    const std::string name = std::to_string(c.r[0]) + "," + std::to_string(c.r[1]) + "," +
                             std::to_string(c.r[2]) + "," + std::to_string(c.r[3]) + "," + std::to_string(c.r[4]);
    EXPECT_EQ(check.getCDSState(kU, a, 0), c.op0) << name;
    EXPECT_EQ(check.getCDSState(kU, a, 1), c.op1) << name;
    EXPECT_EQ(check.getCDSState(kU, a, 2), c.op2) << name;
  }
}

TEST_F(AliveCheck, ARemovedCDSWithoutCapabilityIsParkedUntilAnAnswerShowsIt) {
  sw::DistAliveCheck check;
  const Proto_Addr a = cds("127.0.170.5:17005:17005"), b = cds("127.0.170.6:17006:17006");
  check.addSrcCDS(kU, a, true);
  check.addSrcCDS(kU, b, false);
  EXPECT_EQ(check.getCDSState(kU, a, 1), 1) << "fresh: waiting";
  check.saveCheckResult(kU, a, Result{{0, 0, 4, 0, 0}});
  ASSERT_EQ(check.getCDSState(kU, a, 1), 2);
  // Operation 1 needs r[1], which is 0 here, so the removal is only noted. The answer 0,0,6
  // changes nothing; 0,2,6 has r[1] at 2 and completes the removal.
  check.removeSrcCDS(kU, a, 1);
  EXPECT_EQ(check.getRoute(kU).size(), 2u) << "parked, still on the route";
  check.saveCheckResult(kU, a, Result{{0, 0, 6, 0, 0}});
  EXPECT_EQ(check.getRoute(kU).size(), 2u) << "still nothing to seed with";
  check.saveCheckResult(kU, a, Result{{0, 2, 6, 0, 0}});
  ASSERT_EQ(check.getRoute(kU).size(), 1u);
  EXPECT_EQ(check.getRoute(kU)[0], b);

  // One able already leaves at once; the last one takes the route with it.
  check.saveCheckResult(kU, b, Result{{0, 2, 2, 0, 0}});
  check.removeSrcCDS(kU, b, 0);
  EXPECT_TRUE(check.getRoute(kU).empty());
}

TEST_F(AliveCheck, RemoveSrcForgetsTheResultsButKeepsTheRoute) {
  sw::DistAliveCheck check;
  const Proto_Addr a = cds("127.0.170.5:17005:17005");
  check.addSrcCDS(kU, a, false);
  check.checkAlive(kU);
  check.saveCheckResult(kU, a, Result{{0, 2, 2, 0, 0}});
  check.removeSrc(kU);
  EXPECT_EQ(check.getCDSState(kU, a, 0), 0);
  ASSERT_EQ(check.getRoute(kU).size(), 1u);
  // Without a send time it is asked at the next pass.
  zv::platform::advanceClock(1001);
  // Only 1001 ms have passed since the first request, far below 30 s, so this second send shows
  // that the send time went with the results.
  check.checkAlive(kU);
  EXPECT_EQ(sentCount(), 2u);
}

// A send that stalls (a transport still connecting) holds no lock that the
// state queries and the answer handlers need.
TEST_F(AliveCheck, AStalledSendBlocksNoStateQuery) {
  // Static, because the sender is a plain function pointer and a lambda turned into one cannot
  // capture. They are reset below so that a repeated run in one process starts afresh.
  static std::mutex m;
  static std::condition_variable cv;
  static bool entered = false, go = false;
  entered = go = false;
  sw::DistAliveCheck::setSenderForTesting([](std::vector<Proto_Addr>&, sw::CmdCheckDRAlive* cmd, const Proto_Addr&) {
    cmd->release();
    std::unique_lock<std::mutex> lock(m);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [] { return go; });
    return 1;
  });
  sw::DistAliveCheck check;
  const Proto_Addr a = cds("127.0.170.5:17005:17005");
  check.addSrcCDS(kU, a, true);
  std::thread pass([&] { check.checkAlive(kU); });
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [] { return entered; }));
  }
  // The query runs on its own thread, so a lock held across the send shows up as a timeout here
  // instead of hanging the test.
  std::future<int> state = std::async(std::launch::async, [&] { return check.getCDSState(kU, a, 0); });
  const bool stateDone = state.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  std::future<void> answer =
      std::async(std::launch::async, [&] { check.saveCheckResult(kU, a, Result{{0, 1, 1, 0, 0}}); });
  const bool answerDone = answer.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  {
    // The sender is let go before the results are judged. The futures of std::async wait for their
    // task when destroyed, so a blocked task must be able to finish first.
    std::lock_guard<std::mutex> lock(m);
    go = true;
  }
  cv.notify_all();
  pass.join();
  EXPECT_TRUE(stateDone);
  EXPECT_TRUE(answerDone);
  if (stateDone) {
    EXPECT_EQ(state.get(), 1);
  }
  EXPECT_EQ(check.getCDSState(kU, a, 0), 3);
}
