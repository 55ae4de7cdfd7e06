// Two nodes exchange every request of the switch family at its largest, over
// UDP slot 0 and over a TCP link. The receiving side decodes each with the
// family's factory and echoes what it decoded, written again, back to the
// sender, which checks every field.
#include <gtest/gtest.h>

#include <ace/Message_Block.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdSmartPt.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/P2PLink.h"
#include "Private_Network/TransportLayerCallBack.h"
#include "Private_Network/UDPSvcHandlerV5.h"
#include "Private_Network/XMLProtocolInput.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"
#include "Private_Switch/ProtoNetwork/SwitchProtoSchema.h"
#include "common/EchoFamily.h"
#include "common/NodeConfig.h"
#include "common/NodeSocket.h"
#include "common/SwitchLargest.h"
#include "common/SwitchSamples.h"
#include "common/TcpNode.h"
#include "common/TestUtil.h"

using namespace P2P::Network;
using namespace zvtest::sw;
using P2P::Switch::CommandSwitchFactory;

namespace {

// Each case runs in a process of its own, side by side: a node address each.
const char kUdpCaseIp[] = "127.0.31.1";
const char kTcpCaseIp[] = "127.0.31.3";
const unsigned short kNodeTcp = 31001;
const unsigned short kNodeUdp = 31002;
const char kPeerIp[] = "127.0.31.2";
const unsigned short kPeerUdp = 31012;

// The bytes of cmd as it goes on the wire, or empty.
std::string encodedBytes(Command* cmd) {
  ACE_Message_Block* mb = new ACE_Message_Block(256);
  std::string out;
  if (cmd->encoded(mb)) {
    for (ACE_Message_Block* b = mb; b != nullptr; b = b->cont()) out.append(b->rd_ptr(), b->length());
  }
  mb->release();
  return out;
}

// A received switch command, held while its echo goes back: the answer is an
// echo-family command carrying the received command written again.
class SwitchEcho : public Command {
 public:
  explicit SwitchEcho(Command* received) : received_(received) {
    setCommandID(received->getIDPre(), received->getCommandID());
    setType(received->getType());
    setRequestID(received->getRequestID());
  }
  ~SwitchEcho() override { received_->release(); }
  std::string comments() override { return "SwitchEcho"; }
  uint16_t getChild() override { return 0; }
  void encoded_subclass(XMLProtocolOutput&) override {}
  bool decoded_subclass(NodeIterator&, NodeIterator&) override { return false; }
  int do_request(TransportLayer* transport, ACE_INET_Addr* addr) override {
    ++echoed;
    zvtest::EchoCmd* answer = new zvtest::EchoCmd(encodedBytes(received_), nullptr, TYPE_RESPONSE);
    return NetworkUtil::sendResponseCmd(answer, getRequestID(), transport, addr) == -1 ? -1 : 1;
  }
  static std::atomic<int> echoed;

 private:
  Command* received_;
};
std::atomic<int> SwitchEcho::echoed{0};

// The family's factory, with each decoded command handed to the echo.
class EchoSwitchFactory : public CommandFactory {
 public:
  Command* decoded(std::vector<XMLNode*>& nodes, CmdID_Prefix prefix, uint16_t id) override {
    Command* received = real_.decoded(nodes, prefix, id);
    return received != nullptr ? new SwitchEcho(received) : nullptr;
  }

 private:
  CommandSwitchFactory real_;
};

// Registers the family's schema with the echo as its factory.
void registerEchoSwitchFamily() {
  EchoSwitchFactory* factory = new EchoSwitchFactory();
  for (uint16_t id : {108, 147, 151, 142}) CommandFactory::registerFactory(CMD_PRE_SWITCH, id, factory);
  CommandFactory::registerFactory(CMD_PRE_SWITCH, P2P::Switch::PROTO_FIELDS_SWITCH,
                                  P2P::Switch::PROTO_FIELDS_SWITCH_COUNT, P2P::Switch::PROTO_PARAS_SWITCH,
                                  P2P::Switch::PROTO_PARAS_SWITCH_COUNT, factory);
}

// Decodes bytes with the family's own factory, not the echo's.
Command* decodeSwitch(const std::string& bytes) {
  ACE_Message_Block* mb = new ACE_Message_Block(bytes.size() + 1);
  mb->copy(bytes.data(), bytes.size());
  Command* cmd = nullptr;
  {
    XMLProtocolInput in(mb);
    std::vector<XMLNode*>& nodes = in.getNodeList();
    if (!nodes.empty()) {
      const uint16_t number = nodes[0]->getUINT16();
      CommandSwitchFactory factory;
      cmd = factory.decoded(nodes, static_cast<CmdID_Prefix>(number / 1024), number % 1024);
    }
  }
  mb->release();
  return cmd;
}

// Hands a link's commands to the command manager, as the switch does.
class ToCommandManager : public TransportLayerCallBack {
 public:
  int handle_data(ACE_Message_Block*, TransportLayer*, ACE_INET_Addr*) override { return 1; }
  int handle_command(Command* command, TransportLayer* from, ACE_INET_Addr* peer) override {
    return CommandManager::instance()->handleCommand(command, from, peer);
  }
  const char* getInstanceName() override { return "ToCommandManager"; }
  int close(TransportLayer*) override { return 1; }
  void onStateChange(TransportLayer*, TransportLayer::CONNECTIONSTATE) override {}
  int do_error(TransportLayer*, P2P::System::ErrorCode) override { return 1; }
};

// Every request of the family at its largest. One-way commands go as
// requests, so that the echo can answer them: types 1 and 4 write the same row.
std::vector<std::function<Command*()>> largestRequests() {
  const std::vector<std::function<Command*()>> makers = {
      requestGetDC, requestAddRelay, requestGetOC, requestCheckOC, requestCreateAC, requestFailedIndex,
      requestAddTCPAC, requestForPartner, requestAddNATOC, requestCheckAlive, requestCDSRegister, requestCDSPush,
      requestCDSStopDownload, requestCDSStartSpeedTest, requestCheckDRAlive, requestGetIndexServer,
      requestGetNodeUUID, requestExchangeNodeInfo, requestSimpleOP, requestDecrySessionKey, requestGetMetaData,
      requestMultiCDSDownload, requestMultiCDSUpload, requestMultiCDSRelay, requestMultiCDSRelayEx,
      requestGetRDCEx, requestGetSourceInfo, requestGpDC, requestPingOtherDC, requestRemoveDC, requestRelayExit,
      requestRelayReport, requestPortalRegister, requestPortalReport, requestPortalUnregister, requestGetPortal,
      requestSeedReport, requestSeedExit, requestRecCDS, requestGetPeerNode, requestNodeInfoChange,
      requestPeerTry, requestKickLink, requestRemovePartner, requestStopInfoPush, requestLoadPIFailed,
      requestStateMonitor, requestMetaName, requestRelayNodeUUID};
  std::vector<std::function<Command*()>> out;
  for (const auto& make : makers) {
    out.push_back([make] {
      Command* cmd = largest(make());
      cmd->setType(Command::TYPE_REQUEST);
      return cmd;
    });
  }
  return out;
}

class CommandSwitchExchangeTest : public ::testing::Test {
 protected:
  void start(const char* ip) {
    nodeIp = ip;
    ASSERT_TRUE(node.start(ip, kNodeTcp, zvtest::dword("UDPPORT", kNodeUdp)));
    ASSERT_NE(node.ctl->getUDPCmdTransportLayer(), nullptr);
    registerEchoSwitchFamily();
    node.ctl->getRsRdcManager()->getAllRS(true, rs);
    SwitchEcho::echoed = 0;
  }
  void TearDown() override {
    zvtest::stopNodeSocket(peer);
    for (P2PLink* link : links) link->release_ref();
    node.stop();
  }

