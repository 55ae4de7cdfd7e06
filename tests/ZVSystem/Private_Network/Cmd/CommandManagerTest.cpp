#include <ace/INET_Addr.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/Cmd/Command.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Network/TransportLayerCallBack.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ZVSystem.h"
#include "common/HeldClock.h"
#include "common/LogCapture.h"
#include "common/ProcessLogCapture.h"
#include "platform/Clock.h"
#include "common/StubTransport.h"
#include "common/TestUtil.h"

using namespace P2P::Network;
using P2P::System::ErrorCode;
using P2P::System::MessageManager;

namespace {

using zvtest::waitFor;

void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// What happened to one request.
struct Outcome {
  std::atomic<int> responses{0};
  std::atomic<int> errors{0};
  std::atomic<int> requests{0};
  std::atomic<unsigned> lastError{0};
  std::atomic<TransportLayer*> errorTransport{nullptr};
  std::atomic<bool> errorAddrNull{false};
  std::atomic<int> deaths{0};
  int callbacks() const { return responses + errors; }
};

// A header-only command that reports to its Outcome.
class Req : public Command {
 public:
  Req(Outcome* out, uint8_t type, uint32_t id, int bytes = 0) : out_(out), bytes_(bytes) {
    setCommandID(CMD_PRE_SWITCH, 100);
    setType(type);
    setRequestID(id);
  }
  ~Req() override {
    if (out_ != nullptr) ++out_->deaths;
  }
  std::string comments() override { return "Req"; }
  uint16_t getChild() override { return 0; }
  void encoded_subclass(XMLProtocolOutput&) override {}
  bool decoded_subclass(NodeIterator&, NodeIterator&) override { return true; }
  int size() override {
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> g(hookLock_);
      hook = sizeHook_;
    }
    if (hook) hook();
    return bytes_ > 0 ? bytes_ : Command::size();
  }
  // The timer thread calls size() while the test may be setting the hook.
  void setSizeHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> g(hookLock_);
    sizeHook_ = std::move(hook);
  }
  int do_request(TransportLayer*, ACE_INET_Addr*) override {
    if (out_ != nullptr) ++out_->requests;
    return 7;
  }
  int do_response(Command*, TransportLayer*, ACE_INET_Addr*) override {
    if (out_ != nullptr) ++out_->responses;
    return 1;
  }
  int do_error(unsigned int error, TransportLayer* tl, ACE_INET_Addr* addr) override {
    if (hook) hook();
    if (out_ != nullptr) {
      out_->lastError = error;
      out_->errorTransport = tl;
      out_->errorAddrNull = addr == nullptr;
      ++out_->errors;
    }
    return 1;
  }
  std::function<void()> hook;
  // Runs inside the time-out check, after it found the request open.
  std::mutex hookLock_;
  std::function<void()> sizeHook_;

 private:
  Outcome* out_;
  int bytes_;
};

// An in-process transport: counts sends and references, answers what the
// test sets, and names the transport it runs over.
class FakeTransport : public zvtest::StubTransport {
 public:
  explicit FakeTransport(unsigned short type = TYPE_TCP, TransportLayer* carrier = nullptr)
      : StubTransport(type, carrier) {
    result = 0;
  }
  // A command released on a message thread drops its transport reference just
  // after its last callback: the test's transport must outlive that.
  ~FakeTransport() override {
    for (int i = 0; i < 2000 && refs.load() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

ACE_INET_Addr addr(const char* ip, unsigned short port) { return ACE_INET_Addr(port, ip, AF_INET); }

class CommandManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    mm = MessageManager::instance();
    ASSERT_EQ(mm->ini(2), 1);
    cm = CommandManager::instance();
    ASSERT_NE(cm, nullptr);
    ASSERT_EQ(cm->ini(2), 1);
  }
  void TearDown() override {
    cm->fini();
    mm->fini();
    P2P::System::ZVSystem::fini();
  }

  // A request with a fresh id, sent over tl; the caller's reference is kept.
  Req* send(Outcome& out, TransportLayer* tl, ACE_INET_Addr* to = nullptr, uint16_t retry = 3) {
    Req* r = new Req(&out, Command::TYPE_REQUEST, cm->increase());
    r->setRetry(retry);
    EXPECT_NE(cm->sendCommand(r, tl, to), -1);
    return r;
  }
  // Delivers an answer to request id as if it came over tl from `from`.
  int answer(uint32_t id, TransportLayer* tl, ACE_INET_Addr* from, uint8_t type = Command::TYPE_RESPONSE) {
    Req* a = new Req(nullptr, type, id);
    int rc = cm->handleCommand(a, tl, from);
    a->release();
    return rc;
  }
  bool isOpen(uint32_t id) {
    Command* c = cm->findCommand(id);
    if (c == nullptr) return false;
    c->release();
    return true;
  }
  static void expectLastError(int type, int code) {
    EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), type);
    EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), code);
  }

  MessageManager* mm = nullptr;
  CommandManager* cm = nullptr;
};

}  // namespace

