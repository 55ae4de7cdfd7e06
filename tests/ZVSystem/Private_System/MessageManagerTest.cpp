#include <gtest/gtest.h>

#include <ace/Log_Msg.h>
#include <ace/Log_Msg_Callback.h>
#include <ace/Log_Record.h>
#include <ace/Thread_Manager.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Private_System/MessageManager.h"
#include "Private_System/MessageManagerImpl.h"
#include "Private_System/ZVSystem.h"
#include "platform/Clock.h"
#include "common/TestUtil.h"

using P2P::System::Message;
using P2P::System::MessageHandler;
using P2P::System::MessageManager;
using P2P::System::MessageManagerImpl;

namespace {

using zvtest::waitFor;

// Records what arrives, in arrival order.
class Recorder : public MessageHandler {
 public:
  void onMessage(Message* msg) override {
    std::lock_guard<std::mutex> g(lock);
    types.push_back(msg->type);
    params.push_back(reinterpret_cast<uintptr_t>(msg->parameter));
    ++count;
  }
  std::vector<unsigned int> snapshotTypes() {
    std::lock_guard<std::mutex> g(lock);
    return types;
  }
  std::vector<uintptr_t> snapshotParams() {
    std::lock_guard<std::mutex> g(lock);
    return params;
  }
  std::mutex lock;
  std::vector<unsigned int> types;
  std::vector<uintptr_t> params;
  std::atomic<int> count{0};
};

// Collects the log lines written on the calling thread.
class LogCapture : public ACE_Log_Msg_Callback {
 public:
  LogCapture() {
    ACE_LOG_MSG->msg_callback(this);
    ACE_LOG_MSG->set_flags(ACE_Log_Msg::MSG_CALLBACK);
  }
  ~LogCapture() override {
    ACE_LOG_MSG->clr_flags(ACE_Log_Msg::MSG_CALLBACK);
    ACE_LOG_MSG->msg_callback(nullptr);
  }
  void log(ACE_Log_Record& record) override { text += record.msg_data(); }
  std::string text;
};

void* param(uintptr_t v) { return reinterpret_cast<void*>(v); }

class MessageManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    mm = MessageManager::instance();
    ASSERT_NE(mm, nullptr);
  }
  void TearDown() override {
    mm->fini();
    P2P::System::ZVSystem::fini();
  }
  MessageManager* mm = nullptr;
};

}  // namespace

TEST_F(MessageManagerTest, HandlesAreHandedOutOnceAndKeptAcrossReRegistration) {
  Recorder a, b;
  EXPECT_EQ(mm->registerHandler(nullptr), -1);
  EXPECT_EQ(mm->registerHandler(&a), 0);
  EXPECT_EQ(mm->registerHandler(&b), 0);
  EXPECT_EQ(a.getMsgHandle(), 1u);
  EXPECT_EQ(b.getMsgHandle(), 2u);
  EXPECT_EQ(mm->registerHandler(&a), 0);  // already bound
  EXPECT_EQ(mm->findHandler(a.getMsgHandle()), &a);
  EXPECT_EQ(mm->deRegisterHandler(a.getMsgHandle()), 0);
  EXPECT_EQ(mm->deRegisterHandler(a.getMsgHandle()), -1);
  EXPECT_EQ(mm->findHandler(a.getMsgHandle()), nullptr);
  EXPECT_EQ(mm->registerHandler(&a), 0);
  EXPECT_EQ(a.getMsgHandle(), 1u);
  EXPECT_EQ(mm->deRegisterHandler(12345), -1);
  mm->deRegisterHandler(a.getMsgHandle());
  mm->deRegisterHandler(b.getMsgHandle());
}

