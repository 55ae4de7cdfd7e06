#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CmdResponseOK.h"
#include "Private_Network/Cmd/CmdTest.h"
#include "Private_Network/Cmd/CommandBasicFactory.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ZVSystem.h"
#include "common/CommandBlock.h"
#include "common/LogCapture.h"
#include "common/StubTransport.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"

using namespace P2P::Network;
using P2P::System::ErrorCode;

namespace {

// Keeps a copy of what the transport was asked to send.
struct Sent {
  std::vector<std::unique_ptr<Command, void (*)(Command*)>> commands;
  void attach(zvtest::StubTransport& tl) {
    tl.onSend = [this](Command* c, ACE_INET_Addr*) {
      c->addref();
      commands.emplace_back(c, [](Command* x) { x->release(); });
    };
  }
};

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
    answer->setType(Command::TYPE_RESPONSE);
    EXPECT_EQ(sender->do_response(answer, nullptr, nullptr), c.result);
    EXPECT_EQ(sender->getResponseState(), c.state);
    EXPECT_EQ(sender->getResponseCommand(), answer);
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

  for (const char* name : {static_cast<const char*>(nullptr), "CmdTX"}) {
    XMLProtocolOutput out;
    zvtest::writeCommandHeader(out, 1, 4, 2011, Command::TYPE_REQUEST, 5, 1);
    LeafNode purpose(name, XMLNode::TYPE_UINT16);
    purpose.setValue_16(1);
    out.setLeaf(purpose);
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
  for (int i = 0; i < 5 && cmd->getResponseState() == 0; ++i) {
    zv::platform::advanceClock(5001);
    zvtest::waitFor([&] { return cmd->getResponseState() != 0; }, 200);
  }
  EXPECT_TRUE(zvtest::waitFor([&] { return cmd->getResponseState() == 20; }));
  EXPECT_EQ(tl.sends, 4);
  cmd->release();
  cm->fini();
  P2P::System::MessageManager::instance()->fini();
  zvtest::waitFor([&] { return tl.refs == 1u; }, 2000);
  P2P::System::ZVSystem::fini();
}
