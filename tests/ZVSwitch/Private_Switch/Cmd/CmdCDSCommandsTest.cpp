// The CDS and index-server commands at their receivers and senders: handlers
// called with a recording transport, the relay and seeding parts of the test.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Private_NetServer/NetServerInterfaceDouble.h"
#include "Private_NetServer/SeedServerInterfaceDouble.h"
#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CmdResponseOK.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Switch/Cmd/CmdCDSPush.h"
#include "Private_Switch/Cmd/CmdCDSRegister.h"
#include "Private_Switch/Cmd/CmdCDSStopDownload.h"
#include "Private_Switch/Cmd/CmdCheckDRAlive.h"
#include "Private_Switch/Cmd/CmdGetIndexServer.h"
#include "Private_Switch/DistControl/DistAliveCheck.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/DistTaskManager.h"
#include "Private_Switch/DistControl/MultiCDSUpload.h"
#include "Private_Switch/DistRelay/DistRelay.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"
#include "Private_System/ZVSystem.h"
#include "common/CommandBlock.h"
#include "common/DistNode.h"
#include "common/SourcePointNode.h"
#include "common/ConsoleCapture.h"
#include "common/FakeSourcePoints.h"
#include "common/LogCapture.h"
#include "common/NodeConfig.h"
#include "common/RoleSourcePoint.h"
#include "common/ThreadsIdle.h"
#include "common/SentCommands.h"
#include "common/ServerRoles.h"
#include "common/StubTransport.h"

namespace sw = P2P::Switch;
using P2P::Network::CmdResponseError;
using P2P::Network::CmdResponseOK;
using P2P::Network::NodeInformation;
using P2P::Network::Proto_Addr;

namespace {

const char kU[] = "0123456789abcdef0123456789abcdef01234567";

Proto_Addr addr(const char* text) {
  Proto_Addr a;
  a.setAddr(text);
  return a;
}

sw::DistController* dc() { return sw::DistController::instance(); }

// A node of the given type bits with a running relay part of its own (its
// periodic task left out) and no seeding part.
class CDSCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    (new sw::CommandSwitchFactory())->registerToFactory();
    transport_.setAddresses(ACE_INET_Addr(17300, "127.0.171.250", AF_INET), from_);
  }
  void TearDown() override {
    dc()->setDistRelay(nullptr);
    if (relay_) relay_->fini();
    relay_.reset();
    NodeInformation::instance()->setType(0);
    P2P::Network::CommandFactory::destroyFactory();
    P2P::System::ZVSystem::fini();
  }
  void node(unsigned char type) {
    node_.reset(new zvtest::DistNode(zvtest::dword("MAXUPLOADTASK", 200)));
    ASSERT_EQ(node_->readSettings(), 0);
    NodeInformation::instance()->setType(type);
    relay_.reset(new sw::DistRelay());
    relay_->startForTesting();
    dc()->setDistRelay(relay_.get());
  }
  // The one command sent as the error answer, its code; 0 for another.
  unsigned errorCode(zvtest::SentCommands& sent) {
    if (sent.size() != 1) return 0;
    CmdResponseError* error = sent.as<CmdResponseError>(0);
    return error != nullptr && error->getErrorType() == 20 ? error->getErrorCode() : 0;
  }

  zvtest::StubTransport transport_{P2P::Network::TransportLayer::TYPE_UDP};
  ACE_INET_Addr from_{17311, "127.0.171.211", AF_INET};
  zvtest::FakeSourcePoints points_;
  std::unique_ptr<zvtest::DistNode> node_;
  std::unique_ptr<sw::DistRelay> relay_;
};

// An ordinary client fetches nothing a peer pushes: it answers as a node
// without a relay part.
TEST_F(CDSCommands, APushToAnOrdinaryClientRegistersNothing) {
  node(0);
  zvtest::SentCommands sent(transport_, 1);
  sw::CmdCDSPush* cmd = new sw::CmdCDSPush();
  cmd->setUUIDList({kU});
  cmd->setRequestID(5);
  cmd->do_request(&transport_, &from_);
  cmd->release();
  EXPECT_EQ(errorCode(sent), 3259u);
  EXPECT_EQ(relay_->getRequestType(kU), -1);
  EXPECT_TRUE(relay_->getScheduleForTesting().empty());
}

