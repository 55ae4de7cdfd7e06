/*
 * Drives SystemTimer and its queue thread with the core's clock, which the tests move forward
 * instead of sleeping through long intervals. The fixture starts the thread; a test schedules a
 * handler, advances the clock and waits for the thread's upcall. Counters in the handlers are
 * atomic because the timer thread writes them while the test thread reads. Handlers are locals of
 * the test body, which ends before TearDown stops the thread, so a timer that could still fire has
 * to be cancelled first.
 */
#include <gtest/gtest.h>

#include <ace/Event_Handler.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "Private_System/SystemTimer.h"
#include "Private_System/ZVSystem.h"
#include "platform/Clock.h"
#include "common/TestUtil.h"

using P2P::System::SystemTimer;

namespace {

using zvtest::waitFor;

// Gives the timer thread 30 ms of real time to make a call it should not make. Used before checks
// that a count has not changed, where there is no event to wait for.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

class Counting : public ACE_Event_Handler {
 public:
  explicit Counting(int stopAfter = 0) : stopAfter_(stopAfter) {}
  int handle_timeout(const ACE_Time_Value&, const void* arg) override {
    // Stored before the counter goes up, so a test that has seen the call also sees its argument.
    lastArg = arg;
    int n = ++calls;
    // -1 tells the queue to drop the timer. A stopAfter_ of 0 means the handler never asks for
    // that.
    return (stopAfter_ != 0 && n >= stopAfter_) ? -1 : 0;
  }
  int handle_close(ACE_HANDLE, ACE_Reactor_Mask) override {
    ++closes;
    return 0;
  }
  std::atomic<int> calls{0};
  std::atomic<int> closes{0};
  std::atomic<const void*> lastArg{nullptr};

 private:
  int stopAfter_;
};

class SystemTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    timer = SystemTimer::instance();
    ASSERT_NE(timer, nullptr);
    // As the application object starts it.
    timer->gettimeofday(&SystemTimer::gettimeofday);
    // The clock function and the start time are set before activate(), as the thread begins to
    // work with the queue from then on.
    timer->setStartTime(SystemTimer::gettimeofday());
    ASSERT_NE(timer->getTQ().activate(), -1);
  }
  void TearDown() override {
    stop();
    P2P::System::ZVSystem::fini();
  }
  // deactivate() tells the thread to end and wait() returns once it has; waiting alone would block
  // on a thread still running. One test calls this itself and TearDown then calls it again, so it
  // must bear repeating.
  void stop() {
    timer->getTQ().deactivate();
    timer->getTQ().wait();
  }
  SystemTimer* timer = nullptr;
};

}  // namespace

TEST(SystemTimerClock, ReadsTheCoreClock) {
  ACE_Time_Value before = SystemTimer::gettimeofday();
  zv::platform::advanceClock(5000);
  ACE_Time_Value after = SystemTimer::gettimeofday();
  EXPECT_GE((after - before).msec(), 5000);
  // The upper bound leaves almost a second for real time passing between the readings.
  EXPECT_LT((after - before).msec(), 6000);
}

TEST_F(SystemTimerTest, IntervalTimerFiresAtOnceThenOncePerInterval) {
  Counting h;
  int arg = 0;
  // The first expiry is the present moment, so the first call needs no clock advance.
  long id = timer->schedule(&h, &arg, SystemTimer::gettimeofday(), ACE_Time_Value(1));
  ASSERT_NE(id, -1);
  ASSERT_TRUE(waitFor([&] { return h.calls == 1; }));
  EXPECT_EQ(h.lastArg.load(), &arg);
  for (int expected = 2; expected <= 4; ++expected) {
    settle();
    // Before each step the count must still be the old one: the timer may not run ahead of its
    // interval. Then 1000 ms bring exactly one more call, up to the fourth.
    EXPECT_EQ(h.calls, expected - 1);
    zv::platform::advanceClock(1000);
    ASSERT_TRUE(waitFor([&] { return h.calls == expected; })) << expected;
  }
  EXPECT_EQ(timer->cancel(id), 1);
  // cancel answers with the number of timers removed, so the second try gives 0.
  EXPECT_EQ(timer->cancel(id), 0);
}

TEST_F(SystemTimerTest, MinusOneFromTheHandlerStopsItsTimer) {
  Counting h(2);
  long id = timer->schedule(&h, nullptr, SystemTimer::gettimeofday(), ACE_Time_Value(1));
  ASSERT_NE(id, -1);
  ASSERT_TRUE(waitFor([&] { return h.calls == 1; }));
  zv::platform::advanceClock(1000);
  ASSERT_TRUE(waitFor([&] { return h.calls == 2; }));
  // Returning -1 also brings one handle_close, after the second handle_timeout.
  ASSERT_TRUE(waitFor([&] { return h.closes == 1; }));
  zv::platform::advanceClock(3000);
  settle();
  EXPECT_EQ(h.calls, 2);
  // The queue has already removed the timer, so there is nothing left to cancel.
  EXPECT_EQ(timer->cancel(id), 0);
}

TEST_F(SystemTimerTest, CancelOfAnUnknownIdAnswersZero) {
  EXPECT_EQ(timer->cancel(4711), 0);
  EXPECT_EQ(timer->cancel(-1), 0);
  // A null handler is refused with -1, the same value the other tests check for as a failed
  // schedule.
  EXPECT_EQ(timer->schedule(nullptr, nullptr, SystemTimer::gettimeofday(), ACE_Time_Value::zero), -1);
}

