// The direct test of one RS list over stub transports: answered over UDP,
// answered only over TCP, and stopped while it waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "Private_Network/Cmd/CmdIPPing.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/DirectTesting.h"
#include "Private_Network/FirewallManager.h"
#include "common/DropNewTCP.h"
#include "common/ProbeFixture.h"
#include "common/ProcessLogCapture.h"
#include "common/TcpNode.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"

using namespace P2P::Network;
using zvtest::inet;
using zvtest::waitFor;

namespace {

// Answers every IP-ping request sent over a stub, from another thread, as
// the RS would: its outside address is `seen`.
class Answerer {
 public:
  Answerer(zvtest::StubTransport& via, const ACE_INET_Addr& seen) : via_(via), seen_(seen) {
    via.result = 1;
    via.onSend = [this](Command* cmd, ACE_INET_Addr* to) {
      CmdIPPing* request = dynamic_cast<CmdIPPing*>(cmd);
      if (request == nullptr || request->getType() != Command::TYPE_REQUEST) return;
      const uint32_t id = request->getRequestID();
      const ACE_INET_Addr from = to != nullptr ? *to : ACE_INET_Addr();
      std::lock_guard<std::mutex> guard(lock_);
      threads_.emplace_back([this, id, from] {
        CmdIPPing* answer = new CmdIPPing();
        answer->setType(Command::TYPE_RESPONSE);
        answer->setRequestID(id);
        answer->setRemoteTCPAddr(seen_);
        ACE_INET_Addr peer = from;
        CommandManager::instance()->handleCommand(answer, &via_, &peer);
        answer->release();
      });
    };
  }
  ~Answerer() {
    via_.onSend = nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    for (std::thread& t : threads_) t.join();
  }