// The stop operations end or complete a CDS's download; an ordinary
// client's stays, also a finished one whose task would go with its data.
TEST_F(CDSCommands, StopOperationsAreRefusedByAnOrdinaryClient) {
  node(0);
  for (uint8_t op : {0, 1, 2, 3}) {
    SCOPED_TRACE(int(op));
    zvtest::SentCommands sent(transport_, 1);
    sw::CmdCDSStopDownload* cmd = new sw::CmdCDSStopDownload();
    cmd->setSourceUUID(kU);
    cmd->setOP(op);
    cmd->setRequestID(6);
    cmd->do_request(&transport_, &from_);
    cmd->release();
    EXPECT_EQ(errorCode(sent), 3309u);
  }
}

// After operation 2's OK the upload counts the CDS as holding the source;
// other answers and operations record nothing.
TEST_F(CDSCommands, OperationTwosOKRecordsTheCDS) {
  node(0);
  sw::MultiCDSUpload* upload = sw::MultiCDSUpload::instance();
  const size_t before = upload->downloadOKCalls().size();
  const Proto_Addr cds = addr("127.0.171.5:17105:17105");
  struct {
    uint8_t op;
    bool ok;
    size_t recorded;
  } cases[] = {{2, true, 1}, {2, false, 0}, {1, true, 0}};
  size_t total = before;
  for (const auto& c : cases) {
    sw::CmdCDSStopDownload* cmd = new sw::CmdCDSStopDownload();
    cmd->setSourceUUID(kU);
    cmd->setOP(c.op);
    cmd->setCDSAddr(cds);
    P2P::Network::Command* answer = c.ok ? static_cast<P2P::Network::Command*>(new CmdResponseOK())
                                         : static_cast<P2P::Network::Command*>(new CmdResponseError());
    cmd->do_response(answer, nullptr, nullptr);
    answer->release();
    cmd->release();
    total += c.recorded;
    ASSERT_EQ(upload->downloadOKCalls().size(), total) << int(c.op) << c.ok;
  }
  EXPECT_EQ(upload->downloadOKCalls().back().first, kU);
  EXPECT_EQ(upload->downloadOKCalls().back().second, cds);
}

// A relay that is no CDS node leaves a registration's answer alone.
TEST_F(CDSCommands, ARelayThatIsNoCDSIgnoresARegistrationAnswer) {
  node(0);
  const Proto_Addr cds = addr("127.0.171.5:17105:17105");
  sw::CmdCDSRegister* cmd = new sw::CmdCDSRegister();
  cmd->setCDSAddr(cds);
  sw::CmdCDSRegister* answer = new sw::CmdCDSRegister();
  answer->setUUIDList({kU});
  std::vector<Proto_Addr> rs;
  answer->setNode(rs, NodeInformation::instance());
  EXPECT_EQ(cmd->do_response(answer, nullptr, nullptr), -1);
  EXPECT_EQ(cmd->getResponseState(), 2);
  std::map<Proto_Addr, std::string> registered;
  relay_->getRegisterSyncCDS(registered);
  EXPECT_TRUE(registered.empty());
  // Nothing reported as failing either: a registration elsewhere gives nothing up.
  ASSERT_EQ(relay_->registerDownloadRequest(kU, 2, nullptr, nullptr, nullptr, nullptr), 0);
  answer->release();
  cmd->release();
}

