#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/Cmd/CmdSmartPt.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Network/UDPSvcHandlerV5.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/MessageHandler.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ThreadRole.h"
#include "Private_System/ZVSystem.h"
#include "common/LogCapture.h"
#include "common/NodeConfig.h"
#include "common/NodeSocket.h"
#include "common/StubTransport.h"
#include "common/EchoFamily.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"

using namespace P2P::Network;
using P2P::System::ErrorCode;
using P2P::System::MessageManager;
using zvtest::EchoFamily;
using zvtest::waitFor;

namespace {

const unsigned short kNodePort = 17010;

// Each case runs in a process of its own, side by side: one node address each.
std::string nodeIp() {
  static const char* const names[] = {"TwoProcessesExchangeARequestOverSlotZero",
                                      "WaitEndsAfterTheCommandsTimeTimesItsTriesWhenThePeerDrops",
                                      "ClearingKeepWaitingEndsTheWaitAtOnce",
                                      "WaitIsRefusedOnThreadsThatDeliverAnswers",
                                      "SendFailuresSetTheirErrors",
                                      "ResponseTakesTheCallersReference"};
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    if (name == names[i]) return "127.0.17." + std::to_string(30 + i);
  }
  return "127.0.17.29";
}

// An address of ip 0 (an outside ip not known yet) is no text setAddr takes:
// it gets the ports of the text alone.
Proto_Addr node(const char* text) {
  Proto_Addr a;
  const std::string t(text);
  if (t.rfind("0.0.0.0:", 0) == 0) {
    Proto_Addr ports;
    EXPECT_EQ(ports.setAddr(("0.0.0.1" + t.substr(7)).c_str()), 0) << text;
    a.setTCPPort(ports.getTCPPort());
    a.setUDPPort(ports.getUDPPort());
    return a;
  }
  EXPECT_EQ(a.setAddr(text), 0) << text;
  return a;
}

struct Result {
  int rc = 0;
  int type = 0;
  int code = 0;
  long ms = 0;
};

// The caller's reference stays in the smart pointer; one more is kept for the test.
struct Sent {
  zvtest::EchoCmd* cmd;
  CmdSmartPt pt;
  explicit Sent(const std::string& payload) : cmd(new zvtest::EchoCmd(payload)), pt(cmd) { cmd->addref(); }
  ~Sent() { cmd->release(); }
};

class NetworkUtilSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config.reset(new zvtest::NodeDir(zvtest::section("Network") + zvtest::text("LOCALIP", nodeIp()) +
                                     zvtest::dword("UDPPORT", kNodePort) + zvtest::dword("TCPPORT", kNodePort + 1) +
                                     zvtest::text("SERVER", "127.0.17.99:1:2")));
    ASSERT_EQ(MessageManager::instance()->ini(2), 1);
    ctl = NetworkController::instance();
    ASSERT_EQ(ctl->ini(nullptr), 1);
    ASSERT_NE(ctl->getUDPCmdTransportLayer(), nullptr);
    EchoFamily::reset();
    EchoFamily::mode = EchoFamily::ANSWER;
    EchoFamily::registerFactory();
    rs.push_back(node("127.0.17.99:1:2"));
  }
  void TearDown() override {
    zvtest::stopNodeSocket(peer);
    ctl->fini();
    MessageManager::instance()->fini();
    CommandFactory::destroyFactory();
    P2P::System::ZVSystem::fini();
  }
  // A second node in this process, on its own socket.
  void startPeer(const char* ip, unsigned short port) {
    peer = new UDPSvcHandlerV5();
    ASSERT_TRUE(zvtest::runNodeSocket(peer, ACE_INET_Addr(port, ip, AF_INET)));
  }

  std::unique_ptr<zvtest::NodeDir> config;
  NetworkController* ctl = nullptr;
  UDPSvcHandlerV5* peer = nullptr;
  std::vector<Proto_Addr> rs;
};

void capture(Result& r, int rc) {
  r.rc = rc;
  r.type = ErrorCode::getLastErrorCode().getType();
  r.code = ErrorCode::getLastErrorCode().getErrorCode();
}

}  // namespace

