// The tester side of CmdPingResult: each kind reaches its setter, for the
// current test id only, and every result is acknowledged.
#include <gtest/gtest.h>

#include <functional>

#include "Private_Network/Cmd/CmdPingResult.h"
#include "Private_Network/Cmd/CmdResponseOK.h"
#include "common/PingFixture.h"

using namespace P2P::Network;
using zvtest::inet;

namespace {

class CmdPingResultTest : public zvtest::PingFixture {};

// Builds a result with no RS list; the caller owns the reference and must release it.
CmdPingResult* result(uint8_t kind, uint32_t testId) {
  CmdPingResult* cmd = new CmdPingResult();
  cmd->setRequestID(61);
  cmd->setKind(kind);
  cmd->setTestID(testId);
  return cmd;
}

}  // namespace

TEST_F(CmdPingResultTest, KindsReachTheirSetters) {
  struct Case {
    uint8_t kind;
    uint8_t otherPort;
    uint8_t otherHost;
    uint8_t confirmed;
  };
  // Columns are the kind and the three values read back. Kinds 1 and 4 set the other-port result
  // to 1 and 3, kinds 2 and 5 do the same for the other host, and 3 confirms the forward. Kinds 0
  // and 9 change nothing but are still acknowledged.
  const Case cases[] = {
      {0, 0, 0, 0}, {1, 1, 0, 0}, {2, 0, 1, 0}, {3, 0, 0, 1}, {4, 3, 0, 0}, {5, 0, 3, 0}, {9, 0, 0, 0},
  };
  ACE_INET_Addr from = inet("127.0.23.1", 41000);
  size_t answered = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    // The prober outlives the row. Without this reset the 1 stored by kind 1 would still be there
    // for kind 2, which expects 0.
    prober->setOtherPortResult(1, 0);
    prober->setOtherHostResult(1, 0);
    prober->setForwardConfirmed(1, 0);
    // The RS list is left empty: the current list (the fixture's) stands in.
    CmdPingResult* cmd = result(c.kind, 1);
    EXPECT_EQ(cmd->do_request(&incoming, &from), 1);
    EXPECT_EQ(prober->getOtherPortResult(), c.otherPort);
    EXPECT_EQ(prober->getOtherHostResult(), c.otherHost);
    EXPECT_EQ(prober->getForwardConfirmed(), c.confirmed);
    ASSERT_EQ(onRequest.size(), ++answered);
    CmdResponseOK* ok = onRequest.as<CmdResponseOK>(answered - 1);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->getRequestID(), 61u);
    EXPECT_EQ(onRequest.at(answered - 1).to, from);
    cmd->release();
  }
}

TEST_F(CmdPingResultTest, AnotherTestIdOrNoSenderChangesNothing) {
  ACE_INET_Addr from = inet("127.0.23.1", 41000);
  for (uint8_t kind = 1; kind <= 5; ++kind) {
    // Test id 2 is not the prober's current 1, so no value changes, yet the sender still gets its
    // five OKs.
    CmdPingResult* cmd = result(kind, 2);
    EXPECT_EQ(cmd->do_request(&incoming, &from), 1);
    cmd->release();
  }
  EXPECT_EQ(prober->getOtherPortResult(), 0);
  EXPECT_EQ(prober->getOtherHostResult(), 0);
  EXPECT_EQ(prober->getForwardConfirmed(), 0);
  EXPECT_EQ(onRequest.size(), 5u);

  CmdPingResult* cmd = result(1, 1);
  // Kind 1 with the current id would store 1, so the 0 read below shows that both calls return
  // before reaching the setter, and the unchanged 5 that they send no OK.
  EXPECT_EQ(cmd->do_request(nullptr, &from), -1);
  EXPECT_EQ(cmd->do_request(&incoming, nullptr), -1);
  EXPECT_EQ(prober->getOtherPortResult(), 0);
  EXPECT_EQ(onRequest.size(), 5u);

  // The sender's side: an answer is kept, an error only logged.
  CmdResponseOK* ok = new CmdResponseOK();
  EXPECT_EQ(cmd->do_response(nullptr, &incoming, nullptr), -1);
  EXPECT_EQ(cmd->do_response(ok, nullptr, nullptr), -1);
  EXPECT_EQ(cmd->do_response(ok, &incoming, nullptr), 1);
  EXPECT_EQ(cmd->getResponseState(), 2);
  EXPECT_EQ(cmd->do_error(20, nullptr, nullptr), 1);
  EXPECT_EQ(cmd->getResponseState(), 20);
  ok->release();
  cmd->release();
}