// At a CDS node the answer registers the CDS and reports the lacking uuids.
TEST_F(CDSCommands, ACDSRelayRecordsTheRegistrationAndTheLackingSources) {
  node(NodeInformation::TYPE_CDS);
  zvtest::knowDistRootServer();
  const Proto_Addr cds = addr("127.0.171.5:17105:17105");
  sw::CmdCDSRegister* cmd = new sw::CmdCDSRegister();
  cmd->setCDSAddr(cds);
  sw::CmdCDSRegister* answer = new sw::CmdCDSRegister();
  answer->setUUIDList({kU});
  std::vector<Proto_Addr> rs;
  P2P::Network::NetworkController::instance()->getRsRdcManager()->getAllRS(true, rs);
  NodeInformation* other = new NodeInformation();
  other->setUUID("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
  other->setLocalAddr(cds);
  Proto_Addr outside = cds;
  other->setRemoteAddr(rs, outside);
  answer->setNode(rs, other);
  answer->setInetAddr(from_);
  answer->setType(P2P::Network::Command::TYPE_RESPONSE);
  other->release_ref();
  // As it comes off the wire.
  P2P::Network::Command* copy = zvtest::wireCopy(*answer);
  ASSERT_NE(copy, nullptr);
  answer->release();
  answer = dynamic_cast<sw::CmdCDSRegister*>(copy);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(cmd->do_response(answer, nullptr, nullptr), 0);
  EXPECT_EQ(cmd->getResponseState(), 2);
  std::map<Proto_Addr, std::string> registered;
  relay_->getRegisterSyncCDS(registered);
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered.begin()->first, cds);
  EXPECT_EQ(registered.begin()->second, "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
  // A time-out forgets it.
  cmd->do_error(0, nullptr, nullptr);
  registered.clear();
  relay_->getRegisterSyncCDS(registered);
  EXPECT_TRUE(registered.empty());
  answer->release();
  cmd->release();
}

// The checks' results: an answer without capabilities reads 255 255, a
// time-out or error answer is the failure result.
TEST_F(CDSCommands, AliveCheckResultsOfAnswersAndTimeOuts) {
  node(0);
  const Proto_Addr cds = addr("127.0.171.6:17106:17106");
  sw::DistAliveCheck* checks = sw::DistAliveCheck::instance();
  checks->addSrcCDS(kU, cds, true);
  struct {
    const char* name;
    int kind;  // 0 answer without 60044, 1 answer with, 2 time-out, 3 error answer
    sw::DistAliveCheck::Result want;
  } cases[] = {
      {"no capabilities", 0, {{0, 255, 255, 1, 0}}},
      {"capabilities", 1, {{0, 9, 3, 0, 1}}},
      {"time-out", 2, {{1, 255, 255, 0, 0}}},
      {"error answer", 3, {{1, 255, 255, 0, 0}}},
  };
  for (const auto& c : cases) {
    sw::CmdCheckDRAlive* cmd = new sw::CmdCheckDRAlive();
    cmd->setSourceUUID(kU);
    cmd->setCDSAddr(cds);
    if (c.kind == 2) {
      cmd->do_error(0, nullptr, nullptr);
    } else {
      P2P::Network::Command* answer;
      if (c.kind == 3) {
        answer = new CmdResponseError();
      } else {
        sw::CmdCheckDRAlive* a = new sw::CmdCheckDRAlive();
        a->setOP(c.kind == 0 ? 1 : 2);
        if (c.kind == 1) a->setCapability(9, 3);
        answer = a;
      }
      EXPECT_EQ(cmd->do_response(answer, nullptr, nullptr), 0) << c.name;
      answer->release();
    }
    sw::DistAliveCheck::Result got;
    ASSERT_TRUE(checks->getResultForTesting(kU, cds, got)) << c.name;
    EXPECT_EQ(got, c.want) << c.name;
    cmd->release();
  }
}

// A CDS without a seeding part still answers, with upload capability 0.
TEST_F(CDSCommands, ACDSWithoutASeedingPartAnswersItCannotUpload) {
  node(NodeInformation::TYPE_CDS);
  ASSERT_EQ(relay_->registerDownloadRequest(kU, 2, nullptr, nullptr, nullptr, nullptr), 0);
  relay_->checkRegisteredSrc();
  ASSERT_TRUE(relay_->isDownloadingSrc(kU));
  zvtest::SentCommands sent(transport_, 1);
  zvtest::LogCapture log;
  sw::CmdCheckDRAlive* cmd = new sw::CmdCheckDRAlive();
  cmd->setSourceUUID(kU);
  cmd->setOP(0);
  cmd->setRequestID(8);
  cmd->do_request(&transport_, &from_);
  cmd->release();
  ASSERT_EQ(sent.size(), 1u);
  sw::CmdCheckDRAlive* answer = sent.as<sw::CmdCheckDRAlive>(0);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->getOP(), 1);
  uint8_t up = 0, down = 0;
  answer->getCapability(up, down);
  EXPECT_EQ(up, 0);
  EXPECT_EQ(down, 39);
  EXPECT_NE(log.text().find(std::string("(dr==null):0, (ds==null):1, no capability, down:39, upload:0, sha:") + kU),
            std::string::npos)
      << log.text();
}

