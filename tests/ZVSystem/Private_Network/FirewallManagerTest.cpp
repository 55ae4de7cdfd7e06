// The prober's queue of connect-back tasks, its result setters and the
// targets it refuses. No socket: the ping connector has no reactor here,
// so every task fails its connect at once and finishes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Private_Network/Cmd/CmdIPPing.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/TCPPingTask.h"
#include "Private_System/ErrorCode.h"
#include "common/PingFixture.h"
#include "common/ProbeFixture.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"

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

// ---- Probe cycles: fake transports, injected results, the fast clock ----

namespace {

// What the answers of one cycle report; outside "" reports no address.
struct Reported {
  const char* outside;
  uint8_t tcpPing;
  uint8_t answeredByTCP;
  uint32_t mappedFirst;
  uint32_t mappedOther;
  uint8_t otherPort;
  uint8_t otherHost;
  uint8_t forward;
};

class ProbeCycleTest : public zvtest::ProbeFixture {
 protected:
  // A fresh prober (the old one is idle), the cycle sent to n test nodes.
  void sendCycle(int n, bool tcpWanted) {
    FirewallManagerHandler::instance()->remoteIPChanged(rs);
    prober = FirewallManagerHandler::instance()->getFirewallManager(rs, false, false);
    ASSERT_NE(prober, nullptr);
    prober->addTestCandidates(testNodes(n));
    ASSERT_EQ(prober->startProbeCycle(tcpWanted), 1);
    prober->tick();
    ASSERT_EQ(prober->getStep(), FirewallManager::STEP_WAIT_ANSWERS);
  }
  // mappedOther is seen by the third node, or the second when there are two.
  void report(const Reported& r, int nodes = 3) {
    const uint32_t id = prober->getTestId();
    if (r.outside[0] != '\0') prober->saveOutsideAddr(id, inet(r.outside, 7002));
    prober->setTCPPingResult(id, r.tcpPing);
    prober->setAnsweredByTCP(id, r.answeredByTCP);
    const ACE_INET_Addr first = testNodeUDP(0);
    const ACE_INET_Addr other = testNodeUDP(nodes >= 3 ? 2 : 1);
    if (r.mappedFirst != 0) prober->saveMappedPort(id, r.mappedFirst, &first);
    if (r.mappedOther != 0) prober->saveMappedPort(id, r.mappedOther, &other);
    prober->setOtherPortResult(id, r.otherPort);
    prober->setOtherHostResult(id, r.otherHost);
    prober->setForwardConfirmed(id, r.forward);
  }
  // Ticks until the cycle is decided, passing its waits on the clock.
  void decide() {
    prober->tick();
    if (prober->getStep() == FirewallManager::STEP_WAIT_SECOND) {
      zv::platform::advanceClock(FirewallManager::SECOND_NODE_WAIT_MS + 1);
      prober->tick();
    }
    if (prober->getStep() == FirewallManager::STEP_WAIT_ANSWERS) {
      zv::platform::advanceClock(FirewallManager::ANSWER_WAIT_MS + 1);
      prober->tick();
    }
    ASSERT_EQ(prober->getStep(), FirewallManager::STEP_FINISHED);
  }
  std::string remoteIP() {
    ACE_INET_Addr a(static_cast<u_short>(0), static_cast<ACE_UINT32>(local->getRemoteIntIP(rs)));
    return a.get_host_addr();
  }
};

}  // namespace

