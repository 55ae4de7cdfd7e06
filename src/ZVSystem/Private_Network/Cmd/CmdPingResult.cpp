#include "Private_Network/Cmd/CmdPingResult.h"

#include <ace/Log_Msg.h>

#include "Private_Network/Cmd/CmdIPPing.h"
#include "Private_Network/Cmd/PingBody.h"
#include "Private_Network/FirewallManager.h"
#include "Private_Network/FirewallManagerHandler.h"
#include "Private_Network/NetworkUtil.h"

namespace P2P {
namespace Network {

CmdPingResult::CmdPingResult() : m_kind(0), m_testID(0) {
  setCommandID(CMD_PRE_NETWORK, COMMAND_ID);
  setProtoVer(CmdIPPing::PROTO_VERSION);
  setType(TYPE_REQUEST);
}

CmdPingResult::CmdPingResult(const CmdPingResult& other)
    : Command(other), m_kind(other.m_kind), m_testID(other.m_testID), m_rsList(other.m_rsList) {}

CmdPingResult::~CmdPingResult() {}

std::string CmdPingResult::comments() { return "CmdPingResult"; }

void CmdPingResult::encoded_subclass(XMLProtocolOutput& out) {
  PingBody::writeUINT8(out, "MDFIR", m_kind);
  PingBody::writeUINT32(out, m_testID);
  PingBody::writeRSList(out, m_rsList);
}

bool CmdPingResult::decoded_subclass(NodeIterator& first, NodeIterator& last) {
  m_rsList.clear();
  return PingBody::readUINT8("MDFIR", first, last, m_kind) && PingBody::readUINT32(first, last, m_testID) &&
         PingBody::readRSList(first, last, m_rsList);
}

int CmdPingResult::do_request(TransportLayer* transport, ACE_INET_Addr* addr) {
  if (transport == nullptr || addr == nullptr) return -1;
  PingBody::fillEmptyRS(m_rsList);
  FirewallManagerHandler* handler = FirewallManagerHandler::instance();
  FirewallManager* prober = handler != nullptr ? handler->getFirewallManager(m_rsList, false, false) : nullptr;
  if (prober != nullptr) {
    switch (m_kind) {
      case KIND_OTHER_PORT:
        prober->setOtherPortResult(m_testID, 1);
        break;
      case KIND_OTHER_HOST:
        prober->setOtherHostResult(m_testID, 1);
        break;
      case KIND_FORWARD_CONFIRMED:
        prober->setForwardConfirmed(m_testID, 1);
        break;
      case KIND_OTHER_PORT_IMPOSSIBLE:
        prober->setOtherPortResult(m_testID, 3);
        break;
      case KIND_OTHER_HOST_FAILED:
        prober->setOtherHostResult(m_testID, 3);
        break;
      default:
        break;
    }
  }
  NetworkUtil::sendResponseOKCmd(getRequestID(), transport, addr);
  return 1;
}

int CmdPingResult::do_response(Command* answer, TransportLayer* transport, ACE_INET_Addr*) {
  if (answer == nullptr || transport == nullptr) return -1;
  answer->addref();
  setResponseCommand(answer);
  setResponseState(2);
  return 1;
}

int CmdPingResult::do_error(unsigned int error, TransportLayer*, ACE_INET_Addr*) {
  setResponseState(static_cast<int>(error));
  ACE_ERROR((LM_ERROR, "[CmdIPPing::do_error]Send it error : request id %d, error type %d \n",
             static_cast<int>(getRequestID()), static_cast<int>(error)));
  return 1;
}

}  // namespace Network
}  // namespace P2P