// Only a root server hands out index servers.
TEST_F(CDSCommands, IndexServersComeOnlyFromARootServer) {
  node(0);
  zvtest::giveServerRoles();
  struct {
    unsigned char type;
    unsigned code;
  } cases[] = {{0, 3000}, {NodeInformation::TYPE_RS, 0}};
  std::vector<Proto_Addr> cds = {addr("127.0.171.7:17107:17107")}, sis = {addr("127.0.171.8:17108:17108")};
  for (const auto& c : cases) {
    NodeInformation::instance()->setType(c.type);
    sw::Connector::instance()->getSeedServerInterface()->setIndexServers(cds, sis);
    zvtest::SentCommands sent(transport_, 1);
    sw::CmdGetIndexServer* cmd = new sw::CmdGetIndexServer();
    cmd->setCount(128);
    cmd->setRequestID(11);
    const int rc = cmd->do_request(&transport_, &from_);
    cmd->release();
    if (c.code != 0) {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(errorCode(sent), c.code);
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    sw::CmdGetIndexServer* answer = sent.as<sw::CmdGetIndexServer>(0);
    ASSERT_NE(answer, nullptr);
    std::vector<Proto_Addr> gotCds, gotSis;
    answer->getAddrList(gotCds);
    answer->getIndexServerList(gotSis);
    EXPECT_EQ(gotCds, cds);
    EXPECT_EQ(gotSis, sis);
  }
}

TEST_F(CDSCommands, IndexServerAnswersAndFailures) {
  node(0);
  zvtest::giveServerRoles();
  std::vector<Proto_Addr> cds = {addr("127.0.171.7:17107:17107")}, sis = {addr("127.0.171.8:17108:17108")};
  sw::CmdGetIndexServer* cmd = new sw::CmdGetIndexServer();
  sw::CmdGetIndexServer* answer = new sw::CmdGetIndexServer();
  answer->setAddrList(cds);
  answer->setIndexServerList(sis);
  EXPECT_EQ(cmd->do_response(answer, nullptr, nullptr), 0);
  EXPECT_EQ(cmd->getResponseState(), 2);
  // The stand-in answers its lists only as a root server.
  NodeInformation::instance()->setType(NodeInformation::TYPE_RS);
  std::vector<Proto_Addr> gotCds, gotSis;
  sw::Connector::instance()->getSeedServerInterface()->getIndexServers(128, gotCds, gotSis);
  EXPECT_EQ(gotCds, cds);
  EXPECT_EQ(gotSis, sis);
  answer->release();
  cmd->release();

  zvtest::LogCapture log;
  sw::CmdGetIndexServer* failed = new sw::CmdGetIndexServer();
  CmdResponseError* error = new CmdResponseError();
  EXPECT_EQ(failed->do_response(error, nullptr, nullptr), -1);
  EXPECT_EQ(failed->getResponseState(), 3);
  CmdResponseOK* other = new CmdResponseOK();
  EXPECT_EQ(failed->do_response(other, nullptr, nullptr), -1);
  EXPECT_NE(log.text().find("[CmdGetIndexServer::do_response]Failed to get SeedIndexServer, error code:"),
            std::string::npos);
  EXPECT_NE(log.text().find("[CmdGetIndexServer::do_response]Failed to get SeedIndexServer, no error info."),
            std::string::npos);
  error->release();
  other->release();
  failed->release();
}

TEST_F(CDSCommands, ARegistrationNeedsAReadySeedingPartAndACDSNode) {
  node(0);
  zvtest::SentCommands sent(transport_, 1);
  sw::CmdCDSRegister* cmd = new sw::CmdCDSRegister();
  cmd->setRequestID(12);
  cmd->do_request(&transport_, &from_);
  cmd->release();
  EXPECT_EQ(errorCode(sent), 3258u);
}

// A CDS node's seeding part, started, holding kHeld whole as a file, with
// the relay part of the test.
class CDSSide : public ::testing::Test {
 protected:
  static constexpr const char* kHeld = "89abcdef0123456789abcdef0123456789abcdef";
  void SetUp() override {
    ASSERT_TRUE(node_.switchUp);
    ASSERT_TRUE(node_.foldersUp);
    P2P::Network::Source source = zvtest::fileSource(kHeld, 5, 4096);
    source.setFileName(L"movie.dat", true);
    source.setAttrEx("tallpack", "1");
    source.setOK();
    ASSERT_TRUE(node_.add(source));
    const std::string data = node_.share() + "movie.dat";
    zvtest::writeFile(data, "12345");
    points_.add(kHeld, sw::SourcePointAccess::Facts());
    points_.find(kHeld)->stream->setSource(source);
    dc()->setDistSeed(&seed_);
    int added, started;
    {
      zvtest::ConsoleCapture console;
      started = seed_.init(false);
      added = seed_.addSPStartedSHA(kHeld, zv::platform::fromUtf8(data));
    }
    ASSERT_EQ(started, 0);
    ASSERT_EQ(added, 0);
    // The seed source point the seeding side holds is not the test's concern.
    points_.remove(kHeld);
    relay_.startForTesting();
    dc()->setDistRelay(&relay_);
    transport_.setAddresses(ACE_INET_Addr(17400, "127.0.171.240", AF_INET), from_);
  }
  void TearDown() override {
    dc()->setDistRelay(nullptr);
    relay_.fini();
    seed_.fini();
    // The task list's thread takes the stops of the seeded sources and calls
    // the seeding side back: let it finish before the seeding side goes.
    zvtest::waitUntilThreadsIdle(2000);
    dc()->setDistSeed(nullptr);
  }
  zvtest::SourcePointNode node_{NodeInformation::TYPE_CDS};
  zvtest::FakeSourcePoints points_;
  sw::DistSeed seed_;
  sw::DistRelay relay_;
  zvtest::StubTransport transport_{P2P::Network::TransportLayer::TYPE_UDP};
  ACE_INET_Addr from_{17411, "127.0.171.241", AF_INET};
};

// The answer names what this CDS lacks of the listed sources, where the
// sender was seen from and this node.
TEST_F(CDSSide, ARegistrationIsAnsweredWithTheLackingSources) {
  std::vector<Proto_Addr> rs;
  P2P::Network::NetworkController::instance()->getRsRdcManager()->getAllRS(true, rs);
  NodeInformation* sender = new NodeInformation();
  sender->setUUID("1f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
  Proto_Addr at;
  at.setAddr("127.0.171.241:17411:17411");
  sender->setLocalAddr(at);
  sender->setRemoteAddr(rs, at);
  sw::CmdCDSRegister* request = new sw::CmdCDSRegister();
  request->setNode(rs, sender);
  sender->release_ref();
  request->setUUIDList({kU, kHeld});
  request->setName("tag-1");
  P2P::Network::Command* copy = zvtest::wireCopy(*request);
  request->release();
  ASSERT_NE(copy, nullptr);
  zvtest::SentCommands sent(transport_, 1);
  copy->setRequestID(13);
  copy->do_request(&transport_, &from_);
  copy->release();
  ASSERT_EQ(sent.size(), 1u);
  sw::CmdCDSRegister* answer = sent.as<sw::CmdCDSRegister>(0);
  ASSERT_NE(answer, nullptr);
  std::vector<std::string> lacking;
  answer->getUUIDList(lacking);
  EXPECT_EQ(lacking, std::vector<std::string>{kU});
  ACE_INET_Addr seen;
  ASSERT_TRUE(answer->getInetAddr(seen));
  EXPECT_EQ(seen, from_);
}

// Operation 2 is answered at once for a source held whole with no download
// running; operation 3 is answered in any case; without the data operation
// 2 waits for the move.
TEST_F(CDSSide, CompletingADownloadIsAnsweredWhenTheDataIsHere) {
  struct {
    const char* uuid;
    uint8_t op;
    bool answered;
  } cases[] = {{kHeld, 2, true}, {kU, 2, false}, {kU, 3, true}};
  for (const auto& c : cases) {
    zvtest::SentCommands sent(transport_, 1);
    sw::CmdCDSStopDownload* cmd = new sw::CmdCDSStopDownload();
    cmd->setSourceUUID(c.uuid);
    cmd->setOP(c.op);
    cmd->setRequestID(14);
    cmd->do_request(&transport_, &from_);
    cmd->release();
    ASSERT_EQ(sent.size(), c.answered ? 1u : 0u) << c.uuid << int(c.op);
    if (c.answered) EXPECT_NE(sent.as<CmdResponseOK>(0), nullptr);
  }
}

// A source still downloading here (role 2 or 4) moves into the seeding
// side first: the request waits for the move, whose arrival answers it.
// Operation 2 is answered before that only for a source held whole in a
// role other than 4; operation 3 always is.
TEST_F(CDSSide, CompletingADownloadInProgressIsAnsweredByTheMove) {
  std::vector<Proto_Addr> rs;
  P2P::Network::NetworkController::instance()->getRsRdcManager()->getAllRS(true, rs);
  struct {
    const char* uuid;
    int role;
    uint8_t op;
    size_t atOnce;  // answers before the move; one more comes with it
  } cases[] = {
      {"a0aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa0", 2, 2, 0},
      {"a1aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1", 4, 2, 0},
      {kHeld, 4, 2, 0},
      {kHeld, 2, 2, 1},
      {"a2aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa2", 2, 3, 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.uuid) + " role " + std::to_string(c.role) + " op " + std::to_string(c.op));
    const bool held = c.uuid == std::string(kHeld);
    const std::string name = held ? "movie.dat" : "moved" + std::to_string(n++) + ".dat";
    P2P::Network::Source source = zvtest::fileSource(c.uuid, 5, 4096);
    source.setFileName(zv::platform::fromUtf8(name).c_str(), true);
    source.setAttrEx("tallpack", "1");
    source.setOK();
    if (!held) ASSERT_TRUE(node_.add(source));
    zvtest::SentCommands sent(transport_, 1);
    {
      zvtest::RoleSourcePoint point(c.uuid, c.role, rs);
      ASSERT_NE(point.sp, nullptr);
      sw::CmdCDSStopDownload* cmd = new sw::CmdCDSStopDownload();
      cmd->setSourceUUID(c.uuid);
      cmd->setOP(c.op);
      cmd->setRequestID(16);
      cmd->do_request(&transport_, &from_);
      cmd->release();
    }
    ASSERT_EQ(sent.size(), c.atOnce);
    ASSERT_EQ(seed_.getHookedCount(false), 1u);
    // The data arrives in the share folder and joins the seeding side.
    const std::string data = node_.share() + name;
    zvtest::writeFile(data, "12345");
    points_.add(c.uuid, sw::SourcePointAccess::Facts());
    points_.find(c.uuid)->stream->setSource(source);
    int added;
    {
      zvtest::ConsoleCapture console;
      added = seed_.addSPStartedSHA(c.uuid, zv::platform::fromUtf8(data));
    }
    points_.remove(c.uuid);
    ASSERT_EQ(added, 0);
    ASSERT_EQ(sent.size(), c.atOnce + 1);
    for (size_t i = 0; i < sent.size(); ++i) EXPECT_NE(sent.as<CmdResponseOK>(i), nullptr) << i;
    EXPECT_EQ(seed_.getHookedCount(false), 0u);
  }
}

// A push registers a relay download of each source from the registered
// sync CDS nodes.
TEST_F(CDSSide, APushRegistersDownloadsFromTheSyncCDSNodes) {
  const Proto_Addr cds = addr("127.0.171.5:17105:17105");
  relay_.addRegisteredSyncCDS(cds, "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
  zvtest::SentCommands sent(transport_, 1);
  sw::CmdCDSPush* cmd = new sw::CmdCDSPush();
  cmd->setUUIDList({kU});
  cmd->setRequestID(15);
  cmd->do_request(&transport_, &from_);
  cmd->release();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent.as<CmdResponseOK>(0), nullptr);
  EXPECT_EQ(relay_.getRequestType(kU), sw::DistRelay::REQUEST_PUSH);
  std::set<std::string> dedicated;
  relay_.getDedicatedSyncCDS(kU, dedicated);
  EXPECT_EQ(dedicated, std::set<std::string>{"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"});
  std::set<ACE_INET_Addr> sync;
  relay_.getSyncCDSAddr(kU, sync);
  EXPECT_EQ(sync, std::set<ACE_INET_Addr>{cds.getUDPAddr()});
}

}  // namespace