TEST_F(NetworkUtilSendTest, TwoProcessesExchangeARequestOverSlotZero) {
  zvtest::TempDir dir;
  const std::string ready = dir.file("ready");
  const std::string stop = dir.file("stop");
  std::string output;
  std::thread other([&] {
    zvtest::runProgram(zvtest::helperPath("udp_peer"), {"127.0.17.11", "17020", "answer", ready, stop}, &output);
  });
  ASSERT_TRUE(waitFor([&] { return zvtest::fileExists(ready); }));
  const Proto_Addr to = node("127.0.17.11:17021:17020");

  {
    Sent req(std::string(2000, 'r'));
    ACE_INET_Addr chosen;
    EXPECT_EQ(NetworkUtil::sendRequestCmd(rs, req.pt, to, 0x00, 0, 1, &chosen), 1);
    EXPECT_EQ(chosen, ACE_INET_Addr(17020, "127.0.17.11", AF_INET));
    EXPECT_EQ(req.cmd->getType(), Command::TYPE_REQUEST);
    ASSERT_NE(req.cmd->getResponseCommand(), nullptr);
    EXPECT_EQ(req.cmd->getResponseCommand()->getRequestID(), req.cmd->getRequestID());
    EXPECT_EQ(static_cast<zvtest::EchoCmd*>(req.cmd->getResponseCommand())->payload(), std::string(2000, 'r'));
  }
  {
    // Without wait: 1 at once, the answer follows.
    Sent req("later");
    EXPECT_EQ(NetworkUtil::sendRequestCmd(rs, req.pt, to, 0xFF, 0, 0, nullptr), 1);
    EXPECT_TRUE(waitFor([&] { return req.cmd->getResponseState() != 0; }));
  }
  {
    Sent note("note");
    EXPECT_EQ(NetworkUtil::sendNotifyCmd(rs, note.pt, to, 0x00, 0, nullptr), 0);
    EXPECT_EQ(note.cmd->getType(), Command::TYPE_ONEWAY);
    // The peer's command slot keeps the order: once this is answered, the note was handled.
    Sent last("last");
    EXPECT_EQ(NetworkUtil::sendRequestCmd(rs, last.pt, to, 0x00, 0, 1, nullptr), 1);
  }
  zvtest::writeFile(stop, "");
  other.join();
  EXPECT_NE(output.find("requests=4"), std::string::npos) << output;
  EXPECT_EQ(EchoFamily::responses, 3);
}

TEST_F(NetworkUtilSendTest, WaitEndsAfterTheCommandsTimeTimesItsTriesWhenThePeerDrops) {
  startPeer("127.0.17.12", 17030);
  EchoFamily::mode = EchoFamily::DROP;
  Sent req("dropped");
  Result r;
  std::atomic<bool> done{false};
  std::thread sender([&] {
    capture(r, NetworkUtil::sendRequestCmd(rs, req.pt, node("127.0.17.12:1:17030"), 0, 0, 1, nullptr));
    done = true;
  });
  ASSERT_TRUE(waitFor([&] { return EchoFamily::requests == 1; }));
  // 5 s x (3 retries + 1) = 20 s by the core's clock.
  zv::platform::advanceClock(19000);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done);
  zv::platform::advanceClock(1000);
  // The peer may see the request before the sender starts its wait, so the
  // wait can begin a step later than the first advance: give it more steps.
  bool ended = waitFor([&] { return done.load(); }, 1000);
  for (int i = 0; !ended && i < 20; ++i) {
    zv::platform::advanceClock(1000);
    ended = waitFor([&] { return done.load(); }, 500);
  }
  ASSERT_TRUE(ended);
  sender.join();
  EXPECT_EQ(r.rc, -1);
  EXPECT_EQ(r.type, 20);
  EXPECT_EQ(r.code, 38);
}

