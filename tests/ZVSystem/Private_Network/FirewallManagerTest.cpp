// The prober's queue of connect-back tasks, its result setters and the
// targets it refuses. No socket: the ping connector has no reactor here,
// so every task fails its connect at once and finishes.
#include <gtest/gtest.h>

#include <vector>

#include "Private_Network/TCPPingTask.h"
#include "common/PingFixture.h"

using namespace P2P::Network;
using zvtest::inet;

namespace {

class FirewallManagerTest : public zvtest::PingFixture {
 protected:
  TCPPingTask* task(uint32_t requestId, const ACE_INET_Addr& reply) {
    TCPPingTask* t = new TCPPingTask();
    t->setRSList(rs);
    t->setPingAddr(inet("127.0.23.3", 7100));
    ACE_INET_Addr copy = reply;
    t->setRequestInfo(1, 1, requestId, &incoming, &copy);
    return t;
  }
};

}  // namespace

TEST_F(FirewallManagerTest, QueueRefusesDuplicatesAndTasksBeyondFiveHundred) {
  const ACE_INET_Addr reply = inet("127.0.23.3", 40123);
  EXPECT_EQ(prober->addTCPPingTask(nullptr), -1);
  TCPPingTask* noReply = new TCPPingTask();
  noReply->setRequestInfo(1, 1, 9, nullptr, nullptr);
  EXPECT_EQ(prober->addTCPPingTask(noReply), -1);
  delete noReply;

  ASSERT_EQ(prober->addTCPPingTask(task(1, reply)), 1);
  TCPPingTask* again = task(1, reply);
  EXPECT_EQ(prober->addTCPPingTask(again), -1);
  delete again;
  // Another request id, or another reply port, is another probe.
  ASSERT_EQ(prober->addTCPPingTask(task(2, reply)), 1);
  ASSERT_EQ(prober->addTCPPingTask(task(1, inet("127.0.23.3", 40124))), 1);

  for (uint32_t id = 3; prober->pingTaskCount() < FirewallManager::MAX_PING_TASKS; ++id) {
    ASSERT_EQ(prober->addTCPPingTask(task(id, reply)), 1);
  }
  TCPPingTask* over = task(9999, reply);
  EXPECT_EQ(prober->addTCPPingTask(over), -1);
  EXPECT_EQ(prober->pingTaskCount(), 500u);
  // Each queued task answered once; the refused ones never.
  EXPECT_EQ(onRequest.size(), 500u);
  // The clean-up frees the finished tasks, and the queue takes new ones again.
  prober->tick();
  EXPECT_EQ(prober->pingTaskCount(), 0u);
  EXPECT_EQ(prober->addTCPPingTask(over), 1);
  EXPECT_EQ(prober->addTCPPingTask(task(1, reply)), 1);
}

TEST_F(FirewallManagerTest, SettersIgnoreAnotherTestId) {
  const ACE_INET_Addr seen = inet("127.0.23.3", 40123);
  EXPECT_EQ(prober->getTestId(), 1u);
  prober->saveOutsideAddr(2, seen);
  prober->setTCPPingResult(2, 0);
  prober->setAnsweredByTCP(2, 0);
  prober->setOtherPortResult(2, 1);
  prober->setOtherHostResult(2, 1);
  prober->setForwardConfirmed(2, 1);
  prober->saveMappedPort(2, 40123, &seen);
  EXPECT_EQ(prober->getOutsideAddr().get_ip_address(), 0u);
  EXPECT_EQ(prober->getTCPPingResult(), 15);
  EXPECT_EQ(prober->getAnsweredByTCP(), 15);
  EXPECT_EQ(prober->getOtherPortResult(), 0);
  EXPECT_EQ(prober->getOtherHostResult(), 0);
  EXPECT_EQ(prober->getForwardConfirmed(), 0);
  EXPECT_EQ(prober->getMappedPortFirst(), 0u);
  EXPECT_EQ(prober->getMappedPortOther(), 0u);

  prober->saveOutsideAddr(1, seen);
  prober->saveOutsideAddr(1, inet("0.0.0.0", 5));
  prober->setTCPPingResult(1, 0);
  prober->setAnsweredByTCP(1, 1);
  prober->setOtherPortResult(1, 3);
  prober->setOtherHostResult(1, 1);
  prober->setForwardConfirmed(1, 1);
  EXPECT_EQ(prober->getOutsideAddr(), seen);
  EXPECT_EQ(prober->getTCPPingResult(), 0);
  EXPECT_EQ(prober->getAnsweredByTCP(), 1);
  EXPECT_EQ(prober->getOtherPortResult(), 3);
  EXPECT_EQ(prober->getOtherHostResult(), 1);
  EXPECT_EQ(prober->getForwardConfirmed(), 1);
  // Without test nodes no server's port is kept.
  prober->saveMappedPort(1, 40123, &seen);
  prober->saveMappedPort(1, 40123, nullptr);
  EXPECT_EQ(prober->getMappedPortFirst(), 0u);
  EXPECT_EQ(prober->getMappedPortOther(), 0u);
}

TEST(FirewallManagerTargets, NoHostGroupsAndBroadcastAreRefused) {
  struct Case {
    const char* ip;
    bool refused;
  };
  const Case cases[] = {
      {"0.0.0.0", true},          {"0.255.255.255", true},   {"1.0.0.0", false},
      {"127.0.0.1", false},       {"127.0.23.3", false},     {"223.255.255.255", false},
      {"224.0.0.0", true},        {"224.0.0.251", true},     {"239.255.255.255", true},
      {"240.0.0.0", false},       {"255.255.255.254", false}, {"255.255.255.255", true},
  };
  for (const Case& c : cases) EXPECT_EQ(FirewallManager::isRefusedTarget(inet(c.ip, 80)), c.refused) << c.ip;
}
