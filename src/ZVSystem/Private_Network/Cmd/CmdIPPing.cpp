/*
 * Answers a peer's reachability test and, on the testing side, hands the answers to the firewall
 * prober. do_request goes by the test flags: with none set it reports the address it sees the
 * tester at, otherwise it starts a TCP connect-back, a probe from a fresh UDP socket, a forward
 * through a third node, or a mix of these. do_response finds the prober through the RS list in the
 * answer and files the results under the test id, which ties answers and probes to their test.
 */
#include "Private_Network/Cmd/CmdIPPing.h"

#include <ace/Log_Msg.h>

#include "Private_Network/AddrText.h"
#include "Private_Network/Cmd/CmdPingForward.h"
#include "Private_Network/Cmd/CmdPingResult.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/Cmd/PingBody.h"
#include "Private_Network/FirewallManager.h"
#include "Private_Network/FirewallManagerHandler.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/TCPPingTask.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Network/UDPSvcHandlerV5.h"
#include "Private_System/ErrorCode.h"

namespace P2P {
namespace Network {

using P2P::System::ErrorCode;

CmdIPPing::CmdIPPing() : m_result(RESULT_NONE), m_testID(0), m_testFlags(0) {
  setCommandID(CMD_PRE_NETWORK, COMMAND_ID);
  // Set after the id, so this version stands whatever setCommandID does to it.
  setProtoVer(PROTO_VERSION);
  setType(TYPE_REQUEST);
  // Host 0 means not given; a UDP address left so makes forwardToThirdNode do nothing.
  m_remoteTCPAddr.set(static_cast<u_short>(0), static_cast<ACE_UINT32>(INADDR_ANY));
  m_remoteUDPAddr = m_remoteTCPAddr;
}

CmdIPPing::CmdIPPing(const CmdIPPing& other)
    : Command(other),
      m_result(other.m_result),
      m_testID(other.m_testID),
      m_testFlags(other.m_testFlags),
      m_remoteTCPAddr(other.m_remoteTCPAddr),
      m_remoteUDPAddr(other.m_remoteUDPAddr),
      m_rsList(other.m_rsList) {}

CmdIPPing::~CmdIPPing() {}

std::string CmdIPPing::comments() { return "CmdIPPing"; }

void CmdIPPing::encoded_subclass(XMLProtocolOutput& out) {
  // The order is the wire format: decoded_subclass reads the same six items in the same sequence,
  // so both must change together.
  PingBody::writeUINT8(out, "MDFIR", m_result);
  PingBody::writeUINT32(out, m_testID);
  PingBody::writeUINT8(out, nullptr, m_testFlags);
  PingBody::writeAddr(out, "MDRIP", m_remoteTCPAddr);
  PingBody::writeAddr(out, nullptr, m_remoteUDPAddr);
  PingBody::writeRSList(out, m_rsList);
}

bool CmdIPPing::decoded_subclass(NodeIterator& first, NodeIterator& last) {
  // Cleared up front, so no entry of an earlier decode remains even when a read fails before the
  // list is reached.
  m_rsList.clear();
  // The chain stops at the first failed read, and the members after it keep their old values.
  return PingBody::readUINT8("MDFIR", first, last, m_result) && PingBody::readUINT32(first, last, m_testID) &&
         PingBody::readUINT8(nullptr, first, last, m_testFlags) &&
         PingBody::readAddr("MDRIP", first, last, m_remoteTCPAddr) &&
         PingBody::readAddr(nullptr, first, last, m_remoteUDPAddr) && PingBody::readRSList(first, last, m_rsList);
}

int CmdIPPing::do_request(TransportLayer* transport, ACE_INET_Addr* addr) {
  // Takes its host from requester and its port from the body: a request sent from port 40000 that
  // names TCP port 8000 gives the same host at 8000.
  ACE_INET_Addr tester;
  if (!PingBody::requester(transport, addr, tester)) return -1;
  // The connect-back goes to the tester's listening TCP port.
  tester.set_port_number(m_remoteTCPAddr.get_port_number());
  if (tester.get_ip_address() == 0) {
    ACE_ERROR((LM_ERROR, "[CmdIPPing::sendRemoteIPInformation]Ping self\n"));
    NetworkUtil::sendResponseErrorCmd(getRequestID(), ErrorCode::TYPE_NETWORK, 2005, transport, addr, nullptr,
                                      nullptr);
    return -1;
  }
  // This path calls requester again because it must report the source port, which has been
  // replaced in tester.
  if (m_testFlags == 0) return sendRemoteIPInformation(transport, addr);

  // Done before the helpers run, since they use the list to find a prober or a transport and pass
  // it on in what they send.
  PingBody::fillEmptyRS(m_rsList);
  if ((m_testFlags & FLAG_CONNECT_BACK) != 0) pushTCPPingTask(tester, transport, addr);
  if ((m_testFlags & FLAG_OTHER_PORT) != 0) probeFromOtherPort(transport, addr);
  if ((m_testFlags & FLAG_OTHER_HOST) != 0) forwardToThirdNode(addr);
  // With a connect-back the task's answer is the only one.
  if ((m_testFlags & FLAG_CONNECT_BACK) == 0) NetworkUtil::sendResponseOKCmd(getRequestID(), transport, addr);
  // The helpers return nothing, so 1 does not tell whether a probe was really started.
  return 1;
}

int CmdIPPing::sendRemoteIPInformation(TransportLayer* transport, ACE_INET_Addr* addr) {
  ACE_INET_Addr seen;
  if (!PingBody::requester(transport, addr, seen) || seen.get_ip_address() == 0) {
    ACE_ERROR((LM_ERROR, "[CmdIPPing::sendRemoteIPInformation]Ping self\n"));
    NetworkUtil::sendResponseErrorCmd(getRequestID(), ErrorCode::TYPE_NETWORK, 2005, transport, addr, nullptr,
                                      nullptr);
    return 1;
  }
  CmdIPPing* answer = new CmdIPPing();
  answer->setType(TYPE_RESPONSE);
  answer->setRequestID(getRequestID());
  answer->setTestFlags(m_testFlags);
  answer->setTestID(m_testID);
  PingBody::fillEmptyRS(m_rsList);
  // The list travels back because the tester's do_response looks up its prober with the answer's
  // list, not with its own.
  answer->setRSList(m_rsList);
  // The TCP field carries the seen address even when the request came over UDP; do_response reads
  // it from there in both cases.
  answer->setRemoteTCPAddr(seen);
  answer->setResult(RESULT_NONE);
  CommandManager* manager = CommandManager::instance();
  if (manager == nullptr || manager->sendCommand(answer, transport, addr) == -1) {
    const ErrorCode error = ErrorCode::getLastErrorCode();
    ACE_ERROR((LM_ERROR,
               "[CmdIPPing::sendRemoteIPInformation]error is occurred when sending command to peer %C, error type "
               "%d, error code %d\n",
               addrText(seen).c_str(), error.getType(), error.getErrorCode()));
  }
  // Drops the creator's reference, whether or not the send worked.
  answer->release();
  return 1;
}

void CmdIPPing::pushTCPPingTask(const ACE_INET_Addr& pingAddr, TransportLayer* transport, ACE_INET_Addr* addr) {
  FirewallManagerHandler* handler = FirewallManagerHandler::instance();
  // A null prober is let through here and handled below, together with the other refusals.
  FirewallManager* prober = handler != nullptr ? handler->getFirewallManager(m_rsList, false, false) : nullptr;
  TCPPingTask* task = new TCPPingTask();
  task->setRSList(m_rsList);
  task->setPingAddr(pingAddr);
  task->setRequestInfo(m_testID, m_testFlags, getRequestID(), transport, addr);
  // A peer's word must not make this node connect to no host, a group or everyone.
  if (FirewallManager::isRefusedTarget(pingAddr) || prober == nullptr || prober->addTCPPingTask(task) == -1) {
    // The tests run left to right, so the task is queued only for an allowed target and an
    // existing prober. On each failure nobody has taken it over, and it is deleted here.
    delete task;
    ACE_ERROR((LM_ERROR, "[CmdIPPing::do_request]Push TCPPing TASK error %C \n", addrText(pingAddr).c_str()));
  }
}

void CmdIPPing::probeFromOtherPort(TransportLayer* transport, ACE_INET_Addr* addr) {
  // The probe has no other target than addr.
  if (addr == nullptr) return;
  if (FirewallManager::isRefusedTarget(*addr)) {
    ACE_ERROR((LM_ERROR, "[CmdIPPing::do_request]refused probe target %C\n", addrText(*addr).c_str()));
    return;
  }
  CommandManager* manager = CommandManager::instance();
  if (manager == nullptr) return;
  CmdPingResult* result = new CmdPingResult();
  // The result is a command of its own with a new request id, not an answer to the ping; the test
  // id links it to the test.
  result->setRequestID(manager->increase());
  result->setTestID(m_testID);
  result->setRSList(m_rsList);

  NodeInformation* node = NodeInformation::instance();
  ACE_INET_Addr local;
  // Port 0 leaves the choice to the system, so the probe comes from a port other than the one the
  // tester reached.
  local.set(static_cast<u_short>(0), static_cast<ACE_UINT32>(node != nullptr ? node->getLocalIntIP() : 0));
  UDPSvcHandlerV5* other = UDPSvcHandlerV5::createUDPSvcHandlerV5(&local);
  if (other != nullptr) {
    // The fresh socket lives while the result waits for its answer.
    other->aliveType(TransportLayer::ALIVE_SHORT);
    result->setKind(CmdPingResult::KIND_OTHER_PORT);
    manager->sendCommand(result, other, addr);
    other->release_ref();
  } else {
    // Without a second socket the tester is told so over the transport it used, one way, with no
    // answer awaited.
    result->setKind(CmdPingResult::KIND_OTHER_PORT_IMPOSSIBLE);
    result->setType(TYPE_ONEWAY);
    manager->sendCommand(result, transport, addr);
  }
  result->release();
}

void CmdIPPing::forwardToThirdNode(ACE_INET_Addr* addr) {
  if (m_remoteUDPAddr.get_ip_address() == 0 || addr == nullptr) return;
  // Both ends are checked: the node this one sends to, and the address that node is asked to
  // reach.
  if (FirewallManager::isRefusedTarget(m_remoteUDPAddr) || FirewallManager::isRefusedTarget(*addr)) {
    ACE_ERROR((LM_ERROR, "[CmdIPPing::do_request]refused forward to %C\n",
               addrText(m_remoteUDPAddr).c_str()));
    return;
  }
  NetworkController* controller = NetworkController::instance();
  CommandManager* manager = CommandManager::instance();
  if (controller == nullptr || manager == nullptr) return;
  // The transport comes with a reference, which is released after the send.
  TransportLayer* via = controller->getCommandTransportLayer(m_rsList, m_remoteUDPAddr, true, true);
  if (via == nullptr) return;
  CmdPingForward* forward = new CmdPingForward();
  forward->setRequestID(manager->increase());
  forward->setTestID(m_testID);
  // The target is the tester's address as seen here, not one named in the request body.
  forward->setTargetAddr(*addr);
  forward->setRSList(m_rsList);
  manager->sendCommand(forward, via, &m_remoteUDPAddr);
  forward->release();
  via->release_ref();
}

int CmdIPPing::do_response(Command* answer, TransportLayer* transport, ACE_INET_Addr* addr) {
  if (answer == nullptr) return 1;
  answer->addref();
  setResponseCommand(answer);
  setResponseState(answer->getType());
  CmdIPPing* ping = asAnswer(answer);
  // An error or a plain OK ends here, with only the response and its state recorded.
  if (ping == nullptr) return 1;
  PingBody::fillEmptyRS(ping->getRSList());
  FirewallManagerHandler* handler = FirewallManagerHandler::instance();
  FirewallManager* prober = handler != nullptr ? handler->getFirewallManager(ping->getRSList(), false, false) : nullptr;
  if (prober == nullptr) return 1;
  const bool overUDP = transport != nullptr && transport->getTLType() == TransportLayer::TYPE_UDP;
  const uint32_t testId = ping->getTestID();
  const ACE_INET_Addr& seen = ping->getRemoteTCPAddr();
  // The flags tested are those of this request, not the ones echoed in the answer. A plain ping
  // feeds the prober only when answered over UDP.
  if (m_testFlags == 0 && overUDP) {
    prober->saveOutsideAddr(testId, seen);
    prober->saveMappedPort(testId, seen.get_port_number(), addr);
  }
  if ((m_testFlags & FLAG_CONNECT_BACK) != 0) {
    // The result first: a local outside address alone completes the cycle.
    prober->setTCPPingResult(testId, ping->getResult());
    prober->saveOutsideAddr(testId, seen);
    // A port seen over TCP belongs to that connection and says nothing about the UDP mapping, so
    // the mapped port is saved for UDP alone.
    if (overUDP) {
      prober->saveMappedPort(testId, seen.get_port_number(), addr);
      prober->setAnsweredByTCP(testId, 0);
    } else {
      prober->setAnsweredByTCP(testId, 1);
    }
  }
  return 1;
}

CmdIPPing* CmdIPPing::asAnswer(Command* command) {
  // Prefix and id are compared before the cast, and the type test then turns away a request of the
  // same class.
  CmdIPPing* ping = command != nullptr && command->getIDPre() == CMD_PRE_NETWORK && command->getCommandID() == COMMAND_ID
                        ? dynamic_cast<CmdIPPing*>(command)
                        : nullptr;
  return ping != nullptr && ping->getType() == TYPE_RESPONSE ? ping : nullptr;
}

int CmdIPPing::do_error(unsigned int error, TransportLayer*, ACE_INET_Addr*) {
  // The prober is not told: a failed ping stores nothing under its test id here.
  setResponseState(static_cast<int>(error));
  ACE_ERROR((LM_ERROR, "[CmdIPPing::do_error]Send it error : request id %d , error type : %d,  \n",
             static_cast<int>(getRequestID()), static_cast<int>(error)));
  return 1;
}

}  // namespace Network
}  // namespace P2P
