#include "Private_Network/DirectTesting.h"

#include <ace/Log_Msg.h>
#include <ace/OS_NS_stdlib.h>

#include "Private_Network/Cmd/CmdIPPing.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/TransportLayer.h"
#include "platform/Clock.h"

namespace P2P {
namespace Network {

DirectTesting::DirectTesting(const std::vector<Proto_Addr>& rs)
    : rsList(rs), running(true), done(false), tcpAnswered(false), started(false) {}

DirectTesting::~DirectTesting() { stop(); }

int DirectTesting::start() {
  if (activate(THR_NEW_LWP | THR_JOINABLE, 1) == -1) return -1;
  started = true;
  return 0;
}

void DirectTesting::stop() {
  running.store(false);
  if (started) {
    wait();
    started = false;
  }
}

void DirectTesting::pause() { zv::platform::sleepMs(PAUSE_MS); }

int DirectTesting::svc() {
  // An empty list keeps the thread idle until it is stopped.
  while (running.load() && rsList.empty()) pause();
  NetworkController* controller = NetworkController::instance();
  NodeInformation* node = NodeInformation::instance();
  if (controller == nullptr || node == nullptr) return 0;

  while (running.load() && !done.load()) {
    unsigned int seed = static_cast<unsigned int>(zv::platform::wallClock().msec());
    const size_t r = static_cast<size_t>(ACE_OS::rand_r(&seed) % 1000);
    const size_t n = rsList.size();
    const Proto_Addr server = rsList[r % n];
    for (size_t attempt = 0; attempt < n; ++attempt) {
      if (!running.load()) return 0;
      if (done.load()) break;
      bool udpTried = false;
      ACE_INET_Addr udpAddr = server.getUDPAddr();
      TransportLayer* udp = controller->getCommandTransportLayer(rsList, udpAddr, true, true);
      if (udp != nullptr) {
        const int answered = probe(udp, udpAddr);
        udp->release_ref();
        udpTried = true;
        if (answered == 1) {
          node->setUDPFirewall(rsList, 0);
          ACE_ERROR((LM_ERROR, "Setting UDP firewall to NO\n"));
          done.store(true);
          break;
        }
      }
      // A stop during the UDP wait must not run into a blocking connect.
      if (!running.load()) return 0;
      // Into our own buffer: the argument-less form shares a static one.
      char host[INET_ADDRSTRLEN] = "";
      udpAddr.get_host_addr(host, sizeof host);
      ACE_ERROR((LM_ERROR, "Can't reach to %C :%d by UDP\n", host, static_cast<int>(udpAddr.get_port_number())));
      if (!tcpAnswered) {
        ACE_INET_Addr tcpAddr = server.getTCPAddr();
        // The connector makes the connection and the request waits in its
        // queue until it opens, so a stop need not wait for a server that
        // never answers the connect.
        TransportLayer* tcp = controller->getCommandTransportLayer(rsList, tcpAddr, false, false);
        if (tcp != nullptr) {
          const int answered = probe(tcp, tcpAddr);
          // Still connecting once the probe is over (stopped, or no answer
          // in time): the connect is given up, with the request it holds.
          if (tcp->getConState() == TransportLayer::STATE_NOT_CONNECTED) tcp->close_tl();
          tcp->release_ref();
          if (answered == 1) {
            tcpAnswered = true;
            node->setUDPFirewall(rsList, 1);
            ACE_ERROR((LM_ERROR, "Setting UDP firewall to ENABLE\n"));
            if (udpTried) done.store(true);
            break;
          }
        }
      } else if (udpTried) {
        done.store(true);
        break;
      }
    }
    if (!running.load()) break;
    if (!done.load()) pause();
  }
  return 0;
}

int DirectTesting::probe(TransportLayer* transport, ACE_INET_Addr& addr) {
  CommandManager* manager = CommandManager::instance();
  NodeInformation* node = NodeInformation::instance();
  if (transport == nullptr || manager == nullptr || node == nullptr) return -1;
  CmdIPPing* request = new CmdIPPing();
  request->setType(Command::TYPE_REQUEST);
  request->setRequestID(manager->increase());
  request->setTestID(0);
  request->setTestFlags(0);
  request->setRSList(rsList);
  if (manager->sendCommand(request, transport, &addr) == -1 ||
      NetworkUtil::waitingCommandResponse(request, running, PROBE_WAIT_SECONDS) == -1) {
    request->release();
    return -1;
  }
  // An error answer or a failed request says nothing about the way back.
  CmdIPPing* answer = CmdIPPing::asAnswer(request->getResponseCommand());
  if (answer == nullptr) {
    request->release();
    return -1;
  }
  ACE_INET_Addr seen = answer->getRemoteTCPAddr();
  Proto_Addr current = node->getRemoteAddr(rsList);
  if (NetworkUtil::updateNodeRemoteIP(transport, &seen, current, node->isBindRemoteIP())) {
    node->setRemoteAddr(rsList, current);
  }
  if (seen.get_ip_address() != 0) {
    const unsigned char nat = node->getNATType(rsList);
    if (NetworkUtil::isLocalMachineIP(seen)) {
      if (nat != 0) node->setNATType(rsList, 0);
    } else if (nat == 0 || nat == 0xFF) {
      node->setNATType(rsList, 1);
    }
  }
  request->release();
  return 1;
}

}  // namespace Network
}  // namespace P2P
