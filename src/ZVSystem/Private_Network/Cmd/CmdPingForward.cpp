#include "Private_Network/Cmd/CmdPingForward.h"

#include <ace/Log_Msg.h>

#include "Private_Network/AddrText.h"
#include "Private_Network/Cmd/CmdIPPing.h"
#include "Private_Network/Cmd/CmdPingResult.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/Cmd/PingBody.h"
#include "Private_Network/FirewallManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/TransportLayer.h"
#include "Private_System/ErrorCode.h"

namespace P2P {
namespace Network {

using P2P::System::ErrorCode;

namespace {

// A transport to target for the exchange, with the caller's reference; null
// for a refused target or when there is none.
TransportLayer* transportTo(std::vector<Proto_Addr>& rs, const ACE_INET_Addr& target) {
  if (FirewallManager::isRefusedTarget(target)) {
    ACE_ERROR((LM_ERROR, "[CmdPingForward::do_request]refused target %C\n", addrText(target).c_str()));
    return nullptr;
  }
  NetworkController* controller = NetworkController::instance();
  return controller != nullptr ? controller->getCommandTransportLayer(rs, target, true, true) : nullptr;
}

// Sends a new CmdPingResult request of kind over via to target: sendCommand's result.
int sendResult(uint8_t kind, uint32_t testId, std::vector<Proto_Addr>& rs, TransportLayer* via,
               ACE_INET_Addr& target) {
  CommandManager* manager = CommandManager::instance();
  if (manager == nullptr) return -1;
  CmdPingResult* result = new CmdPingResult();
  result->setRequestID(manager->increase());
  result->setKind(kind);
  result->setTestID(testId);
  result->setRSList(rs);
  const int rc = manager->sendCommand(result, via, &target);
  result->release();
  return rc;
}

}  // namespace

CmdPingForward::CmdPingForward() : m_testID(0) {
  setCommandID(CMD_PRE_NETWORK, COMMAND_ID);
  setProtoVer(CmdIPPing::PROTO_VERSION);
  setType(TYPE_REQUEST);
  m_targetAddr.set(static_cast<u_short>(0), static_cast<ACE_UINT32>(INADDR_ANY));
}

CmdPingForward::CmdPingForward(const CmdPingForward& other)
    : Command(other), m_targetAddr(other.m_targetAddr), m_testID(other.m_testID), m_rsList(other.m_rsList) {}

CmdPingForward::~CmdPingForward() {}

std::string CmdPingForward::comments() { return "CmdPingForward"; }

void CmdPingForward::encoded_subclass(XMLProtocolOutput& out) {
  PingBody::writeAddr(out, "MDRIP", m_targetAddr);
  PingBody::writeUINT32(out, m_testID);
  PingBody::writeRSList(out, m_rsList);
}

bool CmdPingForward::decoded_subclass(NodeIterator& first, NodeIterator& last) {
  m_rsList.clear();
  return PingBody::readAddr("MDRIP", first, last, m_targetAddr) && PingBody::readUINT32(first, last, m_testID) &&
         PingBody::readRSList(first, last, m_rsList);
}

int CmdPingForward::do_request(TransportLayer* transport, ACE_INET_Addr* addr) {
  PingBody::fillEmptyRS(m_rsList);
  TransportLayer* via = transportTo(m_rsList, m_targetAddr);
  if (via == nullptr) {
    NetworkUtil::sendResponseErrorCmd(getRequestID(), ErrorCode::TYPE_NETWORK, 20, transport, addr, nullptr, nullptr);
    return -1;
  }
  if (sendResult(CmdPingResult::KIND_OTHER_HOST, m_testID, m_rsList, via, m_targetAddr) == -1) {
    NetworkUtil::sendResponseErrorCmd(getRequestID(), ErrorCode::TYPE_NETWORK, 20, transport, addr, nullptr, nullptr);
  } else {
    NetworkUtil::sendResponseOKCmd(getRequestID(), transport, addr);
  }
  via->release_ref();
  return 1;
}

int CmdPingForward::do_response(Command* answer, TransportLayer*, ACE_INET_Addr*) {
  if (answer == nullptr) return -1;
  answer->addref();
  setResponseCommand(answer);
  setResponseState(answer->getType());
  sendPingResultToRequestPeer(answer->getType() == TYPE_RESPONSE ? CmdPingResult::KIND_FORWARD_CONFIRMED
                                                                 : CmdPingResult::KIND_OTHER_HOST_FAILED);
  setResponseState(2);
  return 1;
}

int CmdPingForward::do_error(unsigned int error, TransportLayer*, ACE_INET_Addr*) {
  setResponseState(static_cast<int>(error));
  sendPingResultToRequestPeer(CmdPingResult::KIND_OTHER_HOST_FAILED);
  ACE_ERROR((LM_ERROR, "[CmdPingForward::do_error]Send it error : request id %d , error type %d\n",
             static_cast<int>(getRequestID()), static_cast<int>(error)));
  return 1;
}

int CmdPingForward::sendPingResultToRequestPeer(uint8_t kind) {
  PingBody::fillEmptyRS(m_rsList);
  TransportLayer* via = transportTo(m_rsList, m_targetAddr);
  if (via == nullptr) return -1;
  const int rc = sendResult(kind, m_testID, m_rsList, via, m_targetAddr);
  if (rc == -1) {
    ACE_ERROR((LM_ERROR, "[CmdPingForward::sendPingResultToRequestPeer]sending command error,testType %d, %C \n",
               static_cast<int>(kind), addrText(m_targetAddr).c_str()));
  }
  via->release_ref();
  return rc;
}

}  // namespace Network
}  // namespace P2P