TEST_F(MessageManagerTest, OneLoopThreadDeliversInPostingOrder) {
  Recorder r;
  ASSERT_EQ(mm->registerHandler(&r), 0);
  ASSERT_EQ(mm->ini(1), 1);
  const int n = 2000;
  for (int i = 0; i < n; ++i) ASSERT_EQ(mm->postMessage(r.getMsgHandle(), 100 + (i % 7), param(i)), 1);
  ASSERT_TRUE(waitFor([&] { return r.count == n; }));
  std::vector<uintptr_t> params = r.snapshotParams();
  for (int i = 0; i < n; ++i) ASSERT_EQ(params[i], static_cast<uintptr_t>(i));
  mm->deRegisterHandler(r.getMsgHandle());
}

TEST_F(MessageManagerTest, ManyLoopThreadsDeliverEveryMessageOnce) {
  Recorder r;
  ASSERT_EQ(mm->registerHandler(&r), 0);
  ASSERT_EQ(mm->ini(15), 1);
  const int perPoster = 2000;
  std::vector<std::thread> posters;
  for (int p = 0; p < 4; ++p)
    posters.emplace_back([&, p] {
      for (int i = 0; i < perPoster; ++i) mm->postMessage(r.getMsgHandle(), 7, param(p * perPoster + i));
    });
  for (auto& t : posters) t.join();
  ASSERT_TRUE(waitFor([&] { return r.count == 4 * perPoster; }));
  std::vector<uintptr_t> params = r.snapshotParams();
  std::vector<int> seen(4 * perPoster, 0);
  for (uintptr_t v : params) ++seen[v];
  for (int s : seen) ASSERT_EQ(s, 1);
  mm->deRegisterHandler(r.getMsgHandle());
}

// Messages leave the queue in posting order also with 15 loop threads: while
// 14 of them are held inside another handler, the one left delivers a batch
// to one handler in the order it was posted.
TEST_F(MessageManagerTest, FifteenLoopThreadsTakeMessagesInPostingOrder) {
  struct Holding : public MessageHandler {
    void onMessage(Message*) override {
      std::unique_lock<std::mutex> l(lock);
      ++inside;
      cv.wait(l, [&] { return released; });
    }
    std::mutex lock;
    std::condition_variable cv;
    bool released = false;
    int inside = 0;
    int insideNow() {
      std::lock_guard<std::mutex> g(lock);
      return inside;
    }
  } hold;
  Recorder r;
  ASSERT_EQ(mm->registerHandler(&hold), 0);
  ASSERT_EQ(mm->registerHandler(&r), 0);
  ASSERT_EQ(mm->ini(15), 1);
  for (int i = 0; i < 14; ++i) ASSERT_EQ(mm->postMessage(hold.getMsgHandle(), 5, nullptr), 1);
  ASSERT_TRUE(waitFor([&] { return hold.insideNow() == 14; }));
  const int n = 3000;
  for (int i = 0; i < n; ++i) ASSERT_EQ(mm->postMessage(r.getMsgHandle(), 8, param(i)), 1);
  ASSERT_TRUE(waitFor([&] { return r.count == n; }));
  std::vector<uintptr_t> params = r.snapshotParams();
  for (int i = 0; i < n; ++i) ASSERT_EQ(params[i], static_cast<uintptr_t>(i)) << "at " << i;
  {
    std::lock_guard<std::mutex> g(hold.lock);
    hold.released = true;
  }
  hold.cv.notify_all();
  mm->deRegisterHandler(hold.getMsgHandle());
  mm->deRegisterHandler(r.getMsgHandle());
}