TEST_F(SystemTimerTest, LongOneShotFiresWhenTheClockIsAdvanced) {
  Counting h;
  // An interval of zero makes the timer fire once.
  ASSERT_NE(timer->schedule(&h, nullptr, SystemTimer::gettimeofday() + ACE_Time_Value(60), ACE_Time_Value::zero), -1);
  settle();
  EXPECT_EQ(h.calls, 0);
  // 59 seconds plus the short settling pauses stay below the 60 second mark; the next 1000 ms
  // reach it.
  zv::platform::advanceClock(59000);
  settle();
  EXPECT_EQ(h.calls, 0);
  zv::platform::advanceClock(1000);
  ASSERT_TRUE(waitFor([&] { return h.calls == 1; }));
}

TEST_F(SystemTimerTest, ShortWaitsStayShortAfterTheClockWasAdvanced) {
  // The heap's clock now runs 30 s ahead of the system clock; a 200 ms timer
  // must still fire after about 200 ms of real time, not 30 s later.
  zv::platform::advanceClock(30000);
  Counting h;
  ASSERT_NE(timer->schedule(&h, nullptr, SystemTimer::gettimeofday() + ACE_Time_Value(0, 200000), ACE_Time_Value::zero),
            -1);
  // The 5 second limit separates the two outcomes: a wait of about 200 ms passes, one lengthened
  // by the 30 second lead does not.
  EXPECT_TRUE(waitFor([&] { return h.calls == 1; }, 5000));
}

TEST_F(SystemTimerTest, HandlerMayRescheduleFromItsUpcall) {
  struct Chain : public ACE_Event_Handler {
    int handle_timeout(const ACE_Time_Value&, const void*) override {
      // Called on the timer thread from inside the upcall, so the queue must accept new timers at
      // that point. Calls 1 and 2 schedule a successor and call 3 does not, which ends the chain.
      if (++calls < 3) timer->schedule(this, nullptr, SystemTimer::gettimeofday(), ACE_Time_Value::zero);
      return 0;
    }
    SystemTimer* timer = nullptr;
    std::atomic<int> calls{0};
  } chain;
  chain.timer = timer;
  ASSERT_NE(timer->schedule(&chain, nullptr, SystemTimer::gettimeofday(), ACE_Time_Value::zero), -1);
  ASSERT_TRUE(waitFor([&] { return chain.calls == 3; }));
}

TEST_F(SystemTimerTest, NoUpcallAfterTheStop) {
  Counting h;
  long id = timer->schedule(&h, nullptr, SystemTimer::gettimeofday(), ACE_Time_Value(1));
  ASSERT_TRUE(waitFor([&] { return h.calls == 1; }));
  stop();
  // Five intervals become due, but with the thread gone nobody delivers them.
  zv::platform::advanceClock(5000);
  settle();
  EXPECT_EQ(h.calls, 1);
  // Still scheduled: cancel it so its handler can go.
  EXPECT_EQ(timer->cancel(id), 1);
}

// The thread waits for the earliest timer; a later one does not wake it, an
// earlier one does, and a cancel leaves it waiting. Whatever the order, every
// timer still fires on time and a cancelled one never does.
TEST_F(SystemTimerTest, TimersScheduledAroundTheAwaitedOneFireOnTimeAndCancelledOnesNever) {
  Counting far, near, cancelled, later;
  const ACE_Time_Value now = SystemTimer::gettimeofday();
  const long farID = timer->schedule(&far, nullptr, now + ACE_Time_Value(30), ACE_Time_Value::zero);
  ASSERT_NE(farID, -1);
  settle();  // the thread now waits for the 30 s timer
  // Due after 100 ms, this becomes the earliest timer, so the thread has to shorten its wait from
  // 30 seconds. The one at 150 ms then takes over when this is cancelled, and the one at 250 ms
  // comes behind it.
  const long id = timer->schedule(&cancelled, nullptr, now + ACE_Time_Value(0, 100000), ACE_Time_Value::zero);
  ASSERT_NE(id, -1);
  ASSERT_NE(timer->schedule(&near, nullptr, now + ACE_Time_Value(0, 150000), ACE_Time_Value::zero), -1);
  ASSERT_NE(timer->schedule(&later, nullptr, now + ACE_Time_Value(0, 250000), ACE_Time_Value::zero), -1);
  // An answer of 1 shows that the timer was still pending, so a count of 0 below is due to the
  // cancel.
  EXPECT_EQ(timer->cancel(id), 1);
  EXPECT_TRUE(waitFor([&] { return near.calls == 1 && later.calls == 1; }, 2000));
  const auto waited = std::chrono::milliseconds((SystemTimer::gettimeofday() - now).msec());
  EXPECT_LT(waited, std::chrono::milliseconds(2000));
  EXPECT_EQ(cancelled.calls, 0);
  EXPECT_EQ(far.calls, 0);
  EXPECT_EQ(timer->cancel(farID), 1);
}

// A reference-counted handler cancelled while no round runs is let go at
// once, not after the next expiry (which may be minutes away).
TEST_F(SystemTimerTest, ACancelledHandlerIsLetGoAtOnceOutsideAnExpiryRound) {
  struct Counted : public Counting {
    Counted() { reference_counting_policy().value(Reference_Counting_Policy::ENABLED); }
    // Only counts and always reports a remaining reference. The base class would delete the
    // handler at zero, which must not happen to an object on the stack.
    Reference_Count remove_reference() override {
      ++drops;
      return 1;
    }
    std::atomic<int> drops{0};
  };
  Counted handler;
  const long id =
      timer->schedule(&handler, nullptr, SystemTimer::gettimeofday() + ACE_Time_Value(60), ACE_Time_Value::zero);
  ASSERT_NE(id, -1);
  settle();
  ASSERT_EQ(timer->cancel(id), 1);
  // Read after the cancel, which may drop references of its own; only the effect of releaseLater
  // is measured.
  const int before = handler.drops;
  timer->getTQ().releaseLater(&handler);
  EXPECT_EQ(handler.drops, before + 1);
}
