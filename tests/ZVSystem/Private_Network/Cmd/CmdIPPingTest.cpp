// The RS side and the tester side of CmdIPPing over stub transports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdIPPing.h"
#include "Private_Network/Cmd/CmdPingForward.h"
#include "Private_Network/Cmd/CmdResponseOK.h"
#include "Private_Network/TCPPingTask.h"
#include "common/LogCapture.h"
#include "common/PingFixture.h"
#include "common/TestUtil.h"

using namespace P2P::Network;
using zvtest::inet;

namespace {

class CmdIPPingTest : public zvtest::PingFixture {
 protected:
  // A request as the tester sends it: its TCP address and, for bit 4, the third node.
  CmdIPPing* request(uint8_t flags, const ACE_INET_Addr& third = inet("0.0.0.0", 0)) {
    CmdIPPing* cmd = new CmdIPPing();
    cmd->setRequestID(51);
    cmd->setTestID(1);
    cmd->setTestFlags(flags);
    cmd->setRemoteTCPAddr(inet("127.0.23.3", 7100));
    cmd->setRemoteUDPAddr(third);
    cmd->setRSList(rs);
    return cmd;
  }
};

}  // namespace

TEST_F(CmdIPPingTest, FlagsZeroAnswerTheAddressTheRequestCameFrom) {
  CmdIPPing* req = request(0);
  ACE_INET_Addr from = inet("127.0.23.3", 40123);
  EXPECT_EQ(req->do_request(&incoming, &from), 1);
  ASSERT_EQ(onRequest.size(), 1u);
  CmdIPPing* answer = onRequest.as<CmdIPPing>(0);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->getType(), Command::TYPE_RESPONSE);
  EXPECT_EQ(answer->getRequestID(), 51u);
  EXPECT_EQ(answer->getTestID(), 1u);
  EXPECT_EQ(answer->getTestFlags(), 0);
  EXPECT_EQ(answer->getResult(), 15);
  // The source port of the datagram, not the TCP port of the request.
  EXPECT_EQ(answer->getRemoteTCPAddr(), from);
  EXPECT_EQ(onRequest.at(0).to, from);
  ASSERT_EQ(answer->getRSList().size(), 1u);
  req->release();

  // Without a given address the transport's remote address is the requester.
  zvtest::StubTransport tcp(TransportLayer::TYPE_TCP);
  zvtest::SentCommands onTCP(tcp);
  tcp.setAddresses(inet("127.0.23.1", 6666), inet("127.0.23.3", 40200));
  req = request(0);
  EXPECT_EQ(req->do_request(&tcp, nullptr), 1);
  ASSERT_EQ(onTCP.size(), 1u);
  EXPECT_EQ(onTCP.as<CmdIPPing>(0)->getRemoteTCPAddr(), inet("127.0.23.3", 40200));
  req->release();
}

TEST_F(CmdIPPingTest, RequesterWithoutAnAddressIsRefused) {
  zvtest::LogCapture log;
  CmdIPPing* req = request(0);
  ACE_INET_Addr none = inet("0.0.0.0", 5000);
  EXPECT_EQ(req->do_request(&incoming, &none), -1);
  ASSERT_EQ(onRequest.size(), 1u);
  ASSERT_NE(errorAt(onRequest, 0), nullptr);
  EXPECT_EQ(errorAt(onRequest, 0)->getErrorType(), 20);
  EXPECT_EQ(errorAt(onRequest, 0)->getErrorCode(), 2005u);
  EXPECT_NE(log.text().find("[CmdIPPing::sendRemoteIPInformation]Ping self\n"), std::string::npos);
  // No address at all: nothing to answer to.
  zvtest::StubTransport silent(TransportLayer::TYPE_TCP);
  zvtest::SentCommands onSilent(silent);
  EXPECT_EQ(req->do_request(&silent, nullptr), -1);
  EXPECT_EQ(onSilent.size(), 0u);
  req->release();
}