TEST_F(CommandManagerTest, AnswerInTimeReachesDoResponseOnce) {
  for (uint8_t type : {Command::TYPE_RESPONSE, Command::TYPE_ERROR_RESPONSE}) {
    SCOPED_TRACE(static_cast<int>(type));
    FakeTransport tl;
    Outcome out;
    Req* r = send(out, &tl);
    EXPECT_EQ(r->ref_count(), 2);  // ours and the table's
    EXPECT_EQ(tl.refs, 2u);
    EXPECT_EQ(answer(r->getRequestID(), &tl, nullptr, type), 1);
    EXPECT_EQ(out.responses, 1);
    EXPECT_EQ(r->getResponseState(), type);
    EXPECT_EQ(r->ref_count(), 1);

    ErrorCode::setLastErrorCode(0, 0);
    EXPECT_EQ(answer(r->getRequestID(), &tl, nullptr, type), -1);  // a second answer has no request
    expectLastError(20, 36);

    zv::platform::advanceClock(60000);
    settle();
    EXPECT_EQ(tl.sends, 1);  // no resend: the timer went with the answer
    EXPECT_EQ(out.errors, 0);
    EXPECT_EQ(out.responses, 1);
    r->release();
    EXPECT_EQ(tl.refs, 1u);
  }
}

TEST_F(CommandManagerTest, UnansweredRequestIsResentThreeTimesThenFails) {
  FakeTransport tl;
  Outcome out;
  ACE_INET_Addr to = addr("127.0.0.2", 5000);
  std::vector<std::string> sentTo;
  std::mutex lock;
  tl.onSend = [&](Command*, ACE_INET_Addr* a) {
    std::lock_guard<std::mutex> g(lock);
    char text[64] = "";
    if (a != nullptr) a->addr_to_string(text, sizeof(text));
    sentTo.push_back(text);
  };
  Req* r = send(out, &tl, &to);
  const uint32_t id = r->getRequestID();
  r->release();
  for (int resend = 1; resend <= 3; ++resend) {
    // More than two periods, so each step finds more than the time-out since the last send.
    zv::platform::advanceClock(11000);
    ASSERT_TRUE(waitFor([&] { return tl.sends == 1 + resend; })) << resend;
    EXPECT_TRUE(isOpen(id));
  }
  EXPECT_EQ(out.errors, 0);
  zv::platform::advanceClock(11000);
  ASSERT_TRUE(waitFor([&] { return out.errors == 1; }));
  EXPECT_EQ(out.lastError, 20u);
  EXPECT_EQ(out.errorTransport, &tl);
  EXPECT_FALSE(out.errorAddrNull);
  EXPECT_EQ(tl.sends, 4);
  EXPECT_FALSE(isOpen(id));
  EXPECT_TRUE(waitFor([&] { return out.deaths == 1; }));
  std::lock_guard<std::mutex> g(lock);
  EXPECT_EQ(sentTo, std::vector<std::string>(4, "127.0.0.2:5000"));  // resends go to the same peer
  EXPECT_EQ(answer(id, &tl, &to), -1);  // too late
}

TEST_F(CommandManagerTest, RetryZeroFailsAtTheFirstExpiryPastTheTimeOut) {
  FakeTransport tl;
  Outcome out;
  Req* r = send(out, &tl, nullptr, 0);
  zv::platform::advanceClock(4000);
  settle();
  EXPECT_EQ(out.errors, 0);
  zv::platform::advanceClock(2000);
  ASSERT_TRUE(waitFor([&] { return out.errors == 1; }));
  EXPECT_EQ(out.lastError, 20u);
  EXPECT_EQ(tl.sends, 1);
  r->release();
}

