#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Private_System/ThreadPool.h"
#include "Private_System/ZVSystem.h"
#include "common/TestUtil.h"

using P2P::System::ThreadPool;
using P2P::System::ThreadTask;

namespace {

class CountingTask : public ThreadTask {
 public:
  explicit CountingTask(int result = 0, int stepMs = 0) : result_(result), stepMs_(stepMs) {}
  int run() override {
    if (countFrom != nullptr && !countFrom->load()) return result_;
    ++steps;
    inStep = true;
    if (stepMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(stepMs_));
    inStep = false;
    return result_;
  }
  std::wstring getTaskName() override { return L"counting"; }
  std::atomic<int> steps{0};
  std::atomic<bool> inStep{false};
  // When set, steps count only once it holds.
  const std::atomic<bool>* countFrom = nullptr;

 private:
  int result_;
  int stepMs_;
};

using zvtest::waitFor;

class ThreadPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { P2P::System::ZVSystem::init(); }
  void TearDown() override { P2P::System::ZVSystem::fini(); }
};

}  // namespace

TEST_F(ThreadPoolTest, ZeroWorkersRefused) {
  ThreadPool pool;
  EXPECT_EQ(pool.init(0), -1);
  CountingTask t;
  EXPECT_EQ(pool.startTask(&t), -1);
}

TEST_F(ThreadPoolTest, TasksGetDistinctIds) {
  CountingTask a, b;
  EXPECT_NE(a.getTaskID(), b.getTaskID());
}

TEST_F(ThreadPoolTest, StartTwiceAnswersOneAndStepsAsOneTask) {
  ThreadPool pool;
  ASSERT_EQ(pool.init(2), 0);
  CountingTask t;
  EXPECT_EQ(pool.startTask(&t), 0);
  EXPECT_EQ(pool.startTask(&t), 1);
  EXPECT_TRUE(waitFor([&] { return t.steps >= 3; }));
  EXPECT_EQ(pool.stopTask(&t), 0);
  EXPECT_FALSE(pool.checkTaskExist(&t));
  pool.fini();
}

TEST_F(ThreadPoolTest, NegativeRunRemovesTheTask) {
  ThreadPool pool;
  ASSERT_EQ(pool.init(1), 0);
  CountingTask t(-1);
  ASSERT_EQ(pool.startTask(&t), 0);
  EXPECT_TRUE(waitFor([&] { return !pool.checkTaskExist(&t); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(t.steps.load(), 1);
  EXPECT_EQ(pool.stopTask(&t), -1);  // already gone
  pool.fini();
}

TEST_F(ThreadPoolTest, StopWaitsForTheRunningStep) {
  ThreadPool pool;
  ASSERT_EQ(pool.init(1), 0);
  CountingTask t(0, 80);
  ASSERT_EQ(pool.startTask(&t), 0);
  ASSERT_TRUE(waitFor([&] { return t.inStep.load(); }));
  EXPECT_EQ(pool.stopTask(&t), 0);
  EXPECT_FALSE(t.inStep.load());
  int after = t.steps;
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(t.steps.load(), after);
  pool.fini();
}

TEST_F(ThreadPoolTest, EachWorkerStepsItsShareOfTasksPerPass) {
  // 2 workers, 5 tasks: a pass is at most ceil(5/2) = 3 steps per worker, so
  // no task runs twice before every task ran once.
  ThreadPool pool;
  ASSERT_EQ(pool.init(2), 0);
  std::vector<std::unique_ptr<CountingTask>> tasks;
  // Counted from when all five are in: the first ones step while the others
  // are still being added, and on a loaded machine that start is many passes.
  std::atomic<bool> allIn{false};
  for (int i = 0; i < 5; ++i) {
    tasks.emplace_back(new CountingTask());
    tasks.back()->countFrom = &allIn;
    ASSERT_EQ(pool.startTask(tasks.back().get()), 0);
  }
  allIn = true;
  EXPECT_TRUE(waitFor([&] {
    for (auto& t : tasks)
      if (t->steps < 5) return false;
    return true;
  }));
  // Counted once the workers have stopped: counters read while they step
  // drift apart by however long the reading thread was kept off the CPU.
  pool.fini();
  int lo = 1 << 30, hi = 0;
  for (auto& t : tasks) {
    lo = std::min(lo, t->steps.load());
    hi = std::max(hi, t->steps.load());
  }
  // Served in order of return to the run queue: counts stay close together.
  EXPECT_LE(hi - lo, 2);
}

TEST_F(ThreadPoolTest, AfterFiniStartIsRefused) {
  ThreadPool pool;
  ASSERT_EQ(pool.init(3), 0);
  CountingTask t;
  ASSERT_EQ(pool.startTask(&t), 0);
  pool.fini();
  EXPECT_EQ(pool.startTask(&t), -1);
  EXPECT_EQ(pool.stopTask(&t), -1);
  EXPECT_FALSE(pool.checkTaskExist(&t));
}
