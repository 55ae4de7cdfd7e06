/*
 * Tests how a node handles a request to open a TCP connection to another peer. The helper builds
 * the request, runs do_request over a stub transport and condenses the single answer, the return
 * code and the log into one result. Without a source point the request ends in 3102; with one, a
 * recording connection part returns a scripted result, and the tests compare the answer and the
 * log with it.
 */
#include "Private_Switch/Cmd/CmdAddTCPAC.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CmdResponseOK.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_System/ZVSystem.h"
#include "common/LogCapture.h"
#include "common/PackageSource.h"
#include "common/RecordingParts.h"
#include "common/SentCommands.h"
#include "common/StubTransport.h"

using P2P::Network::NodeInformation;
using P2P::Network::Proto_Addr;
using P2P::Switch::CmdAddTCPAC;

namespace {

const char* const SRC = "53addaddaddaddaddaddaddaddaddaddaddadd00";
const char* const REQUESTER = "6b0f3c1e-3535-11ee-8000-0123456789ab";

std::vector<Proto_Addr> servers() {
  std::vector<Proto_Addr> rs(1);
  rs[0].setAddr("127.0.53.250:6666:6666");
  return rs;
}

// Holds its defaults, neither OK nor an error code, when the handler did not send exactly one
// answer.
struct Handled {
  int rc = 0;
  bool ok = false;
  unsigned errorCode = 0;
  std::string log;
};

// A request naming the requester of an other-clients request (withNode),
// handled here.
Handled handle(bool withNode) {
  std::vector<Proto_Addr> rs = servers();
  CmdAddTCPAC* cmd = new CmdAddTCPAC();
  cmd->setSourceUUID(SRC);
  if (withNode) {
    NodeInformation requester;
    requester.setUUID(REQUESTER);
    Proto_Addr outside;
    outside.setAddr("127.0.53.40:5300:5301");
    requester.setRemoteAddr(rs, outside);
    cmd->setNode(rs, &requester);
  }
  cmd->setBufIndex(77);
  cmd->setRS(3);
  cmd->setRequestID(9);
  zvtest::StubTransport transport;
  zvtest::SentCommands sent(transport);
  Handled h;
  {
    zvtest::LogCapture capture;
    h.rc = cmd->do_request(&transport, nullptr);
    h.log = capture.text();
  }
  cmd->release();
  EXPECT_EQ(sent.size(), 1u);
  if (sent.size() != 1) return h;
  h.ok = sent.as<P2P::Network::CmdResponseOK>(0) != nullptr;
  if (auto* err = sent.as<P2P::Network::CmdResponseError>(0)) {
    EXPECT_EQ(err->getErrorType(), 20);
    h.errorCode = err->getErrorCode();
  }
  return h;
}

class CmdAddTCPACTest : public ::testing::Test {
 protected:
  // Set up and torn down around every test, so none inherits system state from the one before.
  void SetUp() override { P2P::System::ZVSystem::init(); }
  void TearDown() override { P2P::System::ZVSystem::fini(); }
};

}  // namespace

TEST_F(CmdAddTCPACTest, WithoutTheSourcePointAnswers3102) { EXPECT_EQ(handle(true).errorCode, 3102u); }

// The node goes with its role code and buffer index to the connection part;
// a refusal is logged with the node's outside address and answered.
TEST_F(CmdAddTCPACTest, TheConnectionPartOpensTheConnection) {
  // A negative result comes back as a positive code, so -3216 is answered as 3216. Without a node
  // the handler answers 10 before it reaches the connection part, and the scripted result plays no
  // role.
  struct Case {
    const char* name;
    bool withNode;
    int result;
    bool ok;
    unsigned errorCode;
    bool handed;
  } cases[] = {
      {"taken", true, 0, true, 0, true},
      {"refused", true, -3216, false, 3216, true},
      {"no node in the request", false, 0, false, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    P2P::Network::Source source;
    zvtest::fillPackageSource(source, SRC);
    zvtest::PeerSourcePoint sp(SRC, 4, source);
    sp.sp->setRS(servers());
    sp.log.addTCPResult = c.result;
    const Handled h = handle(c.withNode);
    EXPECT_EQ(h.ok, c.ok);
    EXPECT_EQ(h.errorCode, c.errorCode);
    EXPECT_EQ(sp.log.count(std::string("addTCPAC node ") + REQUESTER + " role 3 index 77"), c.handed ? 1 : 0);
    const bool logged =
        h.log.find("[CmdAddTCPAC::do_request]failed to add tcp ac for peer:127.0.53.40:5300:5301") != std::string::npos;
    // Only a refusal by the connection part writes this line; the row without a node fails too,
    // but must not log it.
    EXPECT_EQ(logged, c.result < 0) << h.log;
  }
}