TEST_F(CommandManagerTest, RefusedResendFailsTheRequestWithWriteError) {
  FakeTransport tl;
  Outcome out;
  Req* r = send(out, &tl);
  tl.result = -1;
  zv::platform::advanceClock(6000);
  ASSERT_TRUE(waitFor([&] { return out.errors == 1; }));
  EXPECT_EQ(out.lastError, 21u);
  EXPECT_EQ(tl.sends, 2);
  EXPECT_FALSE(isOpen(r->getRequestID()));
  zv::platform::advanceClock(60000);
  settle();
  EXPECT_EQ(out.errors, 1);
  EXPECT_EQ(tl.sends, 2);
  r->release();
}

// The request ends (answer or closing transport) while the time-out check
// that found it open is on its way to the resend: it must stay ended.
TEST_F(CommandManagerTest, RequestEndedDuringTheCheckIsNotResent) {
  for (int ending = 0; ending < 2; ++ending) {
    SCOPED_TRACE(ending);
    FakeTransport tl;
    tl.set_last_error_tl(10054);
    Outcome out;
    Req* r = send(out, &tl);
    const uint32_t id = r->getRequestID();
    std::atomic<int> fired{0};
    r->setSizeHook([&] {
      if (fired++ != 0) return;
      if (ending == 0) {
        answer(id, &tl, nullptr);
      } else {
        cm->setTransportLayerToNULL(&tl);
      }
    });
    zv::platform::advanceClock(6000);
    ASSERT_TRUE(waitFor([&] { return out.callbacks() == 1; }));
    for (int i = 0; i < 4; ++i) {
      zv::platform::advanceClock(11000);
      settle();
    }
    EXPECT_EQ(out.callbacks(), 1);
    EXPECT_EQ(out.responses, ending == 0 ? 1 : 0);
    EXPECT_EQ(tl.sends, 1);
    EXPECT_FALSE(isOpen(id));
    r->setSizeHook(nullptr);
    r->release();
    EXPECT_EQ(out.deaths, 1);
    EXPECT_EQ(tl.refs, 1u);
  }
}

TEST_F(CommandManagerTest, FiniFailsOpenRequestsAndRefusesSends) {
  FakeTransport tl;
  Outcome out;
  Req* r = send(out, &tl);
  EXPECT_EQ(cm->fini(), 1);
  EXPECT_EQ(out.errors, 1);
  EXPECT_EQ(out.lastError, 22u);
  EXPECT_EQ(out.errorTransport, nullptr);
  EXPECT_TRUE(out.errorAddrNull);
  EXPECT_EQ(r->ref_count(), 1);

  Outcome late;
  Req* after = new Req(&late, Command::TYPE_REQUEST, 99);
  ErrorCode::setLastErrorCode(0, 0);
  EXPECT_EQ(cm->sendCommand(after, &tl, nullptr), -1);
  expectLastError(20, 2105);
  EXPECT_EQ(after->ref_count(), 1);
  EXPECT_EQ(tl.sends, 1);
  EXPECT_EQ(answer(r->getRequestID(), &tl, nullptr), -1);

  // Started again, it works as before.
  ASSERT_EQ(cm->ini(2), 1);
  EXPECT_EQ(cm->sendCommand(after, &tl, nullptr), 0);
  EXPECT_EQ(answer(99, &tl, nullptr), 1);
  EXPECT_EQ(late.responses, 1);
  after->release();
  r->release();
  EXPECT_EQ(tl.refs, 1u);
}

TEST_F(CommandManagerTest, RequestStillQueuedForItsTimeOutIsToldAtFini) {
  // Without loop threads the time-out's do_error waits in the queue.
  mm->fini();
  FakeTransport tl;
  Outcome out;
  Req* r = send(out, &tl, nullptr, 0);
  zv::platform::advanceClock(6000);
  ASSERT_TRUE(waitFor([&] { return !isOpen(r->getRequestID()); }));
  EXPECT_EQ(out.errors, 0);
  cm->fini();
  EXPECT_EQ(out.errors, 1);
  EXPECT_EQ(out.lastError, 20u);
  r->release();
}