TEST_F(CmdIPPingTest, OtherHostBitForwardsOnlyToAThirdNodeThatIsNamed) {
  ACE_INET_Addr from = inet("127.0.23.3", 40123);
  // Empty third-node address: the OK response and nothing else.
  CmdIPPing* req = request(CmdIPPing::FLAG_OTHER_HOST);
  EXPECT_EQ(req->do_request(&incoming, &from), 1);
  ASSERT_EQ(onRequest.size(), 1u);
  EXPECT_NE(onRequest.as<CmdResponseOK>(0), nullptr);
  EXPECT_EQ(onUDP.size(), 0u);
  req->release();

  req = request(CmdIPPing::FLAG_OTHER_HOST, inet("127.0.23.2", 6002));
  EXPECT_EQ(req->do_request(&incoming, &from), 1);
  ASSERT_EQ(onRequest.size(), 2u);
  EXPECT_NE(onRequest.as<CmdResponseOK>(1), nullptr);
  ASSERT_EQ(onUDP.size(), 1u);
  CmdPingForward* forward = onUDP.as<CmdPingForward>(0);
  ASSERT_NE(forward, nullptr);
  EXPECT_EQ(onUDP.at(0).to, inet("127.0.23.2", 6002));
  EXPECT_EQ(forward->getType(), Command::TYPE_REQUEST);
  EXPECT_NE(forward->getRequestID(), 51u);
  EXPECT_EQ(forward->getTargetAddr(), from);
  EXPECT_EQ(forward->getTestID(), 1u);
  req->release();
}

TEST_F(CmdIPPingTest, ConnectBackIsAnsweredOnlyByTheTask) {
  // The ping connector has no reactor here: the connect fails at once and
  // the task answers 1; no OK response comes from the request.
  CmdIPPing* req = request(CmdIPPing::FLAG_CONNECT_BACK);
  ACE_INET_Addr from = inet("127.0.23.3", 40123);
  EXPECT_EQ(req->do_request(&incoming, &from), 1);
  ASSERT_EQ(onRequest.size(), 1u);
  CmdIPPing* answer = onRequest.as<CmdIPPing>(0);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->getRequestID(), 51u);
  EXPECT_EQ(answer->getResult(), 1);
  EXPECT_EQ(answer->getTestFlags(), CmdIPPing::FLAG_CONNECT_BACK);
  EXPECT_EQ(prober->pingTaskCount(), 1u);
  prober->tick();
  EXPECT_EQ(prober->pingTaskCount(), 0u);
  req->release();

  // An RS list without a prober here: the task is dropped, nobody answers.
  zvtest::LogCapture log;
  req = request(CmdIPPing::FLAG_CONNECT_BACK);
  std::vector<Proto_Addr> other(1);
  other[0].setAddr("127.0.23.8:1:2");
  req->setRSList(other);
  EXPECT_EQ(req->do_request(&incoming, &from), 1);
  EXPECT_EQ(onRequest.size(), 1u);
  EXPECT_NE(log.text().find("[CmdIPPing::do_request]Push TCPPing TASK error 127.0.23.3:7100 \n"), std::string::npos);
  req->release();
}

