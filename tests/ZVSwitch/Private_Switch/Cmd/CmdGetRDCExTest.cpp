#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Private_NetServer/NetServerInterfaceDouble.h"
#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/RsRdcManager.h"
#include "Private_Switch/Cmd/CmdGetRDCEx.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"
#include "Private_Switch/SourceController/SourceRdcSeam.h"
#include "Private_System/ZVSystem.h"

#include "common/LogCapture.h"
#include "common/SentCommands.h"
#include "common/ServerRoles.h"
#include "common/StubTransport.h"
#include "common/UnsetAnswerField.h"

using P2P::Network::NodeInformation;
using P2P::Network::Proto_Addr;
using P2P::Switch::CmdGetRDCEx;
namespace roles = P2P::NetServer::testing;

namespace {

const char* kSource = "0123456789abcdef0123456789abcdef01234567";

Proto_Addr addrOf(const char* text) {
  Proto_Addr a;
  a.setAddr(text);
  return a;
}

// A received request carries its sender's protocol version.
struct VersionedRDCEx : CmdGetRDCEx {
  using CmdGetRDCEx::setProtoVer;
};

ACE_INET_Addr inet(const char* ip, unsigned short port) { return ACE_INET_Addr(port, ip, AF_INET); }

class CmdGetRDCExTest : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    (new P2P::Switch::CommandSwitchFactory())->registerToFactory();
    roles::clearWebTables();
    NodeInformation::instance()->setType(NodeInformation::TYPE_RS);
  }
  void TearDown() override {
    roles::clearWebTables();
    P2P::Switch::SourceRdcSeam::setHook(nullptr);
    NodeInformation::instance()->setType(0);
    P2P::Network::CommandFactory::destroyFactory();
    P2P::System::ZVSystem::fini();
  }

  // A request as the requester builds it, handled here; the one send.
  struct Handled {
    int rc = 0;
    unsigned errorCode = 0;  // 0: not an error answer
    std::vector<Proto_Addr> rdc;
    uint32_t ip = 0;
    uint16_t port = 0;
    std::string mtnBy;
    uint32_t region = 0;
    std::string log;
  };
  Handled handle(uint16_t version, const wchar_t* domain, bool addrInCall) {
    VersionedRDCEx* cmd = new VersionedRDCEx();
    cmd->setSourceUUID(kSource);
    cmd->setHasToken(0);
    cmd->setDomainLimit(domain);
    cmd->setProtoVer(version);
    cmd->setRequestID(77);
    zvtest::StubTransport transport;
    transport.setAddresses(inet("127.0.50.1", 8200), inet("127.0.50.2", 5100));
    zvtest::SentCommands sent(transport);
    ACE_INET_Addr from = inet("127.0.50.3", 5300);
    Handled h;
    {
      zvtest::LogCapture log;
      h.rc = cmd->do_request(&transport, addrInCall ? &from : nullptr);
      h.log = log.text();
    }
    cmd->release();
    EXPECT_EQ(sent.size(), 1u);
    if (sent.size() != 1) return h;
    if (auto* err = sent.as<P2P::Network::CmdResponseError>(0)) {
      EXPECT_EQ(err->getErrorType(), 20);
      h.errorCode = err->getErrorCode();
    } else if (auto* answer = sent.as<CmdGetRDCEx>(0)) {
      answer->getRDCList(h.rdc);
      h.ip = answer->getIPAddress();
      h.port = answer->getPort();
      h.mtnBy = answer->getMtnBy();
      h.region = answer->getRegionCode();
    }
    return h;
  }
};

}  // namespace

TEST_F(CmdGetRDCExTest, WithoutServerRolesAnswers3296) {
  EXPECT_EQ(handle(2012, L"CDS", true).errorCode, 3296u);
}

