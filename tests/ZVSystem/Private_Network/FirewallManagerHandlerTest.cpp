// The probing's handler: its probers by RS list, its timer on the system
// timer thread, and its start and stop with the network controller.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Private_Network/FirewallManager.h"
#include "Private_Network/FirewallManagerHandler.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/TCPPingTask.h"
#include "Private_System/MessageManager.h"
#include "Private_System/SystemTimer.h"
#include "common/NodeConfig.h"
#include "common/ReachNodeProcess.h"
#include "common/ProbeFixture.h"
#include "common/SentCommands.h"
#include "common/StubTransport.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"

using namespace P2P::Network;
using P2P::System::MessageManager;
using P2P::System::SystemTimer;

namespace {

std::vector<Proto_Addr> list(std::initializer_list<const char*> texts) {
  std::vector<Proto_Addr> rs;
  for (const char* t : texts) {
    rs.emplace_back();
    rs.back().setAddr(t);
  }
  return rs;
}

class FirewallManagerHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config.reset(new zvtest::NodeDir(zvtest::section("Network") + zvtest::text("LOCALIP", "127.0.23.30") +
                                     zvtest::dword("UDPPORT", 17240) + zvtest::dword("TCPPORT", 17241) +
                                     zvtest::text("SERVER", "127.0.23.98:1:2")));
    ASSERT_EQ(MessageManager::instance()->ini(2), 1);
    ctl = NetworkController::instance();
    handler = FirewallManagerHandler::instance();
  }
  void TearDown() override {
    ctl->fini();
    SystemTimer::instance()->getTQ().deactivate();
    SystemTimer::instance()->getTQ().wait();
    MessageManager::instance()->fini();
    P2P::System::ZVSystem::fini();
  }

  // A finished task in prober's queue (its connect fails at once: no reactor here, or a closed port).
  void queueFinishedTask(FirewallManager* prober, zvtest::StubTransport& via) {
    TCPPingTask* task = new TCPPingTask();
    task->setRSList(prober->getRSList());
    task->setPingAddr(ACE_INET_Addr(1, "127.0.23.30", AF_INET));
    ACE_INET_Addr reply(40123, "127.0.23.3", AF_INET);
    task->setRequestInfo(1, 1, 5, &via, &reply);
    ASSERT_EQ(prober->addTCPPingTask(task), 1);
  }

  std::unique_ptr<zvtest::NodeDir> config;
  NetworkController* ctl = nullptr;
  FirewallManagerHandler* handler = nullptr;
};

}  // namespace

TEST_F(FirewallManagerHandlerTest, OneProberPerServerSet) {
  EXPECT_EQ(handler->getFirewallManager(std::vector<Proto_Addr>(), true), nullptr);
  const std::vector<Proto_Addr> ab = list({"127.0.23.91:1:2", "127.0.23.92:1:2"});
  EXPECT_EQ(handler->getFirewallManager(ab, false, false), nullptr);
  FirewallManager* prober = handler->getFirewallManager(ab, false);
  ASSERT_NE(prober, nullptr);
  EXPECT_NE(prober->getPingConnector(), nullptr);
  EXPECT_EQ(handler->getFirewallManager(list({"127.0.23.92:1:2", "127.0.23.91:1:2"}), false, false), prober);
  EXPECT_NE(handler->getFirewallManager(list({"127.0.23.91:1:2"}), false), prober);
}

