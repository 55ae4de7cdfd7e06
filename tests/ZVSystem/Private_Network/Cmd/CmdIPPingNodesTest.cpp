// Reachability tests between node processes on loopback: an RS (ISROOT=1)
// and a third node run as helper processes, this process is the tester.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/Cmd/CmdIPPing.h"
#include "Private_Network/Cmd/CmdResponseOK.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/FirewallManager.h"
#include "Private_Network/FirewallManagerHandler.h"
#include "Private_Network/LeafNode.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/UDPPackageV5.h"
#include "Private_Network/XMLProtocolOutput.h"
#include "Private_System/MessageManager.h"
#include "common/CommandBlock.h"
#include "common/NodeConfig.h"
#include "common/ReachNodeProcess.h"
#include "common/PlainSocket.h"
#include "common/RawUdp.h"
#include "common/TestUtil.h"

using namespace P2P::Network;
using P2P::System::MessageManager;
using zvtest::waitFor;

namespace {

const unsigned short kUDP = 17250;
const unsigned short kTCP = 17251;

ACE_INET_Addr inet(const std::string& ip, unsigned short port) { return ACE_INET_Addr(port, ip.c_str(), AF_INET); }

using zvtest::ReachNodeProcess;

std::string nodeIni(const std::string& ip, const std::string& extra) {
  return zvtest::section("Network") + zvtest::text("LOCALIP", ip) + zvtest::dword("UDPPORT", kUDP) +
         zvtest::dword("TCPPORT", kTCP) + extra;
}

class CmdIPPingNodesTest : public ::testing::Test {
 protected:
  // The RS at rsIp, this node at testerIp.
  void start(const std::string& rsIp, const std::string& testerIp) {
    rsNode.reset(new ReachNodeProcess(nodeIni(rsIp, zvtest::dword("ISROOT", 1))));
    ASSERT_TRUE(rsNode->started()) << rsNode->output;
    rsText = rsIp + ":" + std::to_string(kTCP) + ":" + std::to_string(kUDP);
    rsUDP = inet(rsIp, kUDP);
    tester = testerIp;
    config.reset(new zvtest::NodeDir(nodeIni(testerIp, zvtest::text("SERVER", rsText))));
    ASSERT_EQ(MessageManager::instance()->ini(2), 1);
    ctl = NetworkController::instance();
    ASSERT_EQ(ctl->ini(nullptr), 1);
    rs.resize(1);
    rs[0].setAddr(rsText.c_str());
    prober = FirewallManagerHandler::instance()->getFirewallManager(rs, false);
    ASSERT_NE(prober, nullptr);
  }
  void TearDown() override {
    if (ctl != nullptr) ctl->fini();
    MessageManager::instance()->fini();
    third.reset();
    rsNode.reset();
    P2P::System::ZVSystem::fini();
  }
  // Sends a request with flags to the RS; the request (one reference, the caller's) once answered.
  CmdIPPing* ask(uint8_t flags, const ACE_INET_Addr& tcp, const ACE_INET_Addr& thirdNode = inet("0.0.0.0", 0)) {
    CmdIPPing* cmd = new CmdIPPing();
    cmd->setRequestID(CommandManager::instance()->increase());
    cmd->setTestID(1);
    cmd->setTestFlags(flags);
    cmd->setRemoteTCPAddr(tcp);
    cmd->setRemoteUDPAddr(thirdNode);
    cmd->setRSList(rs);
    EXPECT_EQ(CommandManager::instance()->sendCommand(cmd, ctl->getUDPCmdTransportLayer(), &rsUDP), 1);
    EXPECT_TRUE(waitFor([&] { return cmd->getResponseState() != 0; }, 5000));
    return cmd;
  }
  void resetResults() {
    prober->setOtherPortResult(1, 0);
    prober->setOtherHostResult(1, 0);
    prober->setForwardConfirmed(1, 0);
  }

  std::unique_ptr<ReachNodeProcess> rsNode;
  std::unique_ptr<ReachNodeProcess> third;
  std::unique_ptr<zvtest::NodeDir> config;
  NetworkController* ctl = nullptr;
  FirewallManager* prober = nullptr;
  std::vector<Proto_Addr> rs;
  std::string rsText;
  std::string tester;
  ACE_INET_Addr rsUDP;
};

}  // namespace