 private:
  zvtest::StubTransport& via_;
  ACE_INET_Addr seen_;
  std::mutex lock_;
  std::vector<std::thread> threads_;
};

class DirectTestingTest : public zvtest::ProbeFixture {};

long long msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST_F(DirectTestingTest, AnsweredOverUDPSetsTheUDPFirewallToNo) {
  zvtest::ProcessLogCapture log;
  Answerer rsNode(udp, inet("127.0.24.10", 7002));
  DirectTesting test(rs);
  ASSERT_EQ(test.start(), 0);
  ASSERT_TRUE(waitFor([&] { return test.isDone(); }));
  test.stop();
  EXPECT_EQ(local->getUDPFirewall(rs), 0);
  // Its outside address is its own: no translation.
  EXPECT_EQ(local->getNATType(rs), 0);
  EXPECT_EQ(log.count("Setting UDP firewall to NO"), 1);
  EXPECT_EQ(tcpConnects().load(), 0);
}

TEST_F(DirectTestingTest, AnsweredOnlyOverTCPSetsTheUDPFirewallToEnable) {
  zvtest::ProcessLogCapture log;
  udp.onSend = nullptr;
  udp.result = 1;
  Answerer rsNode(tcp, inet("203.0.113.5", 7001));
  DirectTesting test(rs);
  ASSERT_EQ(test.start(), 0);
  // The UDP probe waits its 20 s on the clock. Its wait starts just after
  // the send, so the clock moves on until the thread has given UDP up.
  ASSERT_TRUE(waitFor([&] {
    if (log.count("by UDP") > 0) return true;
    zv::platform::advanceClock(DirectTesting::PROBE_WAIT_SECONDS * 1000 + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return false;
  }));
  ASSERT_TRUE(waitFor([&] { return test.isDone(); }));
  test.stop();
  EXPECT_EQ(local->getUDPFirewall(rs), 1);
  EXPECT_EQ(log.count("Can't reach to 127.0.24.1 :6667 by UDP"), 1) << log.text();
  EXPECT_EQ(log.count("Setting UDP firewall to ENABLE"), 1);
  EXPECT_EQ(log.count("Setting UDP firewall to NO"), 0);
  // Through the connector: this once pinned a blocking connect, which held
  // a stop up for as long as a silent server let the connect run.
  EXPECT_EQ(tcpConnects().load(), 1);
  EXPECT_FALSE(lastTCPFlag().load());
  // An outside address that is not this machine's: learnt, and translated.
  EXPECT_EQ(local->getRemoteIntIP(rs), inet("203.0.113.5", 0).get_ip_address());
  EXPECT_EQ(local->getNATType(rs), 1);
}

TEST_F(DirectTestingTest, ForcedStopEndsTheWaitWithinASecond) {
  udp.onSend = nullptr;
  udp.result = 1;
  DirectTesting waiting(rs);
  ASSERT_EQ(waiting.start(), 0);
  ASSERT_TRUE(waitFor([&] { return udp.sends.load() >= 1; }));
  auto start = std::chrono::steady_clock::now();
  waiting.stop();
  EXPECT_LT(msSince(start), 2000);
  EXPECT_FALSE(waiting.isDone());
  EXPECT_EQ(local->getUDPFirewall(rs), 0xF);

  // An empty list keeps it idle until stopped.
  DirectTesting idle{std::vector<Proto_Addr>()};
  ASSERT_EQ(idle.start(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  start = std::chrono::steady_clock::now();
  idle.stop();
  EXPECT_LT(msSince(start), 2000);
}

TEST_F(DirectTestingTest, ProberStartsItAndDeletesItOnceDone) {
  Answerer rsNode(udp, inet("127.0.24.10", 7002));
  local->setTCPFirewall(rs, 0);
  prober->startDirectTest();
  DirectTesting* test = prober->getDirectTest();
  ASSERT_NE(test, nullptr);
  EXPECT_TRUE(prober->isBusy());
  ASSERT_TRUE(waitFor([&] { return test->isDone(); }));
  EXPECT_FALSE(prober->isBusy());
  prober->tick();
  EXPECT_EQ(prober->getDirectTest(), nullptr);
}

TEST_F(DirectTestingTest, NeverOnAnRS) {
  local->setType(NodeInformation::TYPE_RS);
  prober->startDirectTest();
  EXPECT_EQ(prober->getDirectTest(), nullptr);
  EXPECT_EQ(prober->ini(true), 1);
  EXPECT_EQ(prober->getDirectTest(), nullptr);
}

TEST_F(DirectTestingTest, FiniStopsARunningTest) {
  udp.onSend = nullptr;
  udp.result = 1;
  prober->startDirectTest();
  ASSERT_NE(prober->getDirectTest(), nullptr);
  ASSERT_TRUE(waitFor([&] { return udp.sends.load() >= 1; }));
  const auto start = std::chrono::steady_clock::now();
  prober->fini();
  EXPECT_LT(msSince(start), 2000);
  EXPECT_EQ(prober->getDirectTest(), nullptr);
}

// A stop while the TCP probe connects to a root server that drops SYNs, on
// a started node with its real connector: the connect is given up at once.
TEST(DirectTestingSilentServer, AStopDuringTheConnectEndsWithinTwoSeconds) {
  if (!zvtest::DropNewTCP::usable()) GTEST_SKIP() << "needs root and nft";
  zvtest::TcpNode node;
  ASSERT_TRUE(node.start("127.0.24.30", 7300, zvtest::dword("UDPPORT", 7301)));
  zvtest::DropNewTCP silent("127.0.24.31", "7310", "dt24");
  ASSERT_TRUE(silent.ok());
  Proto_Addr server;
  ASSERT_EQ(server.setAddr("127.0.24.31:7310:7311"), 0);
  zvtest::ProcessLogCapture log;
  DirectTesting test({server});
  ASSERT_EQ(test.start(), 0);
  // Nothing answers on UDP: the clock moves the probe's wait on, in steps
  // short enough that the TCP probe's wait, begun after one, outlasts the next.
  ASSERT_TRUE(waitFor([&] {
    if (log.count("by UDP") > 0) return true;
    zv::platform::advanceClock(DirectTesting::PROBE_WAIT_SECONDS * 1000 / 4 + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return false;
  }));
  // Into the TCP connect.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  test.stop();
  EXPECT_LT(msSince(start), 2000);
  EXPECT_FALSE(test.isDone());
}