TEST_F(NetworkUtilSendTest, ClearingKeepWaitingEndsTheWaitAtOnce) {
  startPeer("127.0.17.13", 17040);
  EchoFamily::mode = EchoFamily::DROP;
  Sent req("dropped");
  ASSERT_EQ(NetworkUtil::sendRequestCmd(rs, req.pt, node("127.0.17.13:1:17040"), 0, 0, 0, nullptr), 1);
  bool keepWaiting = true;
  Result r;
  std::atomic<long long> returnedAt{0};
  std::thread waiter([&] {
    zvtest::LogCapture log;
    capture(r, NetworkUtil::waitingCommandResponse(req.cmd, keepWaiting, 0));
    returnedAt = std::chrono::duration_cast<std::chrono::microseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
                     .count();
    EXPECT_NE(log.text().find("[NetworkUtil::waitingCommandResponse] Time out occurred when waiting  the command Echo "
                              "for response with request id " +
                              std::to_string(req.cmd->getRequestID())),
              std::string::npos)
        << log.text();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const long long clearedAt =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  __atomic_store_n(&keepWaiting, false, __ATOMIC_RELEASE);
  waiter.join();
  EXPECT_EQ(r.rc, -1);
  EXPECT_EQ(r.code, 38);
  // About one 5 ms poll; the bound leaves room for a loaded machine.
  EXPECT_LT(returnedAt - clearedAt, 100000);
}

namespace {

// Sends a request with wait from a message-loop thread.
class WaitingHandler : public P2P::System::MessageHandler {
 public:
  WaitingHandler(std::vector<Proto_Addr>& rs, const Proto_Addr& to) : rs_(rs), to_(to) {}
  void onMessage(P2P::System::Message*) override {
    Sent req("from a loop thread");
    const auto start = std::chrono::steady_clock::now();
    capture(result, NetworkUtil::sendRequestCmd(rs_, req.pt, to_, 0, 0, 1, nullptr));
    result.ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    done = true;
  }
  Result result;
  std::atomic<bool> done{false};

 private:
  std::vector<Proto_Addr>& rs_;
  Proto_Addr to_;
};

}  // namespace

TEST_F(NetworkUtilSendTest, WaitIsRefusedOnThreadsThatDeliverAnswers) {
  startPeer("127.0.17.14", 17050);
  WaitingHandler handler(rs, node("127.0.17.14:1:17050"));
  MessageManager::instance()->registerHandler(&handler);
  ASSERT_EQ(MessageManager::instance()->postMessage(handler.getMsgHandle(), 1, nullptr), 1);
  ASSERT_TRUE(waitFor([&] { return handler.done.load(); }));
  MessageManager::instance()->deRegisterHandler(handler.getMsgHandle());
  EXPECT_EQ(handler.result.rc, -1);
  EXPECT_EQ(handler.result.type, 20);
  EXPECT_EQ(handler.result.code, 38);
  EXPECT_LT(handler.result.ms, 1000);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(EchoFamily::requests, 0);  // nothing went out

  for (P2P::System::ThreadRole::Role role :
       {P2P::System::ThreadRole::ROLE_REACTOR, P2P::System::ThreadRole::ROLE_COMMAND_TIMER}) {
    Result r;
    std::thread t([&] {
      P2P::System::ThreadRole::mark(role);
      Sent req("x");
      bool keep = true;
      capture(r, NetworkUtil::waitingCommandResponse(req.cmd, keep, 30));
    });
    t.join();
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 38);
  }
}

TEST_F(NetworkUtilSendTest, SendFailuresSetTheirErrors) {
  struct Case {
    const char* what;
    unsigned char firewall;
    size_t payload;
    int code;
    const char* log;
  };
  const Case cases[] = {
      {"no transport: UDP blocked and no TCP connections", 0x10, 1, 27,
       "[NetworkUtil::sendCmd]The Command Transport Layer to 127.0.17.15:1:17060 is NULL, firewall:16, nat:7"},
      {"the socket refuses a command too long for a datagram", 0x00, 70000, 2100,
       "[NetworkUtil::sendCmd]Failed to send command to 127.0.17.15:1:17060"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sent req(std::string(c.payload, 'f'));
    zvtest::LogCapture log;
    ErrorCode::setLastErrorCode(0, 0);
    ACE_INET_Addr chosen(static_cast<u_short>(1), "127.0.0.1", AF_INET);
    EXPECT_EQ(NetworkUtil::sendRequestCmd(rs, req.pt, node("127.0.17.15:1:17060"), c.firewall, 7, 1, &chosen), -1);
    EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), 20);
    EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), c.code);
    EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
    EXPECT_EQ(chosen.get_port_number(), 1);  // untouched on failure
  }
}

