#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/UDPSvcHandlerV5.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ZVSystem.h"
#include "common/LogCapture.h"
#include "common/NodeConfig.h"
#include "common/RawUdp.h"
#include "common/TestUtil.h"

using namespace P2P::Network;
using P2P::System::ErrorCode;
using P2P::System::MessageManager;
using zvtest::RawUdp;

namespace {

class TestController : public NetworkController {
 public:
  using NetworkController::startUDPListener;
};

bool answers(RawUdp& probe, const ACE_INET_Addr& node) {
  probe.sendTo(RawUdp::datagram(5, 21, 7, 0), node);
  std::string reply;
  return probe.receive(reply, 1000) && reply == RawUdp::datagram(5, 7, 21, 1);
}

}  // namespace

TEST(NetworkControllerUDP, StartOpensTheNodesSocketAndStopClosesIt) {
  zvtest::NodeDir dir(zvtest::section("Network") + zvtest::text("LOCALIP", "127.0.17.40") +
                      zvtest::dword("UDPPORT", 17400) + zvtest::text("SERVER", "127.0.17.99:1:2"));
  ASSERT_EQ(MessageManager::instance()->ini(2), 1);
  {
    NetworkController ctl;
    ASSERT_EQ(ctl.ini(nullptr), 1);
    TransportLayer* udp = ctl.getUDPCmdTransportLayer();
    ASSERT_NE(udp, nullptr);
    EXPECT_EQ(udp->getTLType(), TransportLayer::TYPE_UDP);
    EXPECT_EQ(udp->aliveType(), TransportLayer::ALIVE_LONG);
    EXPECT_EQ(NodeInformation::instance()->getUDPPort(), 17400);
    ACE_INET_Addr local;
    ASSERT_EQ(udp->getLocalAddress_tl(local), 1);
    EXPECT_EQ(local, ACE_INET_Addr(17400, "127.0.17.40", AF_INET));

    RawUdp probe("127.0.17.41");
    EXPECT_TRUE(answers(probe, local));

    // Senders take and drop references: the long-lived socket stays open.
    std::vector<Proto_Addr> rs;
    TransportLayer* taken = ctl.getCommandTransportLayer(rs, local, true, true);
    ASSERT_EQ(taken, udp);
    taken->release_ref();
    EXPECT_TRUE(answers(probe, local));

    EXPECT_EQ(ctl.fini(), 1);
    EXPECT_EQ(udp->getConState(), TransportLayer::STATE_CLOSED);
    EXPECT_EQ(static_cast<UDPSvcHandlerV5*>(udp)->thr_count(), 0u);
    EXPECT_FALSE(answers(probe, local));
  }
  MessageManager::instance()->fini();
  P2P::System::ZVSystem::fini();
}

TEST(NetworkControllerUDP, RetriesUse80Then8080Then443ThenTheGivenPort) {
  zvtest::NodeDir dir(zvtest::section("Network") + zvtest::text("LOCALIP", "127.0.17.42") +
                      zvtest::text("SERVER", "127.0.17.99:1:2"));
  ASSERT_EQ(MessageManager::instance()->ini(1), 1);
  RawUdp p80("127.0.17.42", 80);
  RawUdp p8080("127.0.17.42", 8080);
  RawUdp p443("127.0.17.42", 443);
  ASSERT_TRUE(p80.ok() && p8080.ok() && p443.ok());
  {
    TestController ctl;
    Proto_Addr local;
    RemoteDetail detail;
    ASSERT_EQ(ctl.initNodeInformation(local, detail), 1);
    ASSERT_EQ(ctl.initParameter(local, detail), 1);
    for (int port : {80, 8080, 443}) {
      SCOPED_TRACE(port);
      zvtest::LogCapture log;
      ErrorCode::setLastErrorCode(0, 0);
      EXPECT_EQ(ctl.startUDPListener(5000), -1);
      EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), 10);
      EXPECT_NE(log.text().find("[NetworkController::startUDPListener]error:98, addr:127.0.17.42:" +
                                std::to_string(port)),
                std::string::npos)
          << log.text();
      EXPECT_EQ(ctl.getUDPCmdTransportLayer(), nullptr);
    }
    EXPECT_EQ(ctl.startUDPListener(17420), 1);
    ASSERT_NE(ctl.getUDPCmdTransportLayer(), nullptr);
    EXPECT_EQ(NodeInformation::instance()->getUDPPort(), 17420);
    // A second start while the socket exists changes nothing.
    EXPECT_EQ(ctl.startUDPListener(17421), 1);
    EXPECT_EQ(NodeInformation::instance()->getUDPPort(), 17420);
    EXPECT_EQ(ctl.fini(), 1);
  }
  MessageManager::instance()->fini();
  P2P::System::ZVSystem::fini();
}

TEST(NetworkControllerUDP, TheNodesSocketAsksForTheConfiguredBuffersAndLogsWhatItGot) {
  struct Case {
    std::string setting;
    int asked;
  };
  const Case cases[] = {
      {"", UDPSvcHandlerV5::DEFAULT_SOCKET_BUFFER},  // the default: 4 MiB
      {zvtest::dword("UDPBUFFER", 1 << 20), 1 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    zvtest::NodeDir dir(zvtest::section("Network") + zvtest::text("LOCALIP", "127.0.17.43") +
                        zvtest::dword("UDPPORT", 17430) + c.setting + zvtest::text("SERVER", "127.0.17.99:1:2"));
    ASSERT_EQ(MessageManager::instance()->ini(2), 1);
    {
      zvtest::LogCapture log;
      NetworkController ctl;
      ASSERT_EQ(ctl.ini(nullptr), 1);
      EXPECT_EQ(UDPSvcHandlerV5::socketBufferSize(), c.asked);
      UDPSvcHandlerV5* udp = static_cast<UDPSvcHandlerV5*>(ctl.getUDPCmdTransportLayer());
      ASSERT_NE(udp, nullptr);
      int rcv = 0, snd = 0;
      socklen_t len = sizeof rcv;
      ASSERT_EQ(::getsockopt(udp->get_handle(), SOL_SOCKET, SO_RCVBUF, &rcv, &len), 0);
      len = sizeof snd;
      ASSERT_EQ(::getsockopt(udp->get_handle(), SOL_SOCKET, SO_SNDBUF, &snd, &len), 0);
      // A privileged process passes the kernel's cap (CI runs as root).
      if (::geteuid() == 0) {
        EXPECT_GE(rcv, c.asked);
        EXPECT_GE(snd, c.asked);
      }
      const std::string line = "[NetworkController::startUDPListener]UDP buffers asked " + std::to_string(c.asked) +
                               ", granted send " + std::to_string(snd) + ", receive " + std::to_string(rcv);
      EXPECT_NE(log.text().find(line), std::string::npos) << log.text();
      EXPECT_EQ(ctl.fini(), 1);
    }
    MessageManager::instance()->fini();
    P2P::System::ZVSystem::fini();
  }
  UDPSvcHandlerV5::setSocketBufferSize(UDPSvcHandlerV5::DEFAULT_SOCKET_BUFFER);
}