TEST_F(CommandManagerTest, ClosingTransportFailsItsRequestsWithItsError) {
  FakeTransport a, b;
  a.set_last_error_tl(10054);
  Outcome o1, o2, o3;
  Req* r1 = send(o1, &a);
  Req* r2 = send(o2, &a);
  Req* r3 = send(o3, &b);
  cm->setTransportLayerToNULL(nullptr);
  cm->setTransportLayerToNULL(&a);
  for (Outcome* o : {&o1, &o2}) {
    EXPECT_EQ(o->errors, 1);
    EXPECT_EQ(o->lastError, 10054u);
    EXPECT_EQ(o->errorTransport, &a);
  }
  EXPECT_EQ(a.refs, 1u);  // the failed requests dropped the transport
  EXPECT_EQ(o3.errors, 0);
  EXPECT_EQ(answer(r1->getRequestID(), &a, nullptr), -1);
  EXPECT_EQ(answer(r3->getRequestID(), &b, nullptr), 1);

  // The address form: only the requests to that peer.
  FakeTransport udp(TransportLayer::TYPE_UDP);
  udp.set_last_error_tl(10061);
  ACE_INET_Addr p2 = addr("127.0.0.2", 5000), p3 = addr("127.0.0.3", 5000);
  Outcome o4, o5;
  Req* r4 = send(o4, &udp, &p2);
  Req* r5 = send(o5, &udp, &p3);
  cm->setTransportLayerToNULL(&udp, addr("127.0.0.2", 5000));
  EXPECT_EQ(o4.errors, 1);
  EXPECT_EQ(o4.lastError, 10061u);
  EXPECT_EQ(o5.errors, 0);
  EXPECT_TRUE(isOpen(r5->getRequestID()));
  EXPECT_EQ(answer(r5->getRequestID(), &udp, &p3), 1);
  for (Req* r : {r1, r2, r3, r4, r5}) r->release();
}

// Where an answer may come from, by where its request went.
TEST_F(CommandManagerTest, AnswerIsMatchedByWhereItCameFrom) {
  FakeTransport conn;                                 // a TCP connection
  FakeTransport link(TransportLayer::TYPE_TCP, &conn);  // a TCP link over it
  FakeTransport proxyConn;                            // a connection to an HTTP proxy
  FakeTransport tunnel(TransportLayer::TYPE_TCP, &proxyConn);
  FakeTransport linkOverTunnel(TransportLayer::TYPE_TCP, &tunnel);
  FakeTransport other;
  FakeTransport udp(TransportLayer::TYPE_UDP);  // the node's shared socket
  FakeTransport udpLink(TransportLayer::TYPE_UDP, &udp);
  FakeTransport otherUdp(TransportLayer::TYPE_UDP);

  ACE_INET_Addr peer = addr("127.0.0.2", 5000), samePeerOtherPort = addr("127.0.0.2", 6000),
                otherPeer = addr("127.0.0.3", 5000);
  struct Case {
    const char* name;
    TransportLayer* sentOn;
    ACE_INET_Addr* sentTo;
    TransportLayer* answeredOn;
    ACE_INET_Addr* answeredFrom;
    bool accepted;
  };
  const Case cases[] = {
      {"same connection", &conn, nullptr, &conn, nullptr, true},
      {"link over the connection", &conn, nullptr, &link, &peer, true},
      {"unrelated connection", &conn, nullptr, &other, nullptr, false},
      {"no transport", &conn, nullptr, nullptr, nullptr, false},
      {"connection under the link", &link, nullptr, &conn, nullptr, false},
      {"through the tunnel", &tunnel, nullptr, &tunnel, nullptr, true},
      {"link over the tunnel", &tunnel, nullptr, &linkOverTunnel, nullptr, true},
      {"the proxy connection itself", &tunnel, nullptr, &proxyConn, nullptr, false},
      {"udp same address", &udp, &peer, &udp, &peer, true},
      {"udp same ip other port", &udp, &peer, &udp, &samePeerOtherPort, true},
      {"udp other ip", &udp, &peer, &udp, &otherPeer, false},
      {"udp no address", &udp, &peer, &udp, nullptr, false},
      {"udp link over the socket", &udp, &peer, &udpLink, &peer, true},
      {"udp link other ip", &udp, &peer, &udpLink, &otherPeer, false},
      {"another udp socket", &udp, &peer, &otherUdp, &peer, false},
      {"over a udp link, no address", &udpLink, nullptr, &udpLink, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome out;
    Req* r = send(out, c.sentOn, c.sentTo);
    ErrorCode::setLastErrorCode(0, 0);
    const int rc = answer(r->getRequestID(), c.answeredOn, c.answeredFrom);
    if (c.accepted) {
      EXPECT_EQ(rc, 1);
      EXPECT_EQ(out.responses, 1);
      EXPECT_FALSE(isOpen(r->getRequestID()));
    } else {
      EXPECT_EQ(rc, -1);
      expectLastError(20, 36);
      EXPECT_EQ(out.responses, 0);
      EXPECT_TRUE(isOpen(r->getRequestID()));  // the real answer may still come
      EXPECT_EQ(answer(r->getRequestID(), c.sentOn, c.sentTo), 1);
    }
    r->release();
  }
}

TEST_F(CommandManagerTest, ReceivedCommandsAreDispatchedByType) {
  struct Case {
    uint8_t type;
    int result;
    int requests;
  };
  const Case cases[] = {{0, 7, 1}, {Command::TYPE_REQUEST, 7, 1}, {Command::TYPE_ONEWAY, 7, 1}, {5, 7, 1},
                        {Command::TYPE_RESPONSE, -1, 0}, {Command::TYPE_ERROR_RESPONSE, -1, 0}};
  FakeTransport tl;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    Outcome out;
    Req* received = new Req(&out, c.type, 12345);
    ErrorCode::setLastErrorCode(0, 0);
    zvtest::LogCapture log;
    EXPECT_EQ(cm->handleCommand(received, &tl, nullptr), c.result);
    EXPECT_EQ(out.requests, c.requests);
    if (c.result == -1) {
      expectLastError(20, 36);
      EXPECT_NE(log.text().find("[CommandManager::handle_command]Can't find the corresponding command with request = "
                                "12345 \n"),
                std::string::npos)
          << log.text();
    }
    received->release();
  }
}

