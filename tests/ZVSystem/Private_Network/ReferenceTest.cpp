/*
 * Drives Reference through a subclass whose destructor bumps a counter kept outside the object, so
 * the result can still be read once the object is gone. One test follows the count by hand from 1
 * to 2 and back, the other releases from many threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Private_Network/Reference.h"
#include "common/ReleaseRace.h"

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
  // Two holders and one release leave a count of 1, so the object must still be alive.
  EXPECT_EQ(deaths, 0);
  object->release();
  EXPECT_EQ(deaths, 1);
}

TEST(Reference, ManyThreadsReachZeroExactlyOnce) {
  EXPECT_EQ(zvtest::firstBadReleaseRound([](std::atomic<int>* deaths) { return new Counted(deaths); }), -1);
}