TEST_F(FirewallManagerHandlerTest, ControllerStartsTheTimerWhichCleansUpEveryProber) {
  ASSERT_EQ(SystemTimer::instance()->getTQ().activate(), 0);
  ASSERT_EQ(ctl->ini(nullptr), 1);
  EXPECT_NE(handler->getTimerId(), -1);
  // The timer makes the prober of the node's own RS list.
  ASSERT_TRUE(zvtest::waitFor([&] { return handler->getFirewallManager(list({"127.0.23.98:1:2"}), false, false) != nullptr; }));
  // A list the controller does not report is ticked all the same.
  FirewallManager* other = handler->getFirewallManager(list({"127.0.23.97:1:2"}), false);
  zvtest::StubTransport via(TransportLayer::TYPE_UDP);
  zvtest::SentCommands sent(via);
  queueFinishedTask(other, via);
  queueFinishedTask(handler->getFirewallManager(list({"127.0.23.98:1:2"}), false), via);
  EXPECT_TRUE(zvtest::waitFor([&] { return sent.size() == 2; }));
  EXPECT_TRUE(zvtest::waitFor([&] {
    return other->pingTaskCount() == 0 &&
           handler->getFirewallManager(list({"127.0.23.98:1:2"}), false)->pingTaskCount() == 0;
  }));
  // The stop cancels the timer and shuts the probers down; they stay.
  ctl->fini();
  EXPECT_EQ(handler->getTimerId(), -1);
  EXPECT_EQ(handler->getFirewallManager(list({"127.0.23.97:1:2"}), false, false), other);
  EXPECT_EQ(other->getPingConnector(), nullptr);
}

// ---- remoteIPChanged ----

namespace {

class RemoteIPChangedTest : public zvtest::ProbeFixture {};

}  // namespace

TEST_F(RemoteIPChangedTest, BusyProberStaysIdleOneIsReplaced) {
  FirewallManagerHandler* handler = FirewallManagerHandler::instance();
  // Busy: a cycle waits for its answers.
  prober->addTestCandidates(testNodes(1));
  ASSERT_EQ(prober->startProbeCycle(true), 1);
  prober->tick();
  ASSERT_EQ(prober->getStep(), FirewallManager::STEP_WAIT_ANSWERS);
  const uint32_t testId = prober->getTestId();
  handler->remoteIPChanged(rs);
  EXPECT_EQ(handler->getFirewallManager(rs, false, false), prober);
  EXPECT_EQ(prober->getStep(), FirewallManager::STEP_WAIT_ANSWERS);
  EXPECT_EQ(prober->getTestId(), testId);
  EXPECT_NE(prober->getPingConnector(), nullptr);

  // Idle: the cycle ended; a fresh prober starts afresh.
  zv::platform::advanceClock(FirewallManager::ANSWER_WAIT_MS + 1);
  prober->tick();
  ASSERT_EQ(prober->getStep(), FirewallManager::STEP_FINISHED);
  handler->remoteIPChanged(rs);
  FirewallManager* fresh = handler->getFirewallManager(rs, false, false);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, prober);
  EXPECT_EQ(fresh->getStep(), FirewallManager::STEP_NEW);
  EXPECT_EQ(fresh->getTestId(), 1u);
  EXPECT_NE(fresh->getPingConnector(), nullptr);
  // The old one is shut down but stays valid for a handler still holding it.
  EXPECT_EQ(prober->getPingConnector(), nullptr);
  prober->setTCPPingResult(prober->getTestId(), 0);
  EXPECT_EQ(fresh->getTCPPingResult(), 15);

  // A list without a prober gets one; an empty list nothing.
  const std::vector<Proto_Addr> other = list({"127.0.24.9:1:2"});
  handler->remoteIPChanged(other);
  EXPECT_NE(handler->getFirewallManager(other, false, false), nullptr);
  handler->remoteIPChanged(std::vector<Proto_Addr>());
}

TEST_F(RemoteIPChangedTest, ARunningDirectTestKeepsTheProber) {
  udp.onSend = nullptr;
  prober->startDirectTest();
  ASSERT_TRUE(prober->isBusy());
  FirewallManagerHandler::instance()->remoteIPChanged(rs);
  EXPECT_EQ(FirewallManagerHandler::instance()->getFirewallManager(rs, false, false), prober);
  EXPECT_NE(prober->getDirectTest(), nullptr);
}