// A callback that keeps the default handle_command reaches the manager.
TEST_F(CommandManagerTest, DefaultCallbackHandsCommandsToTheManager) {
  class Quiet : public TransportLayerCallBack {
   public:
    int handle_data(ACE_Message_Block*, TransportLayer*, ACE_INET_Addr*) override { return 0; }
    const char* getInstanceName() override { return "Quiet"; }
    int close(TransportLayer*) override { return 0; }
    void onStateChange(TransportLayer*, TransportLayer::CONNECTIONSTATE) override {}
    int do_error(TransportLayer*, ErrorCode) override { return 0; }
  } callback;
  FakeTransport tl;
  Outcome out;
  Req* oneWay = new Req(&out, Command::TYPE_ONEWAY, 3);
  EXPECT_EQ(callback.handle_command(oneWay, &tl, nullptr), 7);
  EXPECT_EQ(out.requests, 1);
  oneWay->release();

  Outcome asked;
  Req* r = send(asked, &tl);
  Req* a = new Req(nullptr, Command::TYPE_RESPONSE, r->getRequestID());
  EXPECT_EQ(callback.handle_command(a, &tl, nullptr), 1);
  EXPECT_EQ(asked.responses, 1);
  a->release();
  r->release();
}

TEST_F(CommandManagerTest, SendRefusals) {
  FakeTransport tl, refusing;
  refusing.result = -1;
  Outcome out;
  Req* zero = new Req(&out, Command::TYPE_REQUEST, 0);
  Req* good = new Req(&out, Command::TYPE_REQUEST, 41);
  struct Case {
    const char* name;
    Command* cmd;
    TransportLayer* tl;
    const char* log;
  };
  const Case cases[] = {
      {"no command", nullptr, &tl, " or TL:"},
      {"no transport", good, nullptr, " or TL:"},
      {"request id 0", zero, &tl, "[CommandManager::sendCommand]cmd idPre:3, commandID:100 request ID is zero"},
      {"transport refuses", good, &refusing, "[CommandManager::sendData]send cmd with request id 41 error."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::LogCapture log;
    EXPECT_EQ(cm->sendCommand(c.cmd, c.tl, nullptr), -1);
    EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
  }
  EXPECT_FALSE(isOpen(41));
  EXPECT_EQ(good->ref_count(), 1);
  EXPECT_EQ(tl.sends, 0);
  zero->release();
  good->release();
  EXPECT_EQ(refusing.refs, 1u);
}

TEST_F(CommandManagerTest, SendingAnOpenIdAgainEntersItOnce) {
  FakeTransport tl;
  Outcome out;
  Req* r = send(out, &tl);
  EXPECT_EQ(cm->sendCommand(r, &tl, nullptr), 0);
  EXPECT_EQ(tl.sends, 2);
  EXPECT_EQ(r->ref_count(), 2);
  EXPECT_EQ(answer(r->getRequestID(), &tl, nullptr), 1);
  EXPECT_EQ(out.responses, 1);
  zv::platform::advanceClock(60000);
  settle();
  EXPECT_EQ(out.errors, 0);
  EXPECT_EQ(tl.sends, 2);
  r->release();
}

// A second request object with an open request's id is refused before it goes out: it could
// never be answered or time out, and its answer would end the first.
TEST_F(CommandManagerTest, SecondRequestWithAnOpenIdIsRefusedUnsent) {
  FakeTransport tl;
  Outcome first, second;
  Req* r = send(first, &tl);
  Req* twin = new Req(&second, Command::TYPE_REQUEST, r->getRequestID());
  {
    zvtest::LogCapture log;
    EXPECT_EQ(cm->sendCommand(twin, &tl, nullptr), -1);
    expectLastError(ErrorCode::TYPE_NETWORK, CommandManager::REQUEST_ID_IN_USE);
    EXPECT_NE(log.text().find("is in use by another command"), std::string::npos) << log.text();
  }
  EXPECT_EQ(tl.sends, 1);
  EXPECT_EQ(twin->ref_count(), 1);
  EXPECT_EQ(answer(r->getRequestID(), &tl, nullptr), 1);
  EXPECT_EQ(first.responses, 1);
  EXPECT_EQ(second.callbacks(), 0);
  twin->release();
  r->release();
}

// A response the transport refuses leaves this node's open request of the same id alone.
TEST_F(CommandManagerTest, RefusedResponseLeavesTheOpenRequest) {
  FakeTransport tl, refusing;
  refusing.result = -1;
  Outcome out;
  Req* r = send(out, &tl);
  Req* response = new Req(nullptr, Command::TYPE_RESPONSE, r->getRequestID());
  EXPECT_EQ(cm->sendCommand(response, &refusing, nullptr), -1);
  EXPECT_TRUE(isOpen(r->getRequestID()));
  EXPECT_EQ(answer(r->getRequestID(), &tl, nullptr), 1);
  response->release();
  r->release();
}

TEST_F(CommandManagerTest, RequestIdsStartAtOneAndWrapToOne) {
  EXPECT_EQ(cm->increase(), 1u);
  EXPECT_EQ(cm->increase(), 2u);
  struct Case {
    uint32_t last, next;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 2}, Case{0x7FFFFFFF, 0x80000000}, Case{0xFFFFFFFE, 0xFFFFFFFF},
                        Case{0xFFFFFFFF, 1}}) {
    EXPECT_EQ(CommandManager::nextRequestID(c.last), c.next) << c.last;
  }
}

