// The connection helpers of NetworkUtil: the blocking connect with its
// retries, the connect through the controller's connector, and the two
// reachability probes.

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/TCPSvcHandler.h"
#include "Private_System/ErrorCode.h"
#include "common/EchoFamily.h"
#include "common/LogCapture.h"
#include "common/PlainSocket.h"
#include "common/RunningClock.h"
#include "common/TcpNode.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"

using P2P::Network::CommandManager;
using P2P::Network::NetworkUtil;
using P2P::Network::TCPSvcHandler;
using P2P::Network::TransportLayer;
using P2P::System::ErrorCode;
using namespace zvtest;

namespace {

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(NetworkUtilTcp, TheBlockingConnectToAClosedPortFailsAfterThreeAttemptsOneSecondApart) {
  P2P::System::ZVSystem::init();
  // The pauses run on the clock seam: move it on instead of waiting.
  zvtest::RunningClock ticker;
  const uint64_t before = zv::platform::clockOffsetMs();
  LogCapture log;
  ACE_INET_Addr to(7999, "127.0.16.50", AF_INET);
  TCPSvcHandler* out = reinterpret_cast<TCPSvcHandler*>(1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(NetworkUtil::createTCPConnection(0, to, out, 1), -1);
  const auto took = std::chrono::steady_clock::now() - start;
  ticker.stop();
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(lastErrorIs(10, 10061));
  const std::string text = log.text();
  EXPECT_EQ(count(text, "connected failed, error code 10061, remote ip 127.0.16.50:7999 , retry :"), 3u) << text;
  for (const char* retry : {"retry :0", "retry :1", "retry :2"}) EXPECT_NE(text.find(retry), std::string::npos);
  // Three pauses of a second, on the seam rather than the wall clock.
  EXPECT_GE(zv::platform::clockOffsetMs() - before, 3000u);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 2500);
  P2P::System::ZVSystem::fini();
}

TEST(NetworkUtilTcp, TheNonBlockingConnectGoesThroughTheConnectorAndReportsThroughTheHandler) {
  P2P::System::ZVSystem::init();
  ACE_INET_Addr closed(7999, "127.0.16.51", AF_INET);
  TCPSvcHandler* out = nullptr;
  // No connector before the controller starts.
  EXPECT_EQ(NetworkUtil::createTCPConnection(closed, out, false, nullptr, ACE_Time_Value(5), 1), -1);
  EXPECT_TRUE(lastErrorIs(20, 20));
  EXPECT_EQ(out, nullptr);

  TcpNode node;
  ASSERT_TRUE(node.start("127.0.16.51", 7000));
  {
    ConnectionRecorder failed;
    const int rc = NetworkUtil::createTCPConnection(closed, out, false, &failed, ACE_Time_Value(5), 1);
    // Loopback may refuse at once or a moment later; the handler tells either way.
    EXPECT_TRUE(waitFor([&] { return failed.state == TransportLayer::STATE_CLOSED; }));
    if (rc == 1) {
      ASSERT_NE(out, nullptr);
      EXPECT_TRUE(out->isConnectorMade());
      out->release_ref();
    } else {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(out, nullptr);
    }
    EXPECT_TRUE(waitFor([&] { return failed.closes == 1; }));
  }
  {
    ConnectionRecorder opened;
    ACE_INET_Addr listening(7000, "127.0.16.51", AF_INET);
    ASSERT_EQ(NetworkUtil::createTCPConnection(listening, out, false, &opened, ACE_Time_Value(5), 1), 1);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(waitFor([&] { return opened.state == TransportLayer::STATE_CONNECTED; }));
    EchoLog log;
    EchoCmd* request = new EchoCmd("nb", &log);
    request->setRequestID(CommandManager::instance()->increase());
    ASSERT_EQ(CommandManager::instance()->sendCommand(request, out, nullptr), 1);
    EXPECT_TRUE(waitFor([&] { return log.responses == 1; }));
    request->release();
    out->release_ref();
    EXPECT_TRUE(waitFor([&] { return opened.closes == 1; }));
  }
  {
    // Sent while the connect is still under way: written once it opens.
    ConnectionRecorder early;
    ACE_INET_Addr listening(7000, "127.0.16.51", AF_INET);
    ASSERT_EQ(NetworkUtil::createTCPConnection(listening, out, false, &early, ACE_Time_Value(5), 1), 1);
    EchoLog log;
    EchoCmd* request = new EchoCmd("early", &log);
    request->setRequestID(CommandManager::instance()->increase());
    ASSERT_EQ(CommandManager::instance()->sendCommand(request, out, nullptr), 1);
    EXPECT_TRUE(waitFor([&] { return log.responses == 1; }));
    request->release();
    out->release_ref();
    EXPECT_TRUE(waitFor([&] { return early.closes == 1; }));
  }
}

TEST(NetworkUtilTcp, TheReachabilityProbesAnswerTheirCodes) {
  P2P::System::ZVSystem::init();
  int listener = listenOn("127.0.16.52", 7000);
  ASSERT_GE(listener, 0);
  struct Case {
    const char* host;
    unsigned short port;
    int connectable;
    int test;
  } cases[] = {
      {"127.0.16.52", 7000, 0, 0},
      {"127.0.16.52", 7001, -3, -1},
      {nullptr, 7000, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NetworkUtil::isTCPConnectable(c.host, c.port), c.connectable) << c.port;
    if (c.host == nullptr) continue;
    LogCapture log;
    ErrorCode::setLastErrorCode(0, 0);
    EXPECT_EQ(NetworkUtil::testTCPConnection(ACE_INET_Addr(c.port, c.host, AF_INET)), c.test) << c.port;
    if (c.test == -1) {
      EXPECT_TRUE(lastErrorIs(10, 10061));
      EXPECT_NE(log.text().find("[NetworkUtil::testTCPConnection], error code:10061 ,peer 127.0.16.52:7001"),
                std::string::npos)
          << log.text();
    }
  }
  ::close(listener);
  P2P::System::ZVSystem::fini();
}

// The blocking connect hands back an open handler: its callback must already have heard the
// connected state, as the connector's callers do.
TEST(NetworkUtilTcp, TheBlockingConnectReportsConnectedToItsCallback) {
  TcpNode node;
  ASSERT_TRUE(node.start("127.0.16.53", 7000));
  ConnectionRecorder recorder;
  ACE_INET_Addr listening(7000, "127.0.16.53", AF_INET);
  TCPSvcHandler* out = nullptr;
  ASSERT_EQ(NetworkUtil::createTCPConnection(listening, out, true, &recorder, ACE_Time_Value(5), 1), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(recorder.state, TransportLayer::STATE_CONNECTED);
  EXPECT_EQ(recorder.stateChanges, 1);
  out->release_ref();
  EXPECT_TRUE(waitFor([&] { return recorder.closes == 1; }));
}

TEST(NetworkUtilTcp, OutgoingConnectionsStartFromTheNodesOwnAddress) {
  // Unbound, a loopback connect would start from 127.0.0.1.
  TcpNode node;
  ASSERT_TRUE(node.start("127.0.63.20", 7000));
  ACE_INET_Addr bound;
  ASSERT_TRUE(NetworkUtil::localBindAddr(bound));
  EXPECT_EQ(bound, ACE_INET_Addr(static_cast<u_short>(0), "127.0.63.20", AF_INET));
  ListeningSocket listener("127.0.63.21");
  ASSERT_NE(listener.port, 0);
  for (const bool blocking : {true, false}) {
    SCOPED_TRACE(blocking ? "blocking" : "through the connector");
    ConnectionRecorder recorder;
    ACE_INET_Addr to(listener.port, "127.0.63.21", AF_INET);
    TCPSvcHandler* out = nullptr;
    ASSERT_GE(NetworkUtil::createTCPConnection(to, out, blocking, &recorder, ACE_Time_Value(5), 1), 0);
    ASSERT_NE(out, nullptr);
    pollfd ready = {listener.fd, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 5000), 1);
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const int conn = ::accept(listener.fd, reinterpret_cast<sockaddr*>(&from), &size);
    ASSERT_GE(conn, 0);
    EXPECT_EQ(from.sin_addr.s_addr, ipv4("127.0.63.20", 0).sin_addr.s_addr);
    ::close(conn);
    out->release_ref();
    EXPECT_TRUE(waitFor([&] { return recorder.closes == 1; }));
  }
}
