/*
 * Checks how P2P_Singleton objects are built once, registered with ZVSystem and destroyed by its
 * fini, and how ZVIdentity hands out numbers. Destructors append a letter to a shared string,
 * which makes the order of destruction visible. Singletons are created between ZVSystem::init and
 * fini so that they get registered; the cases close with fini so the next one starts from a clean
 * state.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Private_System/P2P_Singleton.h"
#include "Private_System/ZVIdentity.h"
#include "Private_System/ZVSystem.h"

using P2P::System::P2P_Singleton;
using P2P::System::ZVIdentity;
using P2P::System::ZVSystem;

namespace {

// Shared by the cases that look at destruction, so each of them clears it first. It has no lock:
// the cases that read it create and destroy on one thread.
std::string g_destroyed;
std::atomic<int> g_slowConstructions{0};

// The letter is part of the type, so every letter has a singleton instance of its own.
template <char Name>
struct Named {
  ~Named() { g_destroyed += Name; }
};
typedef P2P_Singleton<Named<'A'>, ACE_Recursive_Thread_Mutex> A;
typedef P2P_Singleton<Named<'B'>, ACE_Null_Mutex> B;
typedef P2P_Singleton<Named<'C'>, ACE_Recursive_Thread_Mutex> C;

struct Slow {
  Slow() {
    ++g_slowConstructions;
    // Keeps the constructor open for 20 ms, so that the other racing threads arrive while the
    // instance is still half built.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
};

// Its constructor creates another singleton on the same thread.
struct Outer {
  // Runs while Outer's own creation is still in progress, so creation has to tolerate being
  // entered again on the same thread.
  Outer() { inner = C::getInstance(); }
  Named<'C'>* inner;
};

class TestCleanup : public ACE_Cleanup {
 public:
  void cleanup(void*) override { ++runs; }
  int runs = 0;
};

}  // namespace

TEST(Singleton, RacingThreadsConstructOnce) {
  ZVSystem::init();
  std::vector<std::thread> threads;
  // One slot per thread, sized beforehand, so the threads write without a lock.
  std::vector<Slow*> seen(8, nullptr);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { seen[i] = P2P_Singleton<Slow, ACE_Recursive_Thread_Mutex>::getInstance(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(g_slowConstructions.load(), 1);
  for (Slow* s : seen) EXPECT_EQ(s, seen[0]);
  ZVSystem::fini();
}

TEST(Singleton, DestroyedNewestFirstAndRecreatedUnregisteredAfterFini) {
  g_destroyed.clear();
  ZVSystem::init();
  Named<'A'>* a1 = A::getInstance();
  B::getInstance();
  C::getInstance();
  ZVSystem::fini();
  // Created in the order A, B, C and destroyed in reverse, so a later singleton may still use an
  // earlier one while it goes.
  EXPECT_EQ(g_destroyed, "CBA");
  EXPECT_FALSE(ZVSystem::isInited());

  // After fini a fresh A is built, but nothing registers it.
  Named<'A'>* a2 = A::getInstance();
  EXPECT_NE(a2, nullptr);
  g_destroyed.clear();
  ZVSystem::init();
  ZVSystem::fini();
  // A second init and fini leave the string empty, because the A built in between was never on the
  // list to destroy.
  EXPECT_EQ(g_destroyed, "");
  (void)a1;
}

TEST(Singleton, ConstructorMayCreateAnotherSingleton) {
  g_destroyed.clear();
  ZVSystem::init();
  Outer* o = P2P_Singleton<Outer, ACE_Recursive_Thread_Mutex>::getInstance();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->inner, C::getInstance());
  ZVSystem::fini();
  // A single C: the inner instance was registered on its own and destroyed once.
  EXPECT_EQ(g_destroyed, "C");
}

TEST(Singleton, RegistrationRules) {
  TestCleanup obj;
  EXPECT_EQ(ZVSystem::callOnlyByP2PSingleton(&obj), -1);  // before init
  ZVSystem::init();
  EXPECT_TRUE(ZVSystem::isInited());
  EXPECT_EQ(ZVSystem::callOnlyByP2PSingleton(&obj), 0);
  EXPECT_EQ(ZVSystem::callOnlyByP2PSingleton(&obj), -1);  // already registered
  ZVSystem::fini();
  // The refused second registration did not lead to a second run.
  EXPECT_EQ(obj.runs, 1);
  EXPECT_EQ(ZVSystem::callOnlyByP2PSingleton(&obj), -1);  // after fini
  ZVSystem::fini();                                        // harmless twice
}

TEST(Identity, SeededCounterDrawsAfterIncrement) {
  ZVSystem::init();
  ZVIdentity* ids = ZVIdentity::instance();
  ids->seed(999);
  // next() increments first and returns the new value, so a seed of 999 yields 1000.
  EXPECT_EQ(ids->next(), 1000u);
  EXPECT_EQ(ids->next(), 1001u);
  ZVSystem::fini();
}

TEST(Identity, UniqueUnderConcurrentDrawing) {
  ZVSystem::init();
  ZVIdentity* ids = ZVIdentity::instance();
  const int kThreads = 8, kEach = 5000;
  std::vector<std::vector<unsigned>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each thread fills its own vector, leaving the identity counter as the one thing they
      // contend for.
      for (int i = 0; i < kEach; ++i) drawn[t].push_back(ZVIdentity::instance()->next());
    });
  for (auto& th : threads) th.join();
  std::set<unsigned> all;
  for (auto& v : drawn) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
  // 8 threads times 5000 draws leave the counter at 40000. This holds only if it began at 0, so a
  // value seeded by another case must not survive fini.
  EXPECT_EQ(ids->value(), static_cast<unsigned>(kThreads * kEach));
  ZVSystem::fini();
}