// Deregistration while 15 loop threads deliver to the handler: once it has
// returned no thread is inside the handler and none enters it later.
TEST_F(MessageManagerTest, DeRegistrationUnderFifteenBusyThreadsLeavesNobodyInside) {
  struct Busy : public MessageHandler {
    void onMessage(Message*) override {
      if (gone.load()) lateEntries.fetch_add(1);
      inside.fetch_add(1);
      for (volatile int spin = 0; spin < 200; ++spin) {
      }
      inside.fetch_sub(1);
      delivered.fetch_add(1);
    }
    std::atomic<int> inside{0};
    std::atomic<int> delivered{0};
    std::atomic<bool> gone{false};
    std::atomic<int> lateEntries{0};
  };
  ASSERT_EQ(mm->ini(15), 1);
  for (int round = 0; round < 100; ++round) {
    Busy h;
    ASSERT_EQ(mm->registerHandler(&h), 0);
    for (int i = 0; i < 300; ++i) mm->postMessage(h.getMsgHandle(), 3, nullptr);
    ASSERT_TRUE(waitFor([&] { return h.delivered.load() >= round % 50; }));
    ASSERT_EQ(mm->deRegisterHandler(h.getMsgHandle()), 0);
    h.gone = true;
    EXPECT_EQ(h.inside.load(), 0) << "round " << round;
    // What is still queued for it is dropped when its turn comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(h.lateEntries.load(), 0) << "round " << round;
    ASSERT_EQ(mm->deRegisterHandler(h.getMsgHandle()), -1);
  }
}