  // Checks that answered holds the echo of sent, field for field.
  static void expectEchoed(Command* sent) {
    zvtest::EchoCmd* echo = dynamic_cast<zvtest::EchoCmd*>(sent->getResponseCommand());
    ASSERT_NE(echo, nullptr);
    Command* back = decodeSwitch(echo->payload());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(typeid(*back), typeid(*sent));
    std::string which;
    EXPECT_TRUE(sameFields(sent, back, &which)) << "field " << which;
    back->release();
  }

  ToCommandManager activeUp;
  ToCommandManager passiveUp;
  zvtest::TcpNode node;
  UDPSvcHandlerV5* peer = nullptr;
  std::vector<P2PLink*> links;
  std::vector<Proto_Addr> rs;
  const char* nodeIp = nullptr;
};

}  // namespace

TEST_F(CommandSwitchExchangeTest, EveryRequestAtItsLargestComesBackEqualOverUDPSlotZero) {
  start(kUdpCaseIp);
  peer = new UDPSvcHandlerV5();
  ASSERT_TRUE(zvtest::runNodeSocket(peer, ACE_INET_Addr(kPeerUdp, kPeerIp, AF_INET)));
  Proto_Addr to;
  ASSERT_EQ(to.setAddr((std::string(kPeerIp) + ":1:" + std::to_string(kPeerUdp)).c_str()), 0);
  int sent = 0;
  for (const auto& make : largestRequests()) {
    Command* cmd = make();
    SCOPED_TRACE(testing::Message() << "id " << cmd->getCommandID());
    cmd->addref();
    {
      CmdSmartPt pt(cmd);
      ACE_INET_Addr chosen;
      EXPECT_EQ(NetworkUtil::sendRequestCmd(rs, pt, to, 0x00, 0, 1, &chosen), 1);
      EXPECT_EQ(chosen, ACE_INET_Addr(kPeerUdp, kPeerIp, AF_INET));
      expectEchoed(cmd);
    }
    cmd->release();
    ++sent;
  }
  EXPECT_EQ(sent, 49);
  EXPECT_EQ(SwitchEcho::echoed.load(), 49);
}

TEST_F(CommandSwitchExchangeTest, EveryRequestAtItsLargestComesBackEqualOverATCPLink) {
  start(kTcpCaseIp);
  LinkManager* manager = LinkManager::instance();
  P2PLink* active =
      manager->createLink(rs, ACE_INET_Addr(kNodeTcp, nodeIp, AF_INET), P2PLink::LINK_TCP, 0, 0, &activeUp);
  ASSERT_NE(active, nullptr);
  links.push_back(active);
  ASSERT_TRUE(zvtest::waitFor([&] { return active->getInternalStates() == P2PLink::STATE_NORMAL; }));
  ACE_INET_Addr from;
  ASSERT_EQ(active->getLocalAddress_tl(from), 1);
  P2PLink* passive = manager->findLink(active->getIdentity(), true, &from);
  ASSERT_NE(passive, nullptr);
  links.push_back(passive);
  passive->registerCallBack(&passiveUp);

  CommandManager* commands = CommandManager::instance();
  int sent = 0;
  for (const auto& make : largestRequests()) {
    Command* cmd = make();
    SCOPED_TRACE(testing::Message() << "id " << cmd->getCommandID());
    cmd->setRequestID(commands->increase());
    EXPECT_GE(commands->sendCommand(cmd, active, nullptr), 0);
    EXPECT_EQ(NetworkUtil::waitingCommandResponse(cmd, 10), 1);
    expectEchoed(cmd);
    cmd->release();
    ++sent;
  }
  EXPECT_EQ(sent, 49);
  EXPECT_EQ(SwitchEcho::echoed.load(), 49);
}
