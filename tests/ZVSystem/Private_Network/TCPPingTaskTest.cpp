// Connect-back probes over real loopback sockets: the node's connector
// reactor runs them, the answers go to a stub transport.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdIPPing.h"
#include "Private_Network/FirewallManager.h"
#include "Private_Network/FirewallManagerHandler.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/TCPPingTask.h"
#include "Private_System/MessageManager.h"
#include "common/NodeConfig.h"
#include "common/PlainSocket.h"
#include "common/SentCommands.h"
#include "common/StubTransport.h"
#include "common/TestUtil.h"

using namespace P2P::Network;
using P2P::System::MessageManager;
using zvtest::waitFor;

namespace {

ACE_INET_Addr inet(const std::string& ip, unsigned short port) { return ACE_INET_Addr(port, ip.c_str(), AF_INET); }

// Each case runs in a process of its own, side by side: one node address each.
std::string nodeIp() {
  static const char* const names[] = {"RefusedConnectAnswersUnreachableAtOnce",
                                      "UnansweredConnectAnswersUnreachableAtItsTimeOut",
                                      "MadeConnectionCarriesNoByteAndCloses", "TaskWithoutTransportNeverAnswers"};
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    if (name == names[i]) return "127.0.23." + std::to_string(20 + i);
  }
  return "127.0.23.29";
}

// A port of ip with nobody listening: bound, never listened on.
struct ClosedPort {
  int fd;
  unsigned short port;
  explicit ClosedPort(const std::string& ip) : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in at = zvtest::ipv4(ip.c_str(), 0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    port = zvtest::localPort(fd);
  }
  ~ClosedPort() { ::close(fd); }
};

class TCPPingTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config.reset(new zvtest::NodeDir(zvtest::section("Network") + zvtest::text("LOCALIP", nodeIp()) +
                                     zvtest::dword("UDPPORT", 17230) + zvtest::dword("TCPPORT", 17231) +
                                     zvtest::text("SERVER", "127.0.23.99:1:2")));
    ASSERT_EQ(MessageManager::instance()->ini(2), 1);
    ctl = NetworkController::instance();
    ASSERT_EQ(ctl->ini(nullptr), 1);
    ASSERT_NE(ctl->getConnectorReactor(), nullptr);
    rs.resize(1);
    rs[0].setAddr("127.0.23.99:1:2");
    prober = FirewallManagerHandler::instance()->getFirewallManager(rs, false);
    ASSERT_NE(prober, nullptr);
    ASSERT_NE(prober->getPingConnector(), nullptr);
  }
  void TearDown() override {
    TCPPingTask::setConnectTimeOut(ACE_Time_Value(10, 0));
    ctl->fini();
    MessageManager::instance()->fini();
    P2P::System::ZVSystem::fini();
  }
  // The prober's clean-up has deleted every finished task.
  bool cleanedUp() {
    return waitFor([&] {
      prober->tick();
      return prober->pingTaskCount() == 0;
    });
  }
  TCPPingTask* task(const ACE_INET_Addr& to, zvtest::StubTransport* via, uint32_t requestId = 81) {
    TCPPingTask* t = new TCPPingTask();
    t->setRSList(rs);
    t->setPingAddr(to);
    t->setRequestInfo(3, CmdIPPing::FLAG_CONNECT_BACK, requestId, via, &reply);
    return t;
  }

  std::unique_ptr<zvtest::NodeDir> config;
  NetworkController* ctl = nullptr;
  FirewallManager* prober = nullptr;
  std::vector<Proto_Addr> rs;
  ACE_INET_Addr reply = inet("127.0.23.3", 40123);
};

}  // namespace