TEST_F(NetworkUtilSendTest, ResponseTakesTheCallersReference) {
  zvtest::StubTransport via(TransportLayer::TYPE_TCP);
  via.result = 1;
  ACE_INET_Addr to(static_cast<u_short>(5), "127.0.17.16", AF_INET);
  zvtest::EchoCmd* answer = new zvtest::EchoCmd("a");
  answer->addref();
  uint8_t type = 0;
  uint32_t id = 0;
  via.onSend = [&](Command* cmd, ACE_INET_Addr* addr) {
    type = cmd->getType();
    id = cmd->getRequestID();
    EXPECT_EQ(addr, &to);
  };
  EXPECT_EQ(NetworkUtil::sendResponseCmd(answer, 4242, &via, &to), 1);
  EXPECT_EQ(type, Command::TYPE_RESPONSE);
  EXPECT_EQ(id, 4242u);
  EXPECT_EQ(answer->ref_count(), 1);
  via.result = -1;
  answer->addref();
  EXPECT_EQ(NetworkUtil::sendResponseCmd(answer, 1, &via, &to), -1);
  answer->addref();
  EXPECT_EQ(NetworkUtil::sendResponseCmd(answer, 1, nullptr, &to), -1);
  EXPECT_EQ(answer->ref_count(), 1);
  answer->release();
}

TEST(NetworkUtilRemoteIP, LearnedFromTheSourceAddress) {
  zvtest::StubTransport udp(TransportLayer::TYPE_UDP);
  zvtest::StubTransport tcp(TransportLayer::TYPE_TCP);
  ACE_INET_Addr outside(static_cast<u_short>(4500), "198.18.0.7", AF_INET);
  ACE_INET_Addr loopback(static_cast<u_short>(4500), "127.0.17.20", AF_INET);
  ACE_INET_Addr noPort(static_cast<u_short>(0), "198.18.0.7", AF_INET);
  ACE_INET_Addr noIp(static_cast<u_short>(4500), static_cast<ACE_UINT32>(0));
  struct Case {
    const char* what;
    TransportLayer* via;
    ACE_INET_Addr* from;
    const char* before;
    bool skip;
    bool result;
    const char* after;
  };
  const Case cases[] = {
      {"UDP: ip and UDP port", &udp, &outside, "198.18.0.1:80:81", false, true, "198.18.0.7:80:4500"},
      {"TCP: only the ip", &tcp, &outside, "198.18.0.1:80:81", false, true, "198.18.0.7:80:81"},
      {"no transport: only the ip", nullptr, &outside, "0.0.0.0:80:81", false, true, "198.18.0.7:80:81"},
      {"same ip: nothing", &udp, &outside, "198.18.0.7:80:81", false, false, "198.18.0.7:80:81"},
      {"private source once an ip is known", &udp, &loopback, "198.18.0.1:80:81", false, false, "198.18.0.1:80:81"},
      {"private source while none is known", &udp, &loopback, "0.0.0.0:80:81", false, true, "127.0.17.20:80:4500"},
      {"skip", &udp, &outside, "0.0.0.0:80:81", true, false, "0.0.0.0:80:81"},
      {"no source", &udp, nullptr, "0.0.0.0:80:81", false, false, "0.0.0.0:80:81"},
      {"port 0", &udp, &noPort, "0.0.0.0:80:81", false, false, "0.0.0.0:80:81"},
      {"ip 0", &udp, &noIp, "0.0.0.0:80:81", false, false, "0.0.0.0:80:81"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Proto_Addr addr = node(c.before);
    EXPECT_EQ(NetworkUtil::updateNodeRemoteIP(c.via, c.from, addr, c.skip), c.result);
    EXPECT_STREQ(addr.getAddrStr(), c.after);
  }
}