TEST_F(MessageManagerTest, MessagesForUnknownHandlesAndTypeZeroAreDropped) {
  Recorder r;
  ASSERT_EQ(mm->registerHandler(&r), 0);
  ASSERT_EQ(mm->ini(2), 1);
  EXPECT_EQ(mm->postMessage(999, 5, nullptr), 1);
  EXPECT_EQ(mm->postMessage(r.getMsgHandle(), 0, nullptr), 1);  // reserved type: freed, never delivered
  EXPECT_EQ(mm->postMessage(r.getMsgHandle(), 5, nullptr), 1);
  ASSERT_TRUE(waitFor([&] { return r.count == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(r.snapshotTypes(), std::vector<unsigned int>({5}));
  mm->deRegisterHandler(r.getMsgHandle());
}

TEST_F(MessageManagerTest, DelayedPostsFollowTheCoreClock) {
  Recorder r;
  ASSERT_EQ(mm->registerHandler(&r), 0);
  ASSERT_EQ(mm->ini(3), 1);
  // Delay 0 without the unique flag is an ordinary post; with it, it arrives on a later turn.
  EXPECT_EQ(mm->postDelay(r.getMsgHandle(), 0, 1, nullptr, false), 1);
  EXPECT_EQ(mm->postDelay(r.getMsgHandle(), 0, 2, nullptr, true), 1);
  ASSERT_TRUE(waitFor([&] { return r.count == 2; }));

  EXPECT_EQ(mm->postDelay(r.getMsgHandle(), 60000, 3, nullptr, false), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(r.count, 2);
  zv::platform::advanceClock(59000);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(r.count, 2);
  zv::platform::advanceClock(1000);
  ASSERT_TRUE(waitFor([&] { return r.count == 3; }));
  EXPECT_EQ(r.snapshotTypes().back(), 3u);
  mm->deRegisterHandler(r.getMsgHandle());
}

TEST_F(MessageManagerTest, UniquePostsReplaceEachOtherAndPlainOnesDoNot) {
  Recorder r;
  ASSERT_EQ(mm->registerHandler(&r), 0);
  ASSERT_EQ(mm->ini(2), 1);
  unsigned int h = r.getMsgHandle();
  auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
  // Plain delayed posts of one handle and type each deliver.
  for (uintptr_t i = 10; i < 13; ++i) ASSERT_EQ(mm->postDelay(h, 10000, 41, param(i), false), 1);
  // Three unique posts within the delay: one delivery, at the last post's time, with its parameter.
  ASSERT_EQ(mm->postDelay(h, 10000, 40, param(1), true), 1);  // due at +10 s
  settle();
  zv::platform::advanceClock(3000);
  ASSERT_EQ(mm->postDelay(h, 10000, 40, param(2), true), 1);  // due at +13 s
  settle();
  zv::platform::advanceClock(3000);
  ASSERT_EQ(mm->postDelay(h, 10000, 40, param(3), true), 1);  // due at +16 s
  settle();
  zv::platform::advanceClock(5000);  // +11 s: the plain ones and the first unique one are due
  ASSERT_TRUE(waitFor([&] { return r.count == 3; }));
  zv::platform::advanceClock(4000);  // +15 s: the second unique one would be due
  settle();
  EXPECT_EQ(r.count, 3);
  zv::platform::advanceClock(2000);  // +17 s
  ASSERT_TRUE(waitFor([&] { return r.count == 4; }));
  settle();
  EXPECT_EQ(r.count, 4);
  EXPECT_EQ(r.snapshotTypes(), std::vector<unsigned int>({41, 41, 41, 40}));
  EXPECT_EQ(r.snapshotParams().back(), 3u);
  mm->deRegisterHandler(h);
}

TEST_F(MessageManagerTest, DeRegistrationWaitsForTheRunningHandler) {
  struct Blocking : public MessageHandler {
    void onMessage(Message*) override {
      inside = true;
      std::unique_lock<std::mutex> l(lock);
      cv.wait(l, [&] { return released; });
      finished = true;
    }
    std::mutex lock;
    std::condition_variable cv;
    bool released = false;
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
  } h;
  ASSERT_EQ(mm->registerHandler(&h), 0);
  ASSERT_EQ(mm->ini(2), 1);
  ASSERT_EQ(mm->postMessage(h.getMsgHandle(), 9, nullptr), 1);
  ASSERT_TRUE(waitFor([&] { return h.inside.load(); }));

  std::atomic<bool> returned{false};
  std::atomic<bool> finishedBeforeReturn{false};
  std::thread deregister([&] {
    EXPECT_EQ(mm->deRegisterHandler(h.getMsgHandle()), 0);
    finishedBeforeReturn = h.finished.load();
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned);
  {
    std::lock_guard<std::mutex> g(h.lock);
    h.released = true;
  }
  h.cv.notify_all();
  deregister.join();
  EXPECT_TRUE(finishedBeforeReturn);
}

// A handler that lets go of itself inside its own onMessage: what it keeps
// runs after the call, once the loop thread has left it, so it may leave the
// manager there; elsewhere nothing is kept.
TEST_F(MessageManagerTest, WorkKeptInsideOwnMessageRunsAfterTheThreadLeft) {
  struct SelfEnding : public MessageHandler {
    static void after(MessageHandler* h) {
      SelfEnding* self = static_cast<SelfEnding*>(h);
      self->afterSawReturn = self->returned.load();
      self->leftWithZero = MessageManager::instance()->deRegisterHandler(self->getMsgHandle()) == 0;
      self->afterRan = true;
    }
    void onMessage(Message*) override {
      keptHere = MessageManager::instance()->afterOwnMessage(this, &SelfEnding::after);
      keptTwice = MessageManager::instance()->afterOwnMessage(this, &SelfEnding::after);
      returned = true;
    }
    std::atomic<bool> keptHere{false};
    std::atomic<bool> keptTwice{false};
    std::atomic<bool> returned{false};
    std::atomic<bool> afterSawReturn{false};
    std::atomic<bool> leftWithZero{false};
    std::atomic<bool> afterRan{false};
  } h;
  ASSERT_EQ(mm->registerHandler(&h), 0);
  EXPECT_FALSE(mm->afterOwnMessage(&h, &SelfEnding::after));
  ASSERT_EQ(mm->ini(2), 1);
  ASSERT_EQ(mm->postMessage(h.getMsgHandle(), 9, nullptr), 1);
  ASSERT_TRUE(waitFor([&] { return h.afterRan.load(); }));
  EXPECT_TRUE(h.keptHere);
  EXPECT_FALSE(h.keptTwice);
  EXPECT_TRUE(h.afterSawReturn);
  EXPECT_TRUE(h.leftWithZero);
  EXPECT_EQ(mm->findHandler(h.getMsgHandle()), nullptr);
}

// A handler that stops from inside its own onMessage: the call waits for the other threads inside
// the handler, never for its own, which is still running.
TEST_F(MessageManagerTest, DeRegistrationFromOwnMessageReturns) {
  struct SelfLeaving : public MessageHandler {
    void onMessage(Message*) override {
      rc = MessageManager::instance()->deRegisterHandler(getMsgHandle());
      returned = true;
    }
    std::atomic<int> rc{99};
    std::atomic<bool> returned{false};
  } h;
  ASSERT_EQ(mm->registerHandler(&h), 0);
  ASSERT_EQ(mm->ini(2), 1);
  ASSERT_EQ(mm->postMessage(h.getMsgHandle(), 9, nullptr), 1);
  ASSERT_TRUE(waitFor([&] { return h.returned.load(); }, 1000));
  EXPECT_EQ(h.rc, 0);
  EXPECT_EQ(mm->findHandler(h.getMsgHandle()), nullptr);
}

// fini from a loop thread must not wait for that thread, but must still wait for the others: one of
// them is still inside a slow onMessage when fini starts.
TEST_F(MessageManagerTest, FiniFromOwnLoopThreadWaitsForTheOthersOnly) {
  struct Slow : public MessageHandler {
    void onMessage(Message*) override {
      inside = true;
      waitFor([&] { return stopping.load(); });
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      done = true;
    }
    std::atomic<bool> inside{false};
    std::atomic<bool> stopping{false};
    std::atomic<bool> done{false};
  } slow;
  struct Stopper : public MessageHandler {
    void onMessage(Message*) override {
      slow->stopping = true;
      rc = MessageManager::instance()->fini();
      slowDoneAtReturn = slow->done.load();
      returned = true;
    }
    Slow* slow = nullptr;
    std::atomic<int> rc{99};
    std::atomic<bool> slowDoneAtReturn{false};
    std::atomic<bool> returned{false};
  } stopper;
  stopper.slow = &slow;
  ASSERT_EQ(mm->registerHandler(&slow), 0);
  ASSERT_EQ(mm->registerHandler(&stopper), 0);
  ASSERT_EQ(mm->ini(4), 1);
  ASSERT_EQ(mm->postMessage(slow.getMsgHandle(), 9, nullptr), 1);
  ASSERT_TRUE(waitFor([&] { return slow.inside.load(); }));
  ASSERT_EQ(mm->postMessage(stopper.getMsgHandle(), 9, nullptr), 1);
  ASSERT_TRUE(waitFor([&] { return stopper.returned.load(); }, 2000));
  EXPECT_EQ(stopper.rc, 1);
  EXPECT_TRUE(stopper.slowDoneAtReturn);
  // The caller's own thread ends after its onMessage.
  EXPECT_TRUE(waitFor([&] { return ACE_Thread_Manager::instance()->count_threads() == 0; }));
  EXPECT_EQ(mm->postMessage(stopper.getMsgHandle(), 4, nullptr), -1);
  EXPECT_EQ(mm->fini(), 1);
  mm->deRegisterHandler(slow.getMsgHandle());
  mm->deRegisterHandler(stopper.getMsgHandle());
}

TEST_F(MessageManagerTest, FullQueueRefusesAtOnce) {
  // No loop threads: everything stays queued.
  Recorder r;
  ASSERT_EQ(mm->registerHandler(&r), 0);
  const size_t capacity = 87382;
  for (size_t i = 0; i < capacity; ++i) ASSERT_EQ(mm->postMessage(r.getMsgHandle(), 1, nullptr), 1) << i;
  LogCapture log;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(mm->postMessage(r.getMsgHandle(), 77, nullptr), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));  // never blocks the poster
  EXPECT_NE(log.text.find("[MessageManagerImpl::postMessage]When Posing Message,msg type 77 , handle 1 , queue busy"),
            std::string::npos)
      << log.text;
  mm->deRegisterHandler(r.getMsgHandle());
  // The records still queued are freed with the manager (the leak checker watches).
}

TEST_F(MessageManagerTest, FiniEndsEveryLoopThreadAndLaterPostsFail) {
  Recorder r;
  ASSERT_EQ(mm->registerHandler(&r), 0);
  ASSERT_EQ(mm->ini(15), 1);
  ASSERT_TRUE(waitFor([&] { return ACE_Thread_Manager::instance()->count_threads() == 15; }));
  for (int i = 0; i < 100; ++i) mm->postMessage(r.getMsgHandle(), 3, nullptr);
  EXPECT_EQ(mm->fini(), 1);
  EXPECT_EQ(ACE_Thread_Manager::instance()->count_threads(), 0u);
  LogCapture log;
  EXPECT_EQ(mm->postMessage(r.getMsgHandle(), 4, nullptr), -1);
  EXPECT_EQ(mm->postDelay(r.getMsgHandle(), 10, 4, nullptr, false), -1);
  EXPECT_NE(log.text.find("[MessageManagerImpl::postMessage]When Posing Message,msg type 4 , handle 1 , in shuting "
                          "down states"),
            std::string::npos)
      << log.text;
  EXPECT_EQ(mm->run_event_loop(), 1);
  mm->deRegisterHandler(r.getMsgHandle());
}

TEST_F(MessageManagerTest, FiniRightAfterDelayedPostsStopsCleanly) {
  Recorder r;
  ASSERT_EQ(mm->registerHandler(&r), 0);
  ASSERT_EQ(mm->ini(7), 1);
  mm->postDelay(r.getMsgHandle(), 5000, 1, nullptr, false);
  mm->postDelay(r.getMsgHandle(), 5000, 2, nullptr, true);
  mm->postMessage(r.getMsgHandle(), 3, nullptr);
  EXPECT_EQ(mm->fini(), 1);
  EXPECT_EQ(ACE_Thread_Manager::instance()->count_threads(), 0u);
  mm->deRegisterHandler(r.getMsgHandle());
}

TEST(MessageManagerShutdown, QueuedWakeUpRecordIsFreedOnce) {
  // Without loop threads the wake-up record of a delayed post stays queued,
  // more than once; destroying the manager must free it exactly once.
  P2P::System::ZVSystem::init();
  MessageManager* mm = MessageManager::instance();
  ASSERT_NE(mm, nullptr);
  mm->postDelay(1, 1000, 1, nullptr, false);
  mm->postDelay(1, 1000, 2, nullptr, true);
  zv::platform::advanceClock(1);  // the clock waker queues it again
  mm->postMessage(1, 3, nullptr);
  EXPECT_EQ(mm->fini(), 1);
  P2P::System::ZVSystem::fini();
}

TEST(MessageManagerShutdown, DestructionWithRunningLoopThreadsEndsThemFirst) {
  P2P::System::ZVSystem::init();
  MessageManager* mm = MessageManager::instance();
  ASSERT_NE(mm, nullptr);
  ASSERT_EQ(mm->ini(4), 1);
  mm->postDelay(1, 1000, 1, nullptr, false);
  P2P::System::ZVSystem::fini();
  EXPECT_EQ(ACE_Thread_Manager::instance()->count_threads(), 0u);
}

TEST(MessageManagerImplTurn, TurnWithoutWorkAnswersZeroAndShutdownAnswersMinusOne) {
  MessageManagerImpl impl;
  ACE_Time_Value t(0, 0);
  // A queued message makes a delivery turn, also when no handler takes it.
  EXPECT_EQ(impl.postMessage(1, 5, nullptr), 1);
  EXPECT_EQ(impl.handle_events(&t), 1);
  impl.deactivate(1);
  EXPECT_EQ(impl.deactivate(), 1);
  EXPECT_EQ(impl.handle_events(&t), -1);
  EXPECT_EQ(MessageManagerImpl::combineKey(2, 3), (2ull << 32) | 3ull);
}