TEST_F(ProbeCycleTest, ClassificationTable) {
  const uint8_t F = 15;
  // Test nodes 1 to 3; the third node is the one that saw mappedOther. The
  // local firewall byte decides flags 2 and 4 (UDP nibble 0) with a second node.
  struct Row {
    const char* name;
    int nodes;
    bool tcpWanted;
    unsigned char firewallBefore;
    unsigned char natBefore;
    bool bound;
    Reported reported;
    uint8_t flags;
    unsigned char nat;
    unsigned char firewall;
    bool settled;
    bool saved;
    const char* remoteIP;
  };
  const Row rows[] = {
      {"outside is this machine: NAT 0", 1, true, 0xFF, 0xFF, false,
       {"127.0.24.10", 0, 0, 0, 0, 0, 0, 0}, 1, 0, 0x00, true, true, "127.0.24.10"},
      {"outside elsewhere: NAT 1", 1, true, 0xFF, 0xFF, false,
       {"203.0.113.5", 1, 1, 0, 0, 0, 0, 0}, 1, 1, 0x11, false, true, "203.0.113.5"},
      {"bound remote IP stays", 1, true, 0xFF, 0xFF, true,
       {"203.0.113.5", 1, 1, 0, 0, 0, 0, 0}, 1, 1, 0x11, false, true, "127.0.24.10"},
      {"127.0.0.1 is never stored", 1, true, 0xFF, 0xFF, false,
       {"127.0.0.1", 0, 0, 0, 0, 0, 0, 0}, 1, 0, 0x00, true, true, "127.0.24.10"},
      {"no outside address: only the firewall", 1, true, 0xFF, 0xFF, false,
       {"", 1, F, 0, 0, 0, 0, 0}, 1, 0xFF, 0xF1, false, true, "127.0.24.10"},
      {"mapped ports equal: 5", 3, true, 0xFF, 0xFF, false,
       {"203.0.113.5", 0, 0, 4000, 4000, 0, 0, 0}, 1, 5, 0x00, false, true, "203.0.113.5"},
      {"mapped ports different: 6", 3, true, 0xFF, 0xFF, false,
       {"203.0.113.5", 0, 0, 4000, 4001, 0, 0, 0}, 1, 6, 0x00, false, true, "203.0.113.5"},
      {"6 before, mapped ports equal: 5", 3, true, 0xF0, 6, false,
       {"203.0.113.5", 0, 0, 4000, 4000, 0, 0, 0}, 1, 5, 0x00, false, true, "203.0.113.5"},
      {"mapped port missing (second node silent): 1 stays", 2, true, 0xFF, 1, false,
       {"203.0.113.5", 0, 0, 4000, 0, 0, 0, 0}, 1, 1, 0x00, false, true, "203.0.113.5"},
      {"3 before, one mapped port, nothing changed: not saved", 1, true, 0x00, 3, false,
       {"203.0.113.5", 0, 0, 4000, 0, 0, 0, 0}, 1, 3, 0x00, false, false, "203.0.113.5"},
      {"no probe from another port in 20 s: 4", 3, true, 0x0F, 0xFF, false,
       {"203.0.113.5", 0, 0, 4000, 4000, 0, 1, 1}, 7, 4, 0x00, false, true, "203.0.113.5"},
      {"other port, no other host in 20 s: 3", 3, true, 0x0F, 0xFF, false,
       {"203.0.113.5", 0, 0, 4000, 4000, 1, 0, 1}, 7, 3, 0x00, false, true, "203.0.113.5"},
      {"other port and other host: 2", 3, true, 0x0F, 0xFF, false,
       {"203.0.113.5", 0, 0, 4000, 4000, 1, 1, 1}, 7, 2, 0x00, true, true, "203.0.113.5"},
      {"both probes impossible: 5 stays, settled", 3, true, 0x0F, 0xFF, false,
       {"203.0.113.5", 0, 0, 4000, 4000, 3, 3, 1}, 7, 5, 0x00, true, true, "203.0.113.5"},
      {"no connect-back: outside and firewall untouched", 3, false, 0x00, 1, false,
       {"203.0.113.5", 1, 1, 4000, 4000, 1, 1, 1}, 6, 2, 0x00, true, true, "127.0.24.10"},
      {"no connect-back, NAT unknown: nothing", 3, false, 0x00, 0xFF, false,
       {"203.0.113.5", 1, 1, 4000, 4000, 1, 1, 1}, 6, 0xFF, 0x00, false, false, "127.0.24.10"},
      {"no flags: the mapped ports alone", 2, false, 0xFF, 1, false,
       {"", F, F, 4000, 4000, 0, 0, 0}, 0, 5, 0xFF, false, true, "127.0.24.10"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    resetLocal(row.firewallBefore, row.natBefore, row.bound);
    forgetPreferences();
    sendCycle(row.nodes, row.tcpWanted);
    EXPECT_EQ(prober->getCycleFlags(), row.flags);
    report(row.reported, row.nodes);
    decide();
    EXPECT_EQ(local->getNATType(rs), row.nat);
    EXPECT_EQ(local->getFirewallValue(rs), row.firewall);
    EXPECT_EQ(prober->isSettled(), row.settled);
    EXPECT_EQ(preferencesWritten(), row.saved);
    EXPECT_EQ(remoteIP(), row.remoteIP);
  }
}

TEST_F(ProbeCycleTest, MappedPortsOfTheFirstNodeBecomeTheRemoteUDPPort) {
  sendCycle(1, true);
  report({"203.0.113.5", 0, 0, 4000, 0, 0, 0, 0});
  decide();
  EXPECT_EQ(local->getRemoteUDPPort(rs), 4000);
  // The record of the new outside ip (as a decimal number): firewall 0, NAT 1.
  const std::string record = std::to_string(inet("203.0.113.5", 0).get_ip_address()) + "-0,1,";
  EXPECT_NE(preferences().find(record), std::string::npos) << preferences();
}

TEST_F(ProbeCycleTest, AnswersWaitTwentySecondsThenMissingProbesCountAsNotArrived) {
  resetLocal(0x0F, 0xFF, false);
  sendCycle(3, true);
  ASSERT_EQ(prober->getCycleFlags(), 7);
  report({"203.0.113.5", 0, 0, 4000, 4000, 0, 0, 0});
  zv::platform::advanceClock(FirewallManager::ANSWER_WAIT_MS - 1000);
  prober->tick();
  EXPECT_EQ(prober->getStep(), FirewallManager::STEP_WAIT_ANSWERS);
  EXPECT_EQ(local->getNATType(rs), 0xFF);
  zv::platform::advanceClock(1001);
  prober->tick();
  EXPECT_EQ(prober->getStep(), FirewallManager::STEP_FINISHED);
  EXPECT_EQ(prober->getOtherPortResult(), 2);
  EXPECT_EQ(prober->getOtherHostResult(), 2);
  EXPECT_EQ(local->getNATType(rs), 4);
}

// A node without translation whose new TCP connections are dropped: the
// third node's answer reports its own address long before the connect-back
// gives up; the cycle waits for the connect-back all the same.
TEST_F(ProbeCycleTest, OwnAddressReportedWaitsForTheConnectBack) {
  resetLocal(0x0F, 0xFF, false);
  sendCycle(3, true);
  const uint32_t id = prober->getTestId();
  prober->saveOutsideAddr(id, inet("127.0.24.10", 7002));
  prober->tick();
  EXPECT_EQ(prober->getStep(), FirewallManager::STEP_WAIT_ANSWERS);
  prober->setTCPPingResult(id, 1);
  prober->tick();
  // Known to be untranslated, the other probes are not waited for.
  EXPECT_EQ(prober->getStep(), FirewallManager::STEP_FINISHED);
  EXPECT_EQ(local->getTCPFirewall(rs), 1);
  EXPECT_EQ(local->getNATType(rs), 0);
}

TEST_F(ProbeCycleTest, SecondNodeIsWaitedForFifteenSeconds) {
  sendCycle(2, true);
  const size_t before = onUDP.size();
  report({"203.0.113.5", 0, 0, 4000, 0, 0, 0, 0});
  prober->tick();
  ASSERT_EQ(prober->getStep(), FirewallManager::STEP_WAIT_SECOND);
  // The second node got a request without flags.
  ASSERT_EQ(onUDP.size(), before + 1);
  CmdIPPing* asked = onUDP.as<CmdIPPing>(before);
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->getTestFlags(), 0);
  EXPECT_EQ(onUDP.at(before).to, testNodeUDP(1));
  zv::platform::advanceClock(FirewallManager::SECOND_NODE_WAIT_MS - 1000);
  prober->tick();
  EXPECT_EQ(prober->getStep(), FirewallManager::STEP_WAIT_SECOND);
  // Its answer ends the wait at once.
  const ACE_INET_Addr second = testNodeUDP(1);
  prober->saveMappedPort(prober->getTestId(), 4002, &second);
  prober->tick();
  EXPECT_EQ(prober->getStep(), FirewallManager::STEP_FINISHED);
  EXPECT_EQ(local->getNATType(rs), 6);
}