TEST_F(RemoteIPChangedTest, WithoutAnOutsideAddressTheTimerStartsTheDirectTest) {
  udp.onSend = nullptr;
  // The address for the list is gone (another list's record only).
  const std::vector<Proto_Addr> fresh = list({"127.0.24.8:1:2"});
  FirewallManager* p = FirewallManagerHandler::instance()->getFirewallManager(fresh, false);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->getDirectTest(), nullptr);
  p->setStep(FirewallManager::STEP_FINISHED);
  EXPECT_EQ(FirewallManagerHandler::instance()->getFirewallManager(fresh, true), p);
  EXPECT_NE(p->getDirectTest(), nullptr);
  EXPECT_EQ(p->getStep(), FirewallManager::STEP_NEW);
}

// ---- An RS and two peers on loopback, each in a process of its own ----

namespace {

std::string probingNodeIni(const std::string& ip, const std::string& extra) {
  return zvtest::section("Network") + zvtest::text("LOCALIP", ip) + zvtest::dword("UDPPORT", 17260) +
         zvtest::dword("TCPPORT", 17261) + zvtest::text("SERVER", "127.0.24.1:17261:17260") + extra;
}

// The REMOTEDETAIL record of ip: firewall byte 0, NAT 0.
std::string openRecord(const char* ip) {
  return std::to_string(ACE_INET_Addr(static_cast<u_short>(0), ip, AF_INET).get_ip_address()) + "-0,0,";
}

}  // namespace

TEST(ProbingNodesTest, PeersOfAnRSFindNoFirewallAndNoTranslation) {
  zvtest::ReachNodeProcess rsNode(probingNodeIni("127.0.24.1", zvtest::dword("ISROOT", 1)));
  ASSERT_TRUE(rsNode.started()) << rsNode.output;
  zvtest::ReachNodeProcess first(probingNodeIni("127.0.24.2", ""));
  zvtest::ReachNodeProcess second(probingNodeIni("127.0.24.3", ""));
  ASSERT_TRUE(first.started()) << first.output;
  ASSERT_TRUE(second.started()) << second.output;
  // The first cycle's result is saved as soon as it is known.
  EXPECT_TRUE(zvtest::waitFor(
      [&] {
        return first.preferences().find(openRecord("127.0.24.2")) != std::string::npos &&
               second.preferences().find(openRecord("127.0.24.3")) != std::string::npos;
      },
      10000));
  first.stop();
  second.stop();
  rsNode.stop();
  EXPECT_NE(first.output.find("Setting UDP firewall to NO"), std::string::npos) << first.output;
  EXPECT_NE(second.output.find("Setting UDP firewall to NO"), std::string::npos) << second.output;
  EXPECT_NE(first.preferences().find(openRecord("127.0.24.2")), std::string::npos) << first.preferences();
  EXPECT_NE(second.preferences().find(openRecord("127.0.24.3")), std::string::npos) << second.preferences();
  // The RS makes no direct test.
  EXPECT_EQ(rsNode.output.find("Setting UDP firewall"), std::string::npos) << rsNode.output;
  EXPECT_EQ(rsNode.output.find("by UDP"), std::string::npos) << rsNode.output;
}

TEST_F(RemoteIPChangedTest, NoTickWorksAfterTheStop) {
  FirewallManagerHandler* handler = FirewallManagerHandler::instance();
  local->setTCPFirewall(rs, 0);
  prober->addTestCandidates(testNodes(1));
  ASSERT_EQ(prober->startProbeCycle(true), 1);
  // A tick that comes after the stop (the controller closes its connector
  // next) sends nothing.
  handler->fini();
  EXPECT_EQ(handler->handle_timeout(ACE_Time_Value::zero, nullptr), 0);
  EXPECT_EQ(prober->getStep(), FirewallManager::STEP_SEND);
  EXPECT_EQ(onUDP.size(), 0u);
  // Started again, the timer's work goes on.
  ASSERT_EQ(handler->ini(), 1);
  handler->handle_timeout(ACE_Time_Value::zero, nullptr);
  EXPECT_EQ(prober->getStep(), FirewallManager::STEP_WAIT_ANSWERS);
  EXPECT_EQ(onUDP.size(), 1u);
}
