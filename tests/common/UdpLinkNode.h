#ifndef ZV_TESTS_UDPLINKNODE_H
#define ZV_TESTS_UDPLINKNODE_H

// The node side of a link test in one process: the core's services, the
// basic command family, message loops, the command manager and a UDP socket
// on one address serving as the controller's UDP command transport. The link
// manager's clock is not started: the tests run each link's svc themselves.
// Mixed into a test fixture. Header only.

#include <ace/INET_Addr.h>
#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CommandBasicFactory.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Network/UDPSvcHandlerV5.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ZVSystem.h"
#include "common/NodeSocket.h"

namespace zvtest {

class UdpLinkNode {
 protected:
  static ACE_INET_Addr addr(const char* ip, unsigned short port) { return ACE_INET_Addr(port, ip, AF_INET); }

  // Starts everything with the node on ip and an RS list of rsAddr
  // ("ip:tcp:udp"). Use inside ASSERT_TRUE.
  bool startNode(const char* ip, const char* rsAddr) {
    P2P::System::ZVSystem::init();
    P2P::Network::CommandBasicFactory::registerFamily();
    if (P2P::System::MessageManager::instance()->ini(4) != 1) return false;
    if (P2P::Network::CommandManager::instance()->ini(2) != 1) return false;
    links = P2P::Network::LinkManager::instance();
    rs.resize(1);
    rs[0].setAddr(rsAddr);
    local = P2P::Network::NodeInformation::instance();
    local->setLocalIP(addr(ip, 0));
    socket = new P2P::Network::UDPSvcHandlerV5();
    if (!runNodeSocket(socket, addr(ip, 0))) return false;
    socket->getLocalAddress_tl(nodeAddr);
    local->setUDPPort(nodeAddr.get_port_number());
    P2P::Network::NetworkController::instance()->setUDPCmdTransportLayer(socket);
    return true;
  }
  // Stops it all again; beforeSocket runs once the links are gone, while
  // the socket still runs.
  void stopNode(const std::function<void()>& beforeSocket = std::function<void()>()) {
    links->fini();
    if (beforeSocket) beforeSocket();
    P2P::Network::NetworkController::instance()->setUDPCmdTransportLayer(nullptr);
    stopNodeSocket(socket);
    P2P::Network::CommandManager::instance()->fini();
    P2P::System::MessageManager::instance()->fini();
    P2P::Network::CommandFactory::destroyFactory();
    P2P::System::ZVSystem::fini();
  }

  // A peer node reached at its local address `at`, outside ip `outside`.
  P2P::Network::NodeInformation peerAt(const ACE_INET_Addr& at, const char* outside, unsigned short outsidePort) {
    P2P::Network::NodeInformation peer;
    peer.setLocalIP(at);
    peer.setLocalUDPPort(at.get_port_number());
    peer.setRemoteIP(rs, addr(outside, 0));
    peer.setRemoteUDPPort(rs, outsidePort);
    return peer;
  }

  // The bytes command encodes to.
  static std::string wire(P2P::Network::Command& command) {
    ACE_Message_Block* mb = new ACE_Message_Block(4096);
    EXPECT_TRUE(command.encoded(mb));
    std::string bytes(mb->rd_ptr(), mb->length());
    mb->release();
    return bytes;
  }

  P2P::Network::LinkManager* links = nullptr;
  P2P::Network::NodeInformation* local = nullptr;
  P2P::Network::UDPSvcHandlerV5* socket = nullptr;
  ACE_INET_Addr nodeAddr;
  std::vector<P2P::Network::Proto_Addr> rs;
};

}  // namespace zvtest

#endif