TEST_F(ProbeCycleTest, AnswerOfAnEarlierCycleIsIgnored) {
  sendCycle(1, true);
  const uint32_t earlier = prober->getTestId();
  prober->tick();
  ASSERT_EQ(prober->getStep(), FirewallManager::STEP_WAIT_ANSWERS);
  zv::platform::advanceClock(FirewallManager::ANSWER_WAIT_MS + 1);
  prober->tick();
  ASSERT_EQ(prober->getStep(), FirewallManager::STEP_FINISHED);
  prober->addTestCandidates(testNodes(1));
  ASSERT_EQ(prober->startProbeCycle(true), 1);
  prober->tick();
  ASSERT_NE(prober->getTestId(), earlier);
  prober->saveOutsideAddr(earlier, inet("127.0.24.10", 7002));
  prober->setTCPPingResult(earlier, 0);
  prober->setAnsweredByTCP(earlier, 0);
  prober->tick();
  EXPECT_EQ(prober->getStep(), FirewallManager::STEP_WAIT_ANSWERS);
  EXPECT_EQ(local->getFirewallValue(rs), 0xFF);
  EXPECT_EQ(local->getNATType(rs), 0xFF);
  // The new cycle's request carried its id.
  bool carried = false;
  for (size_t i = 0; i < onUDP.size(); ++i) {
    CmdIPPing* sent = onUDP.as<CmdIPPing>(i);
    carried = carried || (sent != nullptr && sent->getTestID() == prober->getTestId());
  }
  EXPECT_TRUE(carried);
}