// The queue's timer ids come back after a timer ends; a command whose timer
// ended must never cancel the timer of a newer one, and a command sent again
// gets a timer again.
TEST_F(CommandManagerTest, EndedTimerNeverCancelsANewerOne) {
  FakeTransport tl;
  Outcome first;
  Req* a = send(first, &tl, nullptr, 0);
  zv::platform::advanceClock(6000);
  ASSERT_TRUE(waitFor([&] { return first.errors == 1; }));
  EXPECT_NE(a->getTimerID(), -1);  // the ended timer is still recorded

  a->setRequestID(cm->increase());
  ASSERT_EQ(cm->sendCommand(a, &tl, nullptr), 0);
  zv::platform::advanceClock(6000);
  ASSERT_TRUE(waitFor([&] { return first.errors == 2; }));

  Outcome second;
  Req* b = send(second, &tl, nullptr, 0);
  a->release();  // asks for a's recorded timer to be cancelled
  ASSERT_TRUE(waitFor([&] { return first.deaths == 1; }));
  settle();  // let the message thread run the cancellation
  zv::platform::advanceClock(6000);
  ASSERT_TRUE(waitFor([&] { return second.errors == 1; }));
  EXPECT_EQ(second.lastError, 20u);
  b->release();
  EXPECT_EQ(cm->releaseTimerWhenCmdRelease(-1), -1);
}

// A full error queue holds a timed-out request back until there is room; it
// never drops its do_error.
TEST_F(CommandManagerTest, FullErrorQueueDefersButNeverDrops) {
  FakeTransport tl;
  std::mutex lock;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> blocked{0};
  auto gate = [&] {
    std::unique_lock<std::mutex> g(lock);
    ++blocked;
    cv.wait(g, [&] { return open; });
  };
  const int kCount = 8;
  const int kBytes = static_cast<int>(CommandManager::ERROR_QUEUE_BYTES / 4);
  Outcome out;
  std::vector<Req*> reqs;
  for (int i = 0; i < kCount; ++i) {
    Req* r = new Req(&out, Command::TYPE_REQUEST, cm->increase(), kBytes);
    r->setRetry(0);
    r->hook = gate;
    ASSERT_EQ(cm->sendCommand(r, &tl, nullptr), 0);
    reqs.push_back(r);
  }
  auto openCount = [&] {
    int n = 0;
    for (Req* r : reqs) n += isOpen(r->getRequestID()) ? 1 : 0;
    return n;
  };
  zv::platform::advanceClock(6000);
  // Both loop threads sit in a do_error; four more fit in the queue.
  ASSERT_TRUE(waitFor([&] { return blocked == 2 && openCount() <= kCount - 6 + 2; }));
  settle();
  const int deferred = openCount();
  EXPECT_GE(deferred, 2);
  {
    std::lock_guard<std::mutex> g(lock);
    open = true;
  }
  cv.notify_all();
  // The kept ones follow as soon as there is room, not at their next expiry.
  ASSERT_TRUE(waitFor([&] { return out.errors == kCount; }));
  EXPECT_EQ(out.lastError, 20u);
  EXPECT_EQ(openCount(), 0);
  for (Req* r : reqs) r->release();
}