TEST_F(TCPPingTaskTest, RefusedConnectAnswersUnreachableAtOnce) {
  ClosedPort closed("127.0.23.3");
  zvtest::StubTransport via(TransportLayer::TYPE_UDP);
  zvtest::SentCommands sent(via);
  const auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(prober->addTCPPingTask(task(inet("127.0.23.3", closed.port), &via)), 1);
  ASSERT_TRUE(waitFor([&] { return sent.size() == 1; }, 5000));
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
  CmdIPPing* answer = sent.as<CmdIPPing>(0);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->getResult(), TCPPingTask::RESULT_UNREACHABLE);
  EXPECT_EQ(answer->getType(), Command::TYPE_RESPONSE);
  EXPECT_EQ(answer->getRequestID(), 81u);
  EXPECT_EQ(answer->getTestID(), 3u);
  EXPECT_EQ(sent.at(0).to, reply);
  // Finished, then deleted by the next clean-up.
  ASSERT_TRUE(cleanedUp());
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(TCPPingTaskTest, UnansweredConnectAnswersUnreachableAtItsTimeOut) {
  // A listener that never accepts, its queue filled: the kernel drops the next SYN.
  zvtest::ListeningSocket full("127.0.23.3", 0);
  ASSERT_NE(full.port, 0);
  std::vector<int> fillers;
  for (int i = 0; i < 8; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ACE_INET_Addr to = inet("127.0.23.3", full.port);
    ::connect(fd, static_cast<sockaddr*>(to.get_addr()), to.get_size());
    fillers.push_back(fd);
  }
  // Wait until the last filler's connect is stuck.
  pollfd p{fillers.back(), POLLOUT, 0};
  ASSERT_EQ(::poll(&p, 1, 300), 0) << "the accept queue did not fill";

  TCPPingTask::setConnectTimeOut(ACE_Time_Value(0, 400000));
  zvtest::StubTransport via(TransportLayer::TYPE_UDP);
  zvtest::SentCommands sent(via);
  const auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(prober->addTCPPingTask(task(inet("127.0.23.3", full.port), &via)), 1);
  ASSERT_TRUE(waitFor([&] { return sent.size() == 1; }, 5000));
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(350));
  ASSERT_NE(sent.as<CmdIPPing>(0), nullptr);
  EXPECT_EQ(sent.as<CmdIPPing>(0)->getResult(), TCPPingTask::RESULT_UNREACHABLE);
  ASSERT_TRUE(cleanedUp());
  for (int fd : fillers) ::close(fd);
}

TEST_F(TCPPingTaskTest, MadeConnectionCarriesNoByteAndCloses) {
  zvtest::ListeningSocket listener("127.0.23.3");
  ASSERT_NE(listener.port, 0);
  // Over UDP the answer names the port the asker's datagrams came from; over
  // TCP the port of its request.
  struct Case {
    unsigned short via;
    unsigned short port;
  };
  const Case cases[] = {{TransportLayer::TYPE_UDP, 40123}, {TransportLayer::TYPE_TCP, listener.port}};
  uint32_t requestId = 90;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.via);
    zvtest::StubTransport via(c.via);
    zvtest::SentCommands sent(via);
    ASSERT_EQ(prober->addTCPPingTask(task(inet("127.0.23.3", listener.port), &via, ++requestId)), 1);
    ASSERT_TRUE(waitFor([&] { return sent.size() == 1; }, 5000));
    CmdIPPing* answer = sent.as<CmdIPPing>(0);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->getResult(), TCPPingTask::RESULT_REACHABLE);
    EXPECT_EQ(answer->getRemoteTCPAddr(), inet("127.0.23.3", c.port));

    sockaddr_in from{};
    socklen_t size = sizeof from;
    int conn = ::accept(listener.fd, reinterpret_cast<sockaddr*>(&from), &size);
    ASSERT_GE(conn, 0);
    // From the node's own address, not the loopback default 127.0.0.1.
    EXPECT_EQ(from.sin_addr.s_addr, zvtest::ipv4(nodeIp().c_str(), 0).sin_addr.s_addr);
    pollfd p{conn, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 3000), 1);
    char byte;
    EXPECT_EQ(::recv(conn, &byte, 1, 0), 0) << "the probe sent a byte";
    ::close(conn);
    ASSERT_TRUE(cleanedUp());
    EXPECT_EQ(sent.size(), 1u);
  }
}

TEST_F(TCPPingTaskTest, TaskWithoutTransportNeverAnswers) {
  zvtest::ListeningSocket listener("127.0.23.3");
  // Without a transport there is no reply address: the prober refuses it and
  // its maker deletes it.
  TCPPingTask* orphan = new TCPPingTask();
  orphan->setRSList(rs);
  orphan->setPingAddr(inet("127.0.23.3", listener.port));
  orphan->setRequestInfo(3, 1, 82, nullptr, &reply);
  EXPECT_EQ(orphan->getReplyAddr(), nullptr);
  EXPECT_EQ(prober->addTCPPingTask(orphan), -1);
  // Started all the same, it connects, answers nobody and finishes.
  EXPECT_EQ(orphan->start(), 0);
  ASSERT_TRUE(waitFor([&] { return orphan->getState() == TCPPingTask::STATE_FINISHED; }, 5000));
  EXPECT_TRUE(orphan->isConnected());
  delete orphan;
  // A task for an RS list without a prober, or to a refused address, finishes at start.
  TCPPingTask* lost = new TCPPingTask();
  lost->setPingAddr(inet("127.0.23.3", listener.port));
  EXPECT_EQ(lost->start(), -1);
  EXPECT_EQ(lost->getState(), TCPPingTask::STATE_FINISHED);
  delete lost;
  zvtest::StubTransport via(TransportLayer::TYPE_UDP);
  zvtest::SentCommands sent(via);
  ASSERT_EQ(prober->addTCPPingTask(task(inet("224.0.0.1", listener.port), &via)), 1);
  prober->tick();
  EXPECT_EQ(prober->pingTaskCount(), 0u);
  EXPECT_EQ(sent.size(), 0u);
}
