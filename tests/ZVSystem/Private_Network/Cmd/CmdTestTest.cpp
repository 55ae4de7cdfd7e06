/*
 * Exercises CmdTest from both ends, first alone over stub transports, then between two UDP sockets
 * on loopback addresses. The purpose steers do_request: 1 is echoed, 2 is answered with error
 * 20/35, 3 is accepted in silence, and an unknown purpose is refused when the command is a
 * request. On the sending side do_response and do_error leave the outcome in the response state,
 * which the tests read or poll. Time-outs are reached by moving the clock. MessageManager is
 * started before the command manager or controller and stopped after it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CmdResponseOK.h"
#include "Private_Network/Cmd/CmdTest.h"
#include "Private_Network/Cmd/CommandBasicFactory.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/Cmd/CmdSmartPt.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/UDPSvcHandlerV5.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ZVSystem.h"
#include "common/CommandBlock.h"
#include "common/LogCapture.h"
#include "common/NodeConfig.h"
#include "common/NodeSocket.h"
#include "common/StubTransport.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"

using namespace P2P::Network;
using P2P::System::ErrorCode;

namespace {

// Keeps a copy of what the transport was asked to send.
struct Sent {
  std::vector<std::unique_ptr<Command, void (*)(Command*)>> commands;
  // The callback takes a reference of its own, so a command can still be inspected after the
  // handler has released it. It captures this, so the Sent must stay in place for as long as the
  // transport may send.
  void attach(zvtest::StubTransport& tl) {
    tl.onSend = [this](Command* c, ACE_INET_Addr*) {
      c->addref();
      commands.emplace_back(c, [](Command* x) { x->release(); });
    };
  }
};

// The new command starts with one reference, which the caller must release or hand to a
// CmdSmartPt.
CmdTest* request(uint16_t purpose, uint32_t id = 41) {
  CmdTest* cmd = new CmdTest();
  cmd->setPurpose(purpose);
  cmd->setRequestID(id);
  return cmd;
}

}  // namespace

TEST(CmdTest, NewCommandIsARequestForAnErrorAnswer) {
  CmdTest cmd;
  EXPECT_EQ(cmd.getType(), Command::TYPE_REQUEST);
  EXPECT_EQ(cmd.getPurpose(), CmdTest::PURPOSE_ERROR);
  EXPECT_EQ(cmd.getIDPre(), CMD_PRE_NETWORK);
  EXPECT_EQ(cmd.getCommandID(), 4);
  EXPECT_EQ(cmd.getChild(), 1);
  EXPECT_EQ(cmd.comments(), "CmdTest");
}

TEST(CmdTest, EchoIsACopyOfTypeTwoWithTheSamePurposeAndId) {
  zvtest::StubTransport tl;
  // What the stub's send returns; the handler passes it on as its own result.
  tl.result = 1;
  Sent sent;
  sent.attach(tl);
  CmdTest* cmd = request(CmdTest::PURPOSE_ECHO);
  EXPECT_EQ(cmd->do_request(&tl, nullptr), 1);
  ASSERT_EQ(sent.commands.size(), 1u);
  auto* echo = dynamic_cast<CmdTest*>(sent.commands[0].get());
  ASSERT_NE(echo, nullptr);
  EXPECT_EQ(echo->getType(), Command::TYPE_RESPONSE);
  EXPECT_EQ(echo->getPurpose(), CmdTest::PURPOSE_ECHO);
  EXPECT_EQ(echo->getRequestID(), 41u);
  // The echo was created with 1, the recorder's addref made it 2, and the handler's release
  // brought it back to 1. A 2 here would mean a leaked echo.
  EXPECT_EQ(echo->ref_count(), 1);  // the handler released its own
  cmd->release();
}

TEST(CmdTest, PurposeTwoIsAnsweredWithTheTestingError) {
  zvtest::StubTransport tl;
  tl.result = 1;
  Sent sent;
  sent.attach(tl);
  CmdTest* cmd = request(CmdTest::PURPOSE_ERROR, 99);
  EXPECT_EQ(cmd->do_request(&tl, nullptr), 1);
  ASSERT_EQ(sent.commands.size(), 1u);
  auto* error = dynamic_cast<CmdResponseError*>(sent.commands[0].get());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->getType(), Command::TYPE_ERROR_RESPONSE);
  EXPECT_EQ(error->getRequestID(), 99u);
  EXPECT_EQ(error->getErrorType(), 20);
  EXPECT_EQ(error->getErrorCode(), 35u);
  ASSERT_NE(error->getMessage_EN(), nullptr);
  EXPECT_EQ(std::wstring(error->getMessage_EN()), L"Testing command error");
  EXPECT_EQ(error->getMessage_CN(), nullptr);
  // The transport's refusal is the handler's result.
  tl.result = -1;
  EXPECT_EQ(cmd->do_request(&tl, nullptr), -1);
  cmd->release();
}

TEST(CmdTest, RequestsAnsweredByPurposeAndType) {
  struct Case {
    uint8_t type;
    uint16_t purpose;
    int result;
    int sends;
  };
  // Columns are type, purpose, result and number of sends. The type decides first: purpose 5 gives
  // -1 as a request but 1 as a one-way command, and purpose 1 is echoed in the last row yet not
  // when it comes one-way.
  const Case cases[] = {
      {Command::TYPE_REQUEST, 3, 1, 0},  {Command::TYPE_REQUEST, 5, -1, 0}, {Command::TYPE_REQUEST, 0, -1, 0},
      {Command::TYPE_ONEWAY, 1, 1, 0},   {Command::TYPE_ONEWAY, 5, 1, 0},   {Command::TYPE_RESPONSE, 2, 1, 0},
      {Command::TYPE_REQUEST, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.type) << "/" << c.purpose);
    zvtest::StubTransport tl;
    tl.result = 1;
    CmdTest* cmd = request(c.purpose);
    cmd->setType(c.type);
    EXPECT_EQ(cmd->do_request(&tl, nullptr), c.result);
    EXPECT_EQ(tl.sends, c.sends);
    cmd->release();
  }
}

TEST(CmdTest, ResponseTable) {
  struct Case {
    const char* what;
    std::function<Command*()> make;
    int result;
    int state;
  };
  // The sender has purpose 1. An accepted answer gives 1 and state 2, a refused one -1 and state
  // 3, so an echo with purpose 2 ends in state 3 just as an OK response does.
  const Case cases[] = {
      {"echo of the same purpose", [] { return static_cast<Command*>(request(1)); }, 1, 2},
      {"echo of another purpose", [] { return static_cast<Command*>(request(2)); }, -1, 3},
      {"error response", [] { return static_cast<Command*>(new CmdResponseError()); }, 1, 2},
      {"OK response", [] { return static_cast<Command*>(new CmdResponseOK()); }, -1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CmdTest* sender = request(1);
    Command* answer = c.make();
    // The four answers get the same type, so the different outcomes come from their class and
    // purpose alone.
    answer->setType(Command::TYPE_RESPONSE);
    EXPECT_EQ(sender->do_response(answer, nullptr, nullptr), c.result);
    EXPECT_EQ(sender->getResponseState(), c.state);
    EXPECT_EQ(sender->getResponseCommand(), answer);
    // Even a refused answer is kept: one reference is the test's, the other the sender's.
    // Releasing the answer first is therefore fine, as the sender still holds it.
    EXPECT_EQ(answer->ref_count(), 2);
    answer->release();
    sender->release();
  }
  CmdTest failed;
  EXPECT_EQ(failed.do_error(20, nullptr, nullptr), 1);
  EXPECT_EQ(failed.getResponseState(), 20);
}

TEST(CmdTest, BodyNeedsTheNamedPurposeNode) {
  P2P::System::ZVSystem::init();
  CommandBasicFactory::registerFamily();
  CmdTest cmd;
  cmd.setPurpose(3);
  Command* copy = zvtest::wireCopy(cmd);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(dynamic_cast<CmdTest*>(copy)->getPurpose(), 3);
  copy->release();

  // The cast gives both elements one type; a bare nullptr beside a string literal would not let
  // the list type be deduced. Unlike the first two nodes of an error response, the purpose node is
  // refused when its name is absent or different.
  for (const char* name : {static_cast<const char*>(nullptr), "CmdTX"}) {
    XMLProtocolOutput out;
    zvtest::writeCommandHeader(out, 1, 4, 2011, Command::TYPE_REQUEST, 5, 1);
    LeafNode purpose(name, XMLNode::TYPE_UINT16);
    purpose.setValue_16(1);
    out.setLeaf(purpose);
    // Cleared in each round, so that the 10 checked below comes from this decode and not from the
    // one before.
    ErrorCode::setLastErrorCode(0, 0);
    std::string logged;
    {
      zvtest::LogCapture log;
      EXPECT_EQ(CommandFactory::decoded(out.getMB()), nullptr);
      logged = log.text();
    }
    EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), 10);
    EXPECT_NE(logged.find("[CmdTest::dencoded_subclass] wrong command package , the error name"), std::string::npos);
  }
  XMLProtocolOutput empty;
  // The header announces one node but none follows, which must also end without a command.
  zvtest::writeCommandHeader(empty, 1, 4, 2011, Command::TYPE_REQUEST, 5, 1);
  EXPECT_EQ(CommandFactory::decoded(empty.getMB()), nullptr);
  CommandFactory::destroyFactory();
  P2P::System::ZVSystem::fini();
}

// Purpose 3 is never answered: after the time-out and its resends the
// command ends with do_error(20), with the clock moved instead of waited for.
TEST(CmdTest, UnansweredTestEndsWithTheTimeOut) {
  P2P::System::ZVSystem::init();
  ASSERT_EQ(P2P::System::MessageManager::instance()->ini(2), 1);
  CommandManager* cm = CommandManager::instance();
  ASSERT_EQ(cm->ini(2), 1);
  zvtest::StubTransport tl;
  tl.result = 1;
  CmdTest* cmd = request(CmdTest::PURPOSE_SILENT, cm->increase());
  ASSERT_EQ(cm->sendCommand(cmd, &tl, nullptr), 1);
  // A step of 5001 ms takes the clock past one time-out, and the short real wait lets the timer
  // side act before the next step. With one time-out per step, the first three cause resends and
  // the fourth ends the command, so the fifth round is spare. That makes 1 + 3 = 4 sends.
  for (int i = 0; i < 5 && cmd->getResponseState() == 0; ++i) {
    zv::platform::advanceClock(5001);
    zvtest::waitFor([&] { return cmd->getResponseState() != 0; }, 200);
  }
  EXPECT_TRUE(zvtest::waitFor([&] { return cmd->getResponseState() == 20; }));
  EXPECT_EQ(tl.sends, 4);
  cmd->release();
  cm->fini();
  P2P::System::MessageManager::instance()->fini();
  // The transport is a local object, so the references taken on it have to be gone before the test
  // returns; 1 is the count it has by itself.
  zvtest::waitFor([&] { return tl.refs == 1u; }, 2000);
  P2P::System::ZVSystem::fini();
}

// ---- Two nodes over UDP ----

namespace {

using P2P::System::MessageManager;

// Each case runs in a process of its own, side by side: its own two addresses.
std::string exchangeIp(int node) {
  // The entries must match the names of the CmdTestExchange tests below. A name not listed keeps
  // index 0 and would share the addresses of the first test.
  static const char* const names[] = {"EchoAndErrorPurposesAreAnswered", "SilentAndUnknownPurposesGetNoAnswer",
                                      "KeepAliveIsAcceptedWithoutAnswer"};
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  int index = 0;
  for (int i = 0; i < 3; ++i) {
    if (name == names[i]) index = i;
  }
  return "127.0.18." + std::to_string(10 * (index + 1) + node);
}

// The node under test runs the whole controller; the peer is a second UDP
// socket beside it whose commands reach the command manager
// without a callback, as a node's own socket does.
class CmdTestExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings are written before the controller starts, and the fixture holds the directory,
    // so it is still there while TearDown stops the node.
    config.reset(new zvtest::NodeDir(zvtest::section("Network") + zvtest::text("LOCALIP", exchangeIp(1)) +
                                     zvtest::dword("UDPPORT", 18010) + zvtest::dword("TCPPORT", 18011) +
                                     zvtest::text("SERVER", "127.0.18.99:1:2")));
    ASSERT_EQ(MessageManager::instance()->ini(2), 1);
    ctl = NetworkController::instance();
    ASSERT_EQ(ctl->ini(nullptr), 1);
    ASSERT_NE(ctl->getUDPCmdTransportLayer(), nullptr);
    peer = new UDPSvcHandlerV5();
    ASSERT_TRUE(zvtest::runNodeSocket(peer, ACE_INET_Addr(18020, exchangeIp(2).c_str(), AF_INET)));
    Proto_Addr server;
    // The same server string as in the settings above; the commands are sent with this list.
    server.setAddr("127.0.18.99:1:2");
    rs.push_back(server);
    // The last field repeats the port that the peer socket was bound to.
    to.setAddr((exchangeIp(2) + ":1:18020").c_str());
  }
  void TearDown() override {
    // The peer goes first, while the controller and MessageManager are still running.
    zvtest::stopNodeSocket(peer);
    // The node's own socket closes from its receive thread, woken by an OK response to itself.
    EXPECT_EQ(ctl->fini(), 1);
    MessageManager::instance()->fini();
    P2P::System::ZVSystem::fini();
  }

  std::unique_ptr<zvtest::NodeDir> config;
  NetworkController* ctl = nullptr;
  UDPSvcHandlerV5* peer = nullptr;
  std::vector<Proto_Addr> rs;
  Proto_Addr to;
};

}  // namespace

TEST_F(CmdTestExchange, EchoAndErrorPurposesAreAnswered) {
  for (uint16_t purpose : {CmdTest::PURPOSE_ECHO, CmdTest::PURPOSE_ERROR}) {
    SCOPED_TRACE(purpose);
    CmdTest* cmd = request(purpose);
    // The smart pointer takes over the reference from new and drops it at the end of the round.
    // This second one belongs to the test and is given back by the release() below.
    cmd->addref();
    CmdSmartPt pt(cmd);
    // With 1 as the sixth argument the answer is already there when the call returns, so the state
    // is read at once. The silent test passes 0 and polls instead.
    EXPECT_EQ(NetworkUtil::sendRequestCmd(rs, pt, to, 0, 0, 1, nullptr), 1);
    EXPECT_EQ(cmd->getResponseState(), 2);
    Command* answer = cmd->getResponseCommand();
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->getRequestID(), cmd->getRequestID());
    if (purpose == CmdTest::PURPOSE_ECHO) {
      auto* echo = dynamic_cast<CmdTest*>(answer);
      ASSERT_NE(echo, nullptr);
      EXPECT_EQ(echo->getType(), Command::TYPE_RESPONSE);
      EXPECT_EQ(echo->getPurpose(), CmdTest::PURPOSE_ECHO);
    } else {
      auto* error = dynamic_cast<CmdResponseError*>(answer);
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->getType(), Command::TYPE_ERROR_RESPONSE);
      EXPECT_EQ(error->getErrorType(), 20);
      EXPECT_EQ(error->getErrorCode(), 35u);
      ASSERT_NE(error->getMessage_EN(), nullptr);
      EXPECT_EQ(std::wstring(error->getMessage_EN()), L"Testing command error");
    }
    cmd->release();
  }
}

TEST_F(CmdTestExchange, SilentAndUnknownPurposesGetNoAnswer) {
  for (uint16_t purpose : {CmdTest::PURPOSE_SILENT, uint16_t(5)}) {
    SCOPED_TRACE(purpose);
    CmdTest* cmd = request(purpose);
    cmd->addref();
    CmdSmartPt pt(cmd);
    EXPECT_EQ(NetworkUtil::sendRequestCmd(rs, pt, to, 0, 0, 0, nullptr), 1);
    // Real time for a wrong answer to arrive before the clock is moved. Without it, a state of 0
    // would prove little, as the peer might not have handled the command yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(cmd->getResponseState(), 0);
    // The time-out and three resends, by the clock seam.
    for (int i = 0; i < 5 && cmd->getResponseState() == 0; ++i) {
      zv::platform::advanceClock(5001);
      zvtest::waitFor([&] { return cmd->getResponseState() != 0; }, 300);
    }
    EXPECT_EQ(cmd->getResponseState(), 20);
    // A time-out sets the state but leaves no answer behind, so callers must check for null.
    EXPECT_EQ(cmd->getResponseCommand(), nullptr);
    cmd->release();
  }
}

TEST_F(CmdTestExchange, KeepAliveIsAcceptedWithoutAnswer) {
  CmdTest* cmd = request(CmdTest::PURPOSE_ECHO);
  // No addref here: the smart pointer holds the only reference, so a release() at the end would be
  // one too many.
  CmdSmartPt pt(cmd);
  // Success is 0 for a notification, where sendRequestCmd returns 1.
  EXPECT_EQ(NetworkUtil::sendNotifyCmd(rs, pt, to, 0, 0, nullptr), 0);
  // An echo would come back as an answer without a request; the peer's
  // handler accepts the one-way test and sends nothing, so the node's
  // socket has nothing to deliver.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(cmd->getResponseState(), 0);
}