// Far more requests time out at once than the error queue's bytes hold: all
// of them reach do_error after that one expiry, and the refusals are logged
// as what they are, once per burst rather than once per request.
TEST_F(CommandManagerTest, BurstOfTimeOutsIsDeliveredWithoutAnotherExpiry) {
  // One burst is what the one advance makes due: held, the clock does not
  // spread the sends, and with them the expiries, over the seconds a loaded
  // machine takes for 10000 of them.
  zvtest::HeldClock held;
  zvtest::ProcessLogCapture log;
  const std::string kRefused = "[Command::putErrorCommand]error queue full, request kept open";
  // The loop threads stay in their first do_error until the queue has refused
  // one, so the burst meets a full queue.
  std::atomic<bool> gateOpen{false};
  auto gate = [&] {
    while (!gateOpen) {
      if (log.count(kRefused) > 0) gateOpen = true;
      std::this_thread::yield();
    }
  };
  FakeTransport tl;
  const int kCount = 10000;
  const int kBytes = static_cast<int>(CommandManager::ERROR_QUEUE_BYTES / 4);
  Outcome out;
  std::vector<Req*> reqs;
  reqs.reserve(kCount);
  for (int i = 0; i < kCount; ++i) {
    Req* r = new Req(&out, Command::TYPE_REQUEST, cm->increase(), kBytes);
    r->setRetry(0);
    r->setTimeout(1, 0);
    r->hook = gate;
    ASSERT_EQ(cm->sendCommand(r, &tl, nullptr), 0);
    reqs.push_back(r);
  }
  zv::platform::advanceClock(1500);  // each timer fires once and finds its request due
  ASSERT_TRUE(waitFor([&] { return out.errors == kCount; }, 30000)) << out.errors;
  EXPECT_EQ(out.lastError, 20u);
  EXPECT_EQ(tl.sends, kCount);
  EXPECT_EQ(log.count(kRefused), 1);
  EXPECT_EQ(log.count("discarding data"), 0);
  for (Req* r : reqs) r->release();
}