TEST_F(ProbeCycleTest, RequestsOfACycle) {
  resetLocal(0x0F, 0xFF, false);
  sendCycle(3, true);
  ASSERT_EQ(onUDP.size(), 2u);
  CmdIPPing* main = onUDP.as<CmdIPPing>(0);
  CmdIPPing* third = onUDP.as<CmdIPPing>(1);
  ASSERT_NE(main, nullptr);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(onUDP.at(0).to, testNodeUDP(0));
  EXPECT_EQ(main->getTestFlags(), 7);
  EXPECT_EQ(main->getTestID(), prober->getTestId());
  EXPECT_EQ(main->getRemoteTCPAddr(), inet("127.0.24.10", 7001));
  // The second node is the assistant: its UDP address goes with flag 4.
  EXPECT_EQ(main->getRemoteUDPAddr(), testNodeUDP(1));
  EXPECT_EQ(rsVecToKey(main->getRSList()), rsVecToKey(rs));
  EXPECT_EQ(onUDP.at(1).to, testNodeUDP(2));
  EXPECT_EQ(third->getTestFlags(), 0);
  EXPECT_EQ(third->getRemoteUDPAddr().get_ip_address(), 0u);
  EXPECT_NE(main->getRequestID(), third->getRequestID());
}

TEST_F(ProbeCycleTest, RSAndRDCNodesNeverSendACycle) {
  for (unsigned char type : {NodeInformation::TYPE_RS, NodeInformation::TYPE_RDC}) {
    SCOPED_TRACE(static_cast<int>(type));
    FirewallManagerHandler::instance()->remoteIPChanged(rs);
    prober = FirewallManagerHandler::instance()->getFirewallManager(rs, false, false);
    local->setType(type);
    prober->addTestCandidates(testNodes(3));
    ASSERT_EQ(prober->startProbeCycle(true), 1);
    prober->tick();
    EXPECT_EQ(prober->getStep(), FirewallManager::STEP_FINISHED);
    EXPECT_EQ(onUDP.size(), 0u);
    EXPECT_EQ(onTCP.size(), 0u);
  }
}

