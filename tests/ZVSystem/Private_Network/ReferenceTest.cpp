#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Private_Network/Reference.h"

using P2P::Network::Reference;

namespace {

// Counts its destructions, so a second delete would show as 2.
class Counted : public Reference {
 public:
  explicit Counted(std::atomic<int>* deaths) : deaths_(deaths) {}
  ~Counted() override { ++*deaths_; }

 private:
  std::atomic<int>* deaths_;
};

}  // namespace

TEST(Reference, CountsFromOneAndTheLastReleaseDeletes) {
  std::atomic<int> deaths{0};
  Counted* object = new Counted(&deaths);
  EXPECT_EQ(object->ref_count(), 1);
  object->addref();
  EXPECT_EQ(object->ref_count(), 2);
  object->release();
  EXPECT_EQ(deaths, 0);
  object->release();
  EXPECT_EQ(deaths, 1);
}

TEST(Reference, ManyThreadsReachZeroExactlyOnce) {
  const int kThreads = 8;
  for (int round = 0; round < 200; ++round) {
    std::atomic<int> deaths{0};
    Counted* object = new Counted(&deaths);
    // One reference per thread; the creator's is the first.
    for (int i = 1; i < kThreads; ++i) object->addref();
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        while (!go) std::this_thread::yield();
        // The count moves both ways under contention before the last releases race.
        for (int i = 0; i < 100; ++i) {
          object->addref();
          object->release();
        }
        object->release();
      });
    }
    go = true;
    for (auto& t : threads) t.join();
    ASSERT_EQ(deaths, 1) << "round " << round;
  }
}