TEST_F(CmdIPPingNodesTest, RSAnswersTheOutsideAddressAndConnectsBack) {
  start("127.0.23.1", "127.0.23.3");
  zvtest::ListeningSocket listening(tester.c_str());
  // flags 0: the datagram's source IP and port come back.
  CmdIPPing* plain = ask(0, inet(tester, listening.port));
  CmdIPPing* seen = dynamic_cast<CmdIPPing*>(plain->getResponseCommand());
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->getType(), Command::TYPE_RESPONSE);
  EXPECT_EQ(seen->getRemoteTCPAddr(), inet(tester, kUDP));
  EXPECT_TRUE(waitFor([&] { return prober->getOutsideAddr() == inet(tester, kUDP); }));
  plain->release();

  // flag 1: only the task's answer, result 0 to a listening port, 1 to a closed one.
  struct Case {
    unsigned short port;
    uint8_t result;
  };
  zvtest::ListeningSocket closedLater(tester.c_str());
  const unsigned short closedPort = closedLater.port;
  ::close(closedLater.fd);
  closedLater.fd = ::socket(AF_INET, SOCK_STREAM, 0);
  for (const Case& c : {Case{listening.port, 0}, Case{closedPort, 1}}) {
    SCOPED_TRACE(c.port);
    CmdIPPing* back = ask(CmdIPPing::FLAG_CONNECT_BACK, inet(tester, c.port));
    CmdIPPing* answer = dynamic_cast<CmdIPPing*>(back->getResponseCommand());
    ASSERT_NE(answer, nullptr) << "an answer other than the task's came first";
    EXPECT_EQ(answer->getResult(), c.result);
    EXPECT_EQ(answer->getRemoteTCPAddr(), inet(tester, kUDP));
    // The request's state is set before the answer feeds the prober.
    EXPECT_TRUE(waitFor([&] { return prober->getTCPPingResult() == c.result && prober->getAnsweredByTCP() == 0; }));
    back->release();
  }

  // A CmdPingResult without the RS-list node, as a peer may send it.
  resetResults();
  XMLProtocolOutput out;
  zvtest::writeCommandHeader(out, 1, 6, 2012, Command::TYPE_REQUEST, 4242, 2);
  LeafNode kind("MDFIR", XMLNode::TYPE_UINT8);
  kind.setValue_8(1);
  out.setLeaf(kind);
  LeafNode testId(nullptr, XMLNode::TYPE_UINT32);
  testId.setValue_32(1);
  out.setLeaf(testId);
  std::string body(out.getMB()->rd_ptr(), out.getMB()->length());
  zvtest::RawUdp peer("127.0.23.4");
  ASSERT_TRUE(peer.ok());
  ASSERT_TRUE(peer.sendTo(zvtest::RawUdp::datagram(UDPPackageV5::VERSION, 0, 0, 0, body), inet(tester, kUDP)));
  std::string reply;
  ASSERT_TRUE(peer.receive(reply, 3000));
  ASSERT_GT(reply.size(), UDPPackageV5::HEAD_SIZE);
  EXPECT_TRUE(waitFor([&] { return prober->getOtherPortResult() == 1; }));
}

TEST_F(CmdIPPingNodesTest, ThirdNodeProbesAndItsSilenceIsReported) {
  third.reset(new ReachNodeProcess(nodeIni("127.0.23.6", zvtest::text("SERVER", "127.0.23.5:17251:17250"))));
  ASSERT_TRUE(third->started()) << third->output;
  start("127.0.23.5", "127.0.23.7");
  const ACE_INET_Addr thirdUDP = inet("127.0.23.6", kUDP);
  const ACE_INET_Addr tcp = inet(tester, 1);

  // Bit 4 without a third node: the OK response and no forward.
  resetResults();
  CmdIPPing* lone = ask(CmdIPPing::FLAG_OTHER_HOST, tcp);
  EXPECT_NE(dynamic_cast<CmdResponseOK*>(lone->getResponseCommand()), nullptr);
  lone->release();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(prober->getOtherHostResult(), 0);
  EXPECT_EQ(prober->getForwardConfirmed(), 0);

  // flags 6: kinds 1, 2 and 3, and the OK response.
  CmdIPPing* both = ask(CmdIPPing::FLAG_OTHER_PORT | CmdIPPing::FLAG_OTHER_HOST, tcp, thirdUDP);
  EXPECT_NE(dynamic_cast<CmdResponseOK*>(both->getResponseCommand()), nullptr);
  both->release();
  EXPECT_TRUE(waitFor([&] {
    return prober->getOtherPortResult() == 1 && prober->getOtherHostResult() == 1 && prober->getForwardConfirmed() == 1;
  }));

  // The third node stopped: the RS's forward times out (its clock is moved on) and kind 5 comes.
  third->stop();
  resetResults();
  both = ask(CmdIPPing::FLAG_OTHER_PORT | CmdIPPing::FLAG_OTHER_HOST, tcp, thirdUDP);
  both->release();
  EXPECT_TRUE(waitFor([&] {
    rsNode->advance(6000);
    return prober->getOtherHostResult() == 3;
  }, 20000));
  EXPECT_EQ(prober->getOtherPortResult(), 1);
  EXPECT_EQ(prober->getForwardConfirmed(), 0);
}