TEST_F(ProbeCycleTest, ChoosingSkipsANodeWithTheFirstNodesOutsideIP) {
  std::list<NodeInformation> offered;
  offered.push_back(testNode(0));
  offered.push_back(zvtest::TestNodeSource::node(rs, "same-ip", "127.0.24.2:7201:7202"));
  offered.push_back(testNode(1));
  offered.push_back(testNode(2));
  offered.push_back(testNode(3));
  prober->addTestCandidates(offered);
  ASSERT_EQ(prober->startProbeCycle(true), 1);
  prober->tick();
  NodeInformation first, second, third;
  prober->getTestNodes(first, second, third);
  EXPECT_EQ(first.getUUID(), "node-0");
  EXPECT_EQ(second.getUUID(), "node-1");
  EXPECT_EQ(third.getUUID(), "node-2");
  // Choosing stops at the third place; the rest wait for the next cycle.
  EXPECT_EQ(prober->testCandidateCount(), 1u);
}

TEST_F(ProbeCycleTest, UDPRefusedAtOnceGoesOverTCPOnceWithFlagOne) {
  udp.onSend = [](Command*, ACE_INET_Addr*) { P2P::System::ErrorCode::setLastErrorCode(10, 10053); };
  udp.result = -1;
  resetLocal(0x0F, 0xFF, false);
  prober->addTestCandidates(testNodes(3));
  ASSERT_EQ(prober->startProbeCycle(true), 1);
  prober->tick();
  EXPECT_EQ(prober->getStep(), FirewallManager::STEP_WAIT_ANSWERS);
  // The main request once over TCP, with flag 1 alone; the third node's
  // request (no flag 1) never goes over TCP.
  EXPECT_EQ(udp.sends.load(), 2);
  ASSERT_EQ(onTCP.size(), 1u);
  CmdIPPing* viaTCP = onTCP.as<CmdIPPing>(0);
  ASSERT_NE(viaTCP, nullptr);
  EXPECT_EQ(viaTCP->getTestFlags(), CmdIPPing::FLAG_CONNECT_BACK);
  EXPECT_EQ(onTCP.at(0).to, inet("127.0.24.2", 7101));
  EXPECT_EQ(prober->getCycleFlags(), CmdIPPing::FLAG_CONNECT_BACK);
  EXPECT_EQ(prober->getAnsweredByTCP(), 1);
  // Asked without blocking the timer thread.
  EXPECT_EQ(tcpConnects().load(), 1);
  EXPECT_FALSE(lastTCPFlag().load());
}

TEST_F(ProbeCycleTest, UDPRefusedAtOnceWithoutFlagOneEndsTheCycle) {
  udp.onSend = [](Command*, ACE_INET_Addr*) { P2P::System::ErrorCode::setLastErrorCode(10, 10038); };
  udp.result = -1;
  prober->addTestCandidates(testNodes(2));
  ASSERT_EQ(prober->startProbeCycle(false), 1);
  prober->tick();
  EXPECT_EQ(prober->getCycleFlags(), 0);
  EXPECT_EQ(prober->getStep(), FirewallManager::STEP_FINISHED);
  EXPECT_EQ(udp.sends.load(), 1);
  EXPECT_EQ(tcpConnects().load(), 0);
}

