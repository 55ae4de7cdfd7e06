// A seed report at a seed index server (the roles' stand-in records it) and
// the reporter's handling of its answer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Private_NetServer/SeedServerInterfaceDouble.h"
#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CmdResponseOK.h"
#include "Private_Switch/Cmd/CmdSeedReport.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"
#include "Private_Switch/SourceController/Connector.h"
#include "Private_System/ZVSystem.h"
#include "common/CommandBlock.h"
#include "common/LogCapture.h"
#include "common/SentCommands.h"
#include "common/ServerRoles.h"
#include "common/StubTransport.h"

namespace sw = P2P::Switch;
using P2P::NetServer::SeedServerInterfaceDouble;
using P2P::Network::Proto_Addr;

namespace {

const char kU1[] = "0123456789abcdef0123456789abcdef01234567";
const char kU2[] = "89abcdef0123456789abcdef0123456789abcdef";

class SeedReportAtServer : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    (new sw::CommandSwitchFactory())->registerToFactory();
    from_ = ACE_INET_Addr(17201, "127.0.171.201", AF_INET);
    transport_.setAddresses(ACE_INET_Addr(17200, "127.0.171.200", AF_INET), from_);
  }
  void TearDown() override {
    P2P::Network::CommandFactory::destroyFactory();
    P2P::System::ZVSystem::fini();
  }
  // As it arrives: through the wire and the factory.
  sw::CmdSeedReport* request() {
    sw::CmdSeedReport* cmd = new sw::CmdSeedReport();
    cmd->setUUIDList({kU1, kU2});
    cmd->setFirewall(3);
    cmd->setNATType(2);
    cmd->setOP(1);
    cmd->setNodeAddr(Proto_Addr());
    cmd->setRequestID(5);
    P2P::Network::Command* copy = zvtest::wireCopy(*cmd);
    cmd->release();
    sw::CmdSeedReport* arrived = dynamic_cast<sw::CmdSeedReport*>(copy);
    EXPECT_NE(arrived, nullptr);
    return arrived;
  }

  ACE_INET_Addr from_;
  zvtest::StubTransport transport_{P2P::Network::TransportLayer::TYPE_UDP};
};

}  // namespace

TEST_F(SeedReportAtServer, ANodeWithoutASeedIndexServerRefusesIt) {
  zvtest::SentCommands sent(transport_, 1);
  sw::CmdSeedReport* cmd = request();
  cmd->do_request(&transport_, &from_);
  cmd->release();
  ASSERT_EQ(sent.size(), 1u);
  P2P::Network::CmdResponseError* error = sent.as<P2P::Network::CmdResponseError>(0);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->getErrorType(), 20);
  EXPECT_EQ(error->getErrorCode(), 3255u);
}

TEST_F(SeedReportAtServer, TheServerRecordsItUnderTheAddressItCameFrom) {
  zvtest::giveServerRoles();
  SeedServerInterfaceDouble* sis =
      dynamic_cast<SeedServerInterfaceDouble*>(sw::Connector::instance()->getSeedServerInterface());
  ASSERT_NE(sis, nullptr);
  zvtest::SentCommands sent(transport_, 1);
  sw::CmdSeedReport* cmd = request();
  EXPECT_EQ(cmd->do_request(&transport_, &from_), 1);
  cmd->release();

  const std::vector<Proto_Addr> reporters = sis->getReporters();
  ASSERT_EQ(reporters.size(), 1u);
  EXPECT_EQ(reporters[0].getUDPAddr(), from_);
  const std::vector<SeedServerInterfaceDouble::Report> got = sis->getReports(reporters[0]);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].uuids, std::vector<std::string>({kU1, kU2}));
  EXPECT_EQ(got[0].op, 1);
  EXPECT_EQ(got[0].firewall, 3);
  EXPECT_EQ(got[0].natType, 2);

  ASSERT_EQ(sent.size(), 1u);
  sw::CmdSeedReport* answer = sent.as<sw::CmdSeedReport>(0);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->getRequestID(), 5u);
  ACE_INET_Addr seen;
  ASSERT_TRUE(answer->getInetAddr(seen));
  EXPECT_EQ(seen, from_);
}

// The reporter never waits for the answer; a CmdSeedReport ends the
// request without a response state of 2.
TEST_F(SeedReportAtServer, TheReporterChecksOnlyTheAnswersClass) {
  sw::CmdSeedReport* cmd = request();
  sw::CmdSeedReport* right = new sw::CmdSeedReport();
  const int before = cmd->getResponseState();
  EXPECT_EQ(cmd->do_response(right, &transport_, &from_), 0);
  EXPECT_EQ(cmd->getResponseState(), before);
  right->release();

  P2P::Network::CmdResponseOK* other = new P2P::Network::CmdResponseOK();
  {
    zvtest::LogCapture log;
    EXPECT_EQ(cmd->do_response(other, &transport_, &from_), -1);
    EXPECT_NE(log.text().find("Seed failed to report, cast Err"), std::string::npos) << log.text();
  }
  EXPECT_EQ(cmd->getResponseState(), 3);
  other->release();
  cmd->release();
}

TEST_F(SeedReportAtServer, AnAnswerThatFailsToGoOutOnlyEnds) {
  sw::CmdSeedReport* answer = new sw::CmdSeedReport();
  answer->setType(P2P::Network::Command::TYPE_RESPONSE);
  zvtest::LogCapture log;
  EXPECT_EQ(answer->do_error(121, nullptr, nullptr), 0);
  EXPECT_EQ(answer->getResponseState(), 3);
  EXPECT_EQ(log.text().find("timeout"), std::string::npos);
  answer->release();
}