// The refusals, in the order a root server checks them.
TEST_F(CmdGetRDCExTest, RefusalsAndTheDomainLimit) {
  zvtest::giveServerRoles();
  roles::setRDCList({addrOf("127.0.50.20:8300:8301")});
  struct Case {
    const char* name;
    unsigned char type;
    std::vector<std::wstring> limits;
    uint16_t version;
    const wchar_t* domain;
    unsigned errorCode;
  } cases[] = {
      {"not an RS", 0, {}, 2012, L"CDS", 3000},
      {"no limit list: any domain", NodeInformation::TYPE_RS, {}, 2012, L"", 0},
      {"2011 carries no domain", NodeInformation::TYPE_RS, {L"zv"}, 2011, L"zvnet", 3313},
      {"2012 domain containing a pattern", NodeInformation::TYPE_RS, {L"x", L"zv"}, 2012, L"my.zvnet", 0},
      {"2012 domain matching no pattern", NodeInformation::TYPE_RS, {L"zv"}, 2012, L"other", 3313},
      {"an empty domain fails a list", NodeInformation::TYPE_RS, {L"zv"}, 2012, L"", 3313},
      {"CDS always passes", NodeInformation::TYPE_RS, {L"zv"}, 2012, L"CDS", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeInformation::instance()->setType(c.type);
    roles::setDomainLimits(c.limits);
    const Handled h = handle(c.version, c.domain, true);
    EXPECT_EQ(h.rc, 1);
    EXPECT_EQ(h.errorCode, c.errorCode);
  }
}

TEST_F(CmdGetRDCExTest, AnRSWithoutRDCsLogsAndAnswers3231) {
  zvtest::giveServerRoles();
  const Handled h = handle(2012, L"CDS", true);
  EXPECT_EQ(h.errorCode, 3231u);
  EXPECT_NE(h.log.find("[CmdGetRDCEx::do_request:301]Get RDC false,source id " + std::string(kSource) +
                       ", request id :77 , peer address: 127.0.50.3:5300\n"),
            std::string::npos)
      << h.log;
}

// What the answer says of the requester, by where its address came from.
// An answer left with an unset field is not sent: the requester gets the
// error (20, 10) at once instead of waiting out its retries.
TEST_F(CmdGetRDCExTest, AnAnswerThatDoesNotEncodeIsAnsweredWithError10) {
  zvtest::giveServerRoles();
  NodeInformation::instance()->setType(NodeInformation::TYPE_RS | NodeInformation::TYPE_RDC);
  Proto_Addr own = addrOf("127.0.50.1:8200:8201");
  NodeInformation::instance()->setLocalAddr(own);
  zvtest::UnsetAnswerField unset;
  Handled h = handle(2012, L"CDS", true);
  EXPECT_EQ(h.rc, -1);
  EXPECT_EQ(h.errorCode, 10u);
  EXPECT_NE(h.log.find(zvtest::unsetAnswerLog(100)), std::string::npos) << h.log;
}

TEST_F(CmdGetRDCExTest, TheAnswerNamesTheRequesterAsSeen) {
  zvtest::giveServerRoles();
  NodeInformation::instance()->setType(NodeInformation::TYPE_RS | NodeInformation::TYPE_RDC);
  Proto_Addr own = addrOf("127.0.50.1:8200:8201");
  NodeInformation::instance()->setLocalAddr(own);

  // An RS+RDC node without a configured list names itself.
  Handled h = handle(2012, L"CDS", true);
  ASSERT_EQ(h.errorCode, 0u);
  EXPECT_EQ(h.rdc, std::vector<Proto_Addr>({own}));
  EXPECT_EQ(h.ip, inet("127.0.50.3", 1).get_ip_address());
  EXPECT_EQ(h.port, 5300);
  EXPECT_EQ(h.mtnBy, "UNK");
  EXPECT_EQ(h.region, 2000u) << "outside the range table";

  roles::setRDCList({addrOf("127.0.50.20:8300:8301"), addrOf("127.0.50.21:8300:8301")});
  roles::setIPInfo(inet("127.0.50.3", 1).get_ip_address(), 31, "CNC");
  h = handle(2012, L"CDS", true);
  EXPECT_EQ(h.rdc.size(), 2u);
  EXPECT_EQ(h.mtnBy, "CNC");
  EXPECT_EQ(h.region, 31u);

  // No address in the call: the link's, and no lookup.
  h = handle(2012, L"CDS", false);
  EXPECT_EQ(h.ip, inet("127.0.50.2", 1).get_ip_address());
  EXPECT_EQ(h.port, 5100);
  EXPECT_EQ(h.mtnBy, "UNK");
  EXPECT_EQ(h.region, 0u);
}

namespace {
P2P::Network::RsRdcManager* g_list = nullptr;
P2P::Network::RsRdcManager* listOf(const std::string& uuid) { return uuid == kSource ? g_list : nullptr; }
}  // namespace

// The requester merges the RDCs and takes the seen address, carrier and region.
TEST_F(CmdGetRDCExTest, TheRequesterTakesTheAnswer) {
  P2P::Network::RsRdcManager list;
  g_list = &list;
  P2P::Switch::SourceRdcSeam::setHook(&listOf);
  // The answering server is also one of the RDCs (an RS+RDC node).
  std::vector<Proto_Addr> held = {addrOf("127.0.50.20:8300:8301"), addrOf("127.0.50.9:8200:8201")};
  list.setRDC(held, false);
  // The RS timed out once before: its answer takes it off the time-out set.
  const ACE_INET_Addr rsAddr = inet("127.0.50.9", 8201);
  list.saveTimeoutPeer(0, rsAddr);

  // The source's root servers: what the seen address is filed under.
  std::vector<Proto_Addr> rs = {addrOf("127.0.50.9:8200:8201")};
  P2P::Network::NetworkController::instance()->saveConnDomainRS(kSource, "zv", rs);

  CmdGetRDCEx* cmd = new CmdGetRDCEx();
  cmd->setSourceUUID(kSource);
  CmdGetRDCEx* answer = new CmdGetRDCEx();
  answer->setType(P2P::Network::Command::TYPE_RESPONSE);
  answer->setRDCList({addrOf("127.0.50.20:8300:8301"), addrOf("127.0.50.22:8300:8301")});
  answer->setIPAddress(inet("127.0.50.30", 1).get_ip_address());
  answer->setPort(6000);
  answer->setMtnBy("CNC");
  answer->setRegionCode(31);
  zvtest::StubTransport udp(P2P::Network::TransportLayer::TYPE_UDP);
  ACE_INET_Addr from = rsAddr;
  EXPECT_EQ(cmd->do_response(answer, &udp, &from), 0);
  EXPECT_EQ(cmd->getResponseState(), 2);
  std::vector<Proto_Addr> all;
  list.getAllRDC(true, all);
  EXPECT_EQ(all, std::vector<Proto_Addr>({addrOf("127.0.50.20:8300:8301"), addrOf("127.0.50.9:8200:8201"),
                                          addrOf("127.0.50.22:8300:8301")}));
  std::vector<Proto_Addr> answering;
  list.getAllRDC(false, answering);
  EXPECT_EQ(answering.size(), 3u) << "the answering server counts as answering again";
  EXPECT_EQ(NodeInformation::instance()->getMtnBy(rs), "CNC");
  EXPECT_EQ(NodeInformation::instance()->getRegionCode(rs), 31u);
  // This node knew no outside address for those servers: it takes the seen one.
  const Proto_Addr outside = NodeInformation::instance()->getRemoteAddr(rs);
  EXPECT_EQ(outside.getIntIP(), inet("127.0.50.30", 1).get_ip_address());
  EXPECT_EQ(outside.getUDPPort(), 6000);
  answer->release();
  cmd->release();
  g_list = nullptr;
}

// Every failure: its text, state 3; a time-out tells the RDC list.
TEST_F(CmdGetRDCExTest, FailuresAndTheTimeOut) {
  P2P::Network::RsRdcManager list;
  std::vector<Proto_Addr> held = {addrOf("127.0.50.9:8200:8201")};
  list.setRDC(held, false);
  ACE_INET_Addr rsAddr = inet("127.0.50.9", 8201);

  struct Case {
    const char* name;
    bool withList;
    int answerKind;  // 0 our class, 1 an error 20/3231, 2 nothing
    const char* text;
  } cases[] = {
      {"no source point", false, 0, "[CmdGetRDCEx::do_response:301]Failed to get RDC, sp Err"},
      {"error answer", true, 1, "[CmdGetRDCEx::do_response]Failed to get RDC, error code:3231."},
      {"no answer", true, 2, "[CmdGetRDCEx::do_response]Failed to get RDC, no error info."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_list = c.withList ? &list : nullptr;
    P2P::Switch::SourceRdcSeam::setHook(&listOf);
    CmdGetRDCEx* cmd = new CmdGetRDCEx();
    cmd->setSourceUUID(kSource);
    P2P::Network::Command* answer = nullptr;
    if (c.answerKind == 0) {
      answer = new CmdGetRDCEx();
      answer->setType(P2P::Network::Command::TYPE_RESPONSE);
    } else if (c.answerKind == 1) {
      auto* err = new P2P::Network::CmdResponseError();
      err->setErrorType(20);
      err->setErrorCode(3231);
      answer = err;
    }
    zvtest::LogCapture log;
    EXPECT_EQ(cmd->do_response(answer, nullptr, &rsAddr), -1);
    EXPECT_EQ(cmd->getResponseState(), 3);
    EXPECT_NE(log.text().find(c.text), std::string::npos) << log.text();
    if (answer != nullptr) answer->release();
    cmd->release();
  }

  g_list = &list;
  CmdGetRDCEx* cmd = new CmdGetRDCEx();
  cmd->setSourceUUID(kSource);
  cmd->setInetAddr(rsAddr);
  zvtest::LogCapture log;
  EXPECT_EQ(cmd->do_error(121, nullptr, nullptr), 0);
  EXPECT_EQ(cmd->getResponseState(), 3);
  EXPECT_NE(log.text().find(std::string("Failed to get RDC from:127.0.50.9:8201, src:") + kSource + ", timeout!"),
            std::string::npos)
      << log.text();
  std::vector<Proto_Addr> answering;
  list.getAllRDC(false, answering);
  EXPECT_TRUE(answering.empty()) << "the timed-out RS is set aside";
  cmd->release();
  g_list = nullptr;
}
