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
#include "common/SentCommands.h"
#include "common/StubTransport.h"
#include "common/TestUtil.h"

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