TEST_F(ProbeCycleTest, UDPFailingOtherwiseIsSentAgainAfterASecond) {
  std::atomic<int> attempts{0};
  udp.onSend = [&](Command*, ACE_INET_Addr*) {
    ++attempts;
    P2P::System::ErrorCode::setLastErrorCode(10, 10054);
  };
  udp.result = -1;
  // The resend waits a second on the clock seam; move it on from here.
  std::thread clock([&] {
    zvtest::waitFor([&] { return attempts.load() >= 1; });
    zv::platform::advanceClock(FirewallManager::UDP_RETRY_MS);
  });
  prober->addTestCandidates(testNodes(1));
  ASSERT_EQ(prober->startProbeCycle(true), 1);
  prober->tick();
  clock.join();
  EXPECT_EQ(attempts.load(), 2);
  EXPECT_EQ(prober->getAnsweredByTCP(), 1);
  EXPECT_EQ(onTCP.size(), 1u);
  EXPECT_EQ(prober->getStep(), FirewallManager::STEP_WAIT_ANSWERS);
}

TEST_F(ProbeCycleTest, FirstStartAsksTheFirstRSWithANewNodeId) {
  // No TCP listener here: the UDP transport alone counts once the core ran
  // 15 s (its start time is 0 in this process).
  prober->tick();
  EXPECT_EQ(prober->getStep(), FirewallManager::STEP_WAIT_ANSWERS);
  NodeInformation first, second, third;
  prober->getTestNodes(first, second, third);
  EXPECT_EQ(first.getUUID().size(), 36u);
  EXPECT_EQ(first.getRemoteAddr(rs).getUDPAddr(), inet("127.0.24.1", 6667));
  EXPECT_EQ(first.getNATType(rs), 0);
  EXPECT_TRUE(second.getUUID().empty());
  ASSERT_EQ(onUDP.size(), 1u);
  EXPECT_EQ(onUDP.as<CmdIPPing>(0)->getTestFlags(), CmdIPPing::FLAG_CONNECT_BACK);
  EXPECT_EQ(onUDP.at(0).to, inet("127.0.24.1", 6667));
}

TEST_F(ProbeCycleTest, FirstStartOnlyWhileTheTCPFirewallIsUnknown) {
  local->setTCPFirewall(rs, 0);
  prober->tick();
  EXPECT_EQ(prober->getStep(), FirewallManager::STEP_NEW);
  EXPECT_EQ(onUDP.size(), 0u);
}

TEST_F(ProbeCycleTest, OfferedTestNodesStartACycleEveryTenSeconds) {
  zvtest::TestNodeSource source;
  for (int i = 0; i < 4; ++i) source.feed(rs, testNode(i));
  controller->saveNSI(&source);
  local->setTCPFirewall(rs, 0);
  prober->tick();
  EXPECT_EQ(source.workingCalls(), 1);
  EXPECT_EQ(prober->getStep(), FirewallManager::STEP_WAIT_ANSWERS);
  // UDP still unknown: flags 1 only, with a second and a third node.
  EXPECT_EQ(prober->getCycleFlags(), CmdIPPing::FLAG_CONNECT_BACK);
  EXPECT_EQ(onUDP.size(), 2u);
  controller->removeNSI();
}

TEST_F(ProbeCycleTest, AResendThatGoesOutKeepsTheCycleWithoutFlagOne) {
  std::atomic<int> attempts{0};
  // The first send fails with a passing error, the resend goes out.
  udp.onSend = [&](Command*, ACE_INET_Addr*) {
    if (++attempts == 1) {
      P2P::System::ErrorCode::setLastErrorCode(10, 10055);
    } else {
      udp.result = 1;
    }
  };
  udp.result = -1;
  std::thread clock([&] {
    zvtest::waitFor([&] { return attempts.load() >= 1; });
    zv::platform::advanceClock(FirewallManager::UDP_RETRY_MS);
  });
  prober->addTestCandidates(testNodes(2));
  ASSERT_EQ(prober->startProbeCycle(false), 1);
  prober->tick();
  clock.join();
  EXPECT_EQ(attempts.load(), 2);
  EXPECT_EQ(prober->getCycleFlags(), 0);
  // The request is under way: the cycle waits for its answer.
  EXPECT_EQ(prober->getStep(), FirewallManager::STEP_WAIT_ANSWERS);
  EXPECT_EQ(prober->getAnsweredByTCP(), 15);
  EXPECT_EQ(tcpConnects().load(), 0);
}
