#ifndef ZV_TESTS_RELEASERACE_H
#define ZV_TESTS_RELEASERACE_H

#include <atomic>
#include <thread>
#include <vector>

namespace zvtest {

// Races the last releases of a reference-counted object: kThreads threads each
// own one reference (the creator's is the first), move the count both ways
// under contention, then release theirs. make(&deaths) builds an object whose
// destructor increments deaths. Returns the first round in which the object
// was not deleted exactly once, or -1 when every round was right.
template <class Make>
int firstBadReleaseRound(Make make, int kThreads = 8, int rounds = 200) {
  for (int round = 0; round < rounds; ++round) {
    std::atomic<int> deaths{0};
    auto* object = make(&deaths);
    for (int i = 1; i < kThreads; ++i) object->addref();
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < 100; ++i) {
          object->addref();
          object->release();
        }
        object->release();
      });
    }
    go = true;
    for (auto& t : threads) t.join();
    if (deaths != 1) return round;
  }
  return -1;
}

}  // namespace zvtest

#endif