// Several threads send, answer, close and time out thousands of requests at
// once: each request ends exactly once and nothing is left behind.
TEST_F(CommandManagerTest, StressEveryRequestEndsExactlyOnce) {
  const int kSenders = 8;
  const int kPerSender = 1500;
  const int kTotal = kSenders * kPerSender;
  std::vector<std::unique_ptr<Outcome>> outcomes(kTotal);
  for (auto& o : outcomes) o.reset(new Outcome);

  struct Wire {
    std::mutex lock;
    std::deque<std::pair<uint32_t, TransportLayer*>> queue;
    bool done = false;
  } wire;
  std::vector<std::unique_ptr<FakeTransport>> transports;
  for (int i = 0; i < 4; ++i) {
    transports.emplace_back(new FakeTransport);
    transports.back()->set_last_error_tl(10054);
    FakeTransport* self = transports.back().get();
    self->onSend = [&wire, self](Command* c, ACE_INET_Addr*) {
      std::lock_guard<std::mutex> g(wire.lock);
      wire.queue.emplace_back(c->getRequestID(), self);
    };
  }

  std::atomic<int> sent{0};
  std::vector<std::thread> threads;
  for (int s = 0; s < kSenders; ++s) {
    threads.emplace_back([&, s] {
      std::mt19937 rng(s);
      for (int i = 0; i < kPerSender; ++i) {
        Outcome* out = outcomes[s * kPerSender + i].get();
        Req* r = new Req(out, Command::TYPE_REQUEST, cm->increase());
        r->setRetry(static_cast<uint16_t>(rng() % 2));
        if (cm->sendCommand(r, transports[rng() % transports.size()].get(), nullptr) != -1) ++sent;
        r->release();
      }
    });
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> helpers;
  for (int a = 0; a < 3; ++a) {
    helpers.emplace_back([&, a] {
      std::mt19937 rng(100 + a);
      for (;;) {
        std::pair<uint32_t, TransportLayer*> item;
        {
          std::lock_guard<std::mutex> g(wire.lock);
          if (wire.queue.empty()) {
            if (wire.done) return;
          } else {
            item = wire.queue.front();
            wire.queue.pop_front();
          }
        }
        if (item.second == nullptr) {
          std::this_thread::yield();
          continue;
        }
        const unsigned roll = rng() % 6;
        if (roll < 3) answer(item.first, item.second, nullptr);
        if (roll == 0) answer(item.first, item.second, nullptr, Command::TYPE_ERROR_RESPONSE);  // a duplicate
      }
    });
  }
  helpers.emplace_back([&] {
    int turn = 0;
    while (!stop) {
      zv::platform::advanceClock(3000);
      if (++turn % 200 == 0) cm->setTransportLayerToNULL(transports[turn / 200 % transports.size()].get());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (auto& t : threads) t.join();
  {
    std::lock_guard<std::mutex> g(wire.lock);
    wire.done = true;
  }
  for (size_t i = 0; i + 1 < helpers.size(); ++i) helpers[i].join();
  stop = true;
  helpers.back().join();

  EXPECT_EQ(sent, kTotal);
  // Let the rest time out, then stop with whatever is still open.
  for (int i = 0; i < 4; ++i) {
    zv::platform::advanceClock(11000);
    settle();
  }
  cm->fini();
  int responses = 0, errors = 0;
  for (int i = 0; i < kTotal; ++i) {
    ASSERT_EQ(outcomes[i]->callbacks(), 1) << "request " << i;
    responses += outcomes[i]->responses;
    errors += outcomes[i]->errors;
  }
  EXPECT_GT(responses, 0);
  EXPECT_GT(errors, 0);
  ASSERT_TRUE(waitFor([&] {
    for (auto& o : outcomes)
      if (o->deaths != 1) return false;
    return true;
  }));
  for (auto& t : transports) EXPECT_EQ(t->refs, 1u);
}

// A transport that cannot write a command fails it through handleError: an
// open request ends there once and leaves the table, so neither its
// time-out nor its transport's close ends it again; other types always fail.
TEST_F(CommandManagerTest, HandleErrorEndsAnOpenRequestOnceAndAnyOtherCommandEachTime) {
  FakeTransport tl;
  Outcome out;
  Req* r = send(out, &tl);
  EXPECT_EQ(cm->handleError(r, Command::ERROR_WRITE, &tl, nullptr), 1);
  EXPECT_EQ(out.errors, 1);
  EXPECT_EQ(out.lastError, 21u);
  EXPECT_FALSE(isOpen(r->getRequestID()));
  EXPECT_EQ(r->ref_count(), 1);
  EXPECT_EQ(cm->handleError(r, Command::ERROR_WRITE, &tl, nullptr), 0);
  cm->setTransportLayerToNULL(&tl);
  zv::platform::advanceClock(60000);
  settle();
  EXPECT_EQ(out.errors, 1);
  EXPECT_EQ(tl.sends, 1);
  // Another request under the same id is not taken for this one.
  Outcome other;
  Req* twin = new Req(&other, Command::TYPE_REQUEST, r->getRequestID());
  EXPECT_EQ(cm->sendCommand(twin, &tl, nullptr), 0);
  EXPECT_EQ(cm->handleError(r, Command::ERROR_WRITE, &tl, nullptr), 0);
  EXPECT_TRUE(isOpen(twin->getRequestID()));
  EXPECT_EQ(other.errors, 0);
  cm->unbindCommand(twin);
  twin->release();
  r->release();

  Outcome oneWay;
  Req* n = new Req(&oneWay, Command::TYPE_ONEWAY, 0);
  EXPECT_EQ(cm->handleError(n, Command::ERROR_WRITE, &tl, nullptr), 1);
  EXPECT_EQ(cm->handleError(n, Command::ERROR_WRITE, &tl, nullptr), 1);
  EXPECT_EQ(oneWay.errors, 2);
  n->release();
  EXPECT_EQ(cm->handleError(nullptr, Command::ERROR_WRITE, &tl, nullptr), -1);
}