// A peer must not make this node connect or send to no host, a group or everyone.
TEST_F(CmdIPPingTest, RefusedTargetsGetNoProbe) {
  for (const char* ip : {"0.1.2.3", "224.0.0.1", "239.255.255.255", "255.255.255.255"}) {
    SCOPED_TRACE(ip);
    CmdIPPing* req = request(CmdIPPing::FLAG_CONNECT_BACK | CmdIPPing::FLAG_OTHER_PORT | CmdIPPing::FLAG_OTHER_HOST,
                             inet("127.0.23.2", 6002));
    ACE_INET_Addr from = inet(ip, 40123);
    EXPECT_EQ(req->do_request(&incoming, &from), 1);
    EXPECT_EQ(prober->pingTaskCount(), 0u);
    req->release();
  }
  EXPECT_EQ(onRequest.size(), 0u);
  EXPECT_EQ(onUDP.size(), 0u);
  // A refused third node gets no forward; the tester still gets its OK.
  for (const char* ip : {"0.0.0.9", "230.1.1.1", "255.255.255.255"}) {
    SCOPED_TRACE(ip);
    CmdIPPing* req = request(CmdIPPing::FLAG_OTHER_HOST, inet(ip, 6002));
    ACE_INET_Addr from = inet("127.0.23.3", 40123);
    EXPECT_EQ(req->do_request(&incoming, &from), 1);
    req->release();
  }
  EXPECT_EQ(onUDP.size(), 0u);
  EXPECT_EQ(onRequest.size(), 3u);
}

TEST_F(CmdIPPingTest, TesterFeedsTheProberFromTheAnswer) {
  const ACE_INET_Addr server = inet("127.0.23.1", 6667);
  const ACE_INET_Addr seen = inet("127.0.23.3", 40123);
  struct Case {
    const char* what;
    uint8_t flags;
    unsigned short via;
    uint32_t testId;
    bool outside;
    uint8_t tcpResult;
    uint8_t answeredByTCP;
  };
  const Case cases[] = {
      {"flags 0 over UDP", 0, TransportLayer::TYPE_UDP, 1, true, 15, 15},
      {"flags 0 over TCP", 0, TransportLayer::TYPE_TCP, 1, false, 15, 15},
      {"connect-back over UDP", 1, TransportLayer::TYPE_UDP, 1, true, 0, 0},
      {"connect-back over TCP", 1, TransportLayer::TYPE_TCP, 1, true, 0, 1},
      {"another test id", 1, TransportLayer::TYPE_UDP, 2, false, 15, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FirewallManagerHandler::instance()->fini();
    // A fresh prober per case: the handler keeps its probers, so use a list of its own.
    std::vector<Proto_Addr> list(1);
    list[0].setAddr(("127.0.23.1:6666:" + std::to_string(7000 + (&c - cases))).c_str());
    FirewallManager* fresh = FirewallManagerHandler::instance()->getFirewallManager(list, false);
    ASSERT_NE(fresh, nullptr);
    CmdIPPing* req = request(c.flags);
    CmdIPPing* answer = new CmdIPPing();
    answer->setType(Command::TYPE_RESPONSE);
    answer->setRequestID(51);
    answer->setTestID(c.testId);
    answer->setTestFlags(c.flags);
    answer->setResult(0);
    answer->setRemoteTCPAddr(seen);
    answer->setRSList(list);
    zvtest::StubTransport via(c.via);
    ACE_INET_Addr from = server;
    EXPECT_EQ(req->do_response(answer, &via, &from), 1);
    EXPECT_EQ(req->getResponseState(), Command::TYPE_RESPONSE);
    EXPECT_EQ(req->getResponseCommand(), answer);
    EXPECT_EQ(fresh->getOutsideAddr() == seen, c.outside);
    EXPECT_EQ(fresh->getTCPPingResult(), c.tcpResult);
    EXPECT_EQ(fresh->getAnsweredByTCP(), c.answeredByTCP);
    answer->release();
    req->release();
  }
  // An OK response only sets the state.
  CmdIPPing* req = request(0);
  CmdResponseOK* ok = new CmdResponseOK();
  ok->setType(Command::TYPE_RESPONSE);
  EXPECT_EQ(req->do_response(ok, &incoming, nullptr), 1);
  EXPECT_EQ(req->getResponseState(), Command::TYPE_RESPONSE);
  EXPECT_EQ(prober->getOutsideAddr().get_ip_address(), 0u);
  ok->release();
  EXPECT_EQ(req->do_error(20, nullptr, nullptr), 1);
  EXPECT_EQ(req->getResponseState(), 20);
  req->release();
}
