#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Private_Network/Test.h"

TEST(TestNetwork, AnswersOneWithNothingStarted) {
  EXPECT_EQ(P2P::Network::Test::testNetwork(), 1);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([] { EXPECT_EQ(P2P::Network::Test::testNetwork(), 1); });
  for (auto& t : threads) t.join();
}
