#include "Private_Switch/Cmd/CmdGetRDCEx.h"

#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <vector>

#include "Private_NetServer/NetServerInterface.h"
#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Network/RsRdcManager.h"
#include "Private_SecurityController/SCClient.h"
#include "Private_Switch/Ground/SwitchServices.h"
#include "Private_Switch/SourceController/Connector.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"
#include "Private_Switch/SourceController/SourceRdcSeam.h"
#include "Private_System/ErrorCode.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdGetRDCEx::CmdGetRDCEx() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 100);
  setType(TYPE_REQUEST);
}

CmdGetRDCEx::~CmdGetRDCEx() {}

void CmdGetRDCEx::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdGetRDCEx::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdGetRDCEx::setHasToken(uint8_t v) {
  getProtoTable().setField(60085, new ProtoAny(v));
}

uint8_t CmdGetRDCEx::getHasToken() { return SwitchCmdField::getU8(getProtoTable(), 60085); }

void CmdGetRDCEx::setToken(ACE_Message_Block* block) {
  getProtoTable().setField(60086, new ProtoAny(block));
}

int CmdGetRDCEx::getToken(ACE_Message_Block& out) { return SwitchCmdField::getBlock(getProtoTable(), 60086, out); }

void CmdGetRDCEx::setDomainLimit(const wchar_t* v) {
  getProtoTable().setField(10023, new ProtoAny(v));
}

std::wstring CmdGetRDCEx::getDomainLimit() { return SwitchCmdField::getWText(getProtoTable(), 10023); }

void CmdGetRDCEx::setIPAddress(uint32_t v) {
  getProtoTable().setField(60003, new ProtoAny(v));
}

uint32_t CmdGetRDCEx::getIPAddress() { return SwitchCmdField::getU32(getProtoTable(), 60003); }

void CmdGetRDCEx::setPort(uint16_t v) {
  getProtoTable().setField(60005, new ProtoAny(v));
}

uint16_t CmdGetRDCEx::getPort() { return SwitchCmdField::getU16(getProtoTable(), 60005); }

void CmdGetRDCEx::setRDCList(const std::vector<P2P::Network::Proto_Addr>& v) {
  getProtoTable().setField(60047, new ProtoAny(v));
}

int CmdGetRDCEx::getRDCList(std::vector<P2P::Network::Proto_Addr>& out) { return SwitchCmdField::getList(getProtoTable(), 60047, out); }

void CmdGetRDCEx::setMtnBy(const char* v) {
  getProtoTable().setField(60009, new ProtoAny(v, false));
}

std::string CmdGetRDCEx::getMtnBy() { return SwitchCmdField::getText(getProtoTable(), 60009); }

void CmdGetRDCEx::setRegionCode(uint32_t v) {
  getProtoTable().setField(60010, new ProtoAny(v));
}

uint32_t CmdGetRDCEx::getRegionCode() { return SwitchCmdField::getU32(getProtoTable(), 60010); }

namespace {

using P2P::Network::Proto_Addr;

using SwitchCmdField::answerError;

using SwitchCmdField::ipPort;

}  // namespace

int CmdGetRDCEx::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  const uint32_t requestId = getRequestID();
  // Older requesters send no domain.
  const std::wstring domain = getProtoVer() >= 2012 ? getDomainLimit() : std::wstring();
  ACE_INET_Addr requester;
  if (addr != nullptr)
    requester = *addr;
  else if (transport != nullptr)
    transport->getRemoteAddress_tl(requester);
  const std::string uuid = getSourceUUID();
  const bool hasToken = getHasToken() != 0;
  ACE_Message_Block token;
  if (hasToken) getToken(token);
  std::vector<Proto_Addr> rs;
  P2P::Network::NetworkController::instance()->getRSByUUID(nullptr, rs);
  const Proto_Addr own = P2P::Network::NodeInformation::instance()->getRemoteAddr(rs);
  Proto_Addr from;
  from.setUDPAddr(requester);
  if (!P2P::SecurityController::SCClient::instance()->verifyToken(hasToken ? &token : nullptr, rs, own, from, false))
    return answerError(requestId, 3286, transport, addr);
  NetServerInterface* nsi = Connector::instance()->getNetServerInterface();
  if (nsi == nullptr) return answerError(requestId, 3296, transport, addr);
  if (!nsi->isRS()) return answerError(requestId, 3000, transport, addr);
  if (!nsi->isDomainAllowed(domain)) return answerError(requestId, 3313, transport, addr);
  std::vector<Proto_Addr> rdc;
  if (nsi->getRDC(uuid.c_str(), rdc) < 0) {
    ACE_ERROR((LM_ERROR,
               "[CmdGetRDCEx::do_request:301]Get RDC false,source id %C, request id :%d , peer address: %C\n",
               uuid.c_str(), static_cast<int>(requestId), ipPort(requester).c_str()));
    return answerError(requestId, 3231, transport, addr);
  }
  CmdGetRDCEx* answer = new CmdGetRDCEx();
  answer->setType(TYPE_RESPONSE);
  answer->setRDCList(rdc);
  answer->setIPAddress(requester.get_ip_address());
  answer->setPort(requester.get_port_number());
  uint32_t region = 0;
  std::string mtnBy = "UNK";
  // Only an address from the call is the requester's own outside address.
  if (addr != nullptr) nsi->getIPInfo(requester.get_ip_address(), region, mtnBy);
  answer->setMtnBy(mtnBy.c_str());
  answer->setRegionCode(region);
  return SwitchCmdField::sendAnswer(answer, requestId, transport, addr);
}

int CmdGetRDCEx::do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                             ACE_INET_Addr* addr) {
  CmdCodedBase::do_response(answer, transport, addr);
  SwitchCmdField::noteServer(m_sourceUUID, *this, transport, addr, true);
  FloodSPSmartPt keep;
  P2P::Network::RsRdcManager* rdcList =
      m_sourceUUID.empty() ? nullptr : SourceRdcSeam::rdcListOf(m_sourceUUID, keep);
  if (answer != nullptr && answer->getType() == TYPE_RESPONSE && answer->getIDPre() == P2P::Network::CMD_PRE_SWITCH &&
      answer->getCommandID() == 100) {
    CmdGetRDCEx* got = dynamic_cast<CmdGetRDCEx*>(answer);
    if (got == nullptr) {
      ACE_ERROR((LM_ERROR, "[CmdGetRDCEx::do_response:301]Failed to get RDC, cast Err"));
    } else if (rdcList == nullptr) {
      ACE_ERROR((LM_ERROR, "[CmdGetRDCEx::do_response:301]Failed to get RDC, sp Err"));
    } else {
      std::vector<Proto_Addr> rdc;
      got->getRDCList(rdc);
      rdcList->setRDC(rdc, true);
      std::vector<Proto_Addr> rs;
      P2P::Network::NetworkController::instance()->getRSByUUID(m_sourceUUID.c_str(), rs);
      ACE_INET_Addr seen(got->getPort(), got->getIPAddress());
      const std::string mtnBy = got->getMtnBy();
      uint32_t region = got->getRegionCode();
      SwitchServices* controller = switchServices();
      if (controller != nullptr) controller->checkRemoteIPChange(rs, transport, seen, mtnBy.c_str(), &region);
      setResponseState(2);
      return 0;
    }
  } else if (P2P::Network::CmdResponseError* error = dynamic_cast<P2P::Network::CmdResponseError*>(answer)) {
    ACE_ERROR((LM_ERROR, "[CmdGetRDCEx::do_response]Failed to get RDC, error code:%u.",
               static_cast<unsigned>(error->getErrorCode())));
  } else {
    ACE_ERROR((LM_ERROR, "[CmdGetRDCEx::do_response]Failed to get RDC, no error info."));
  }
  setResponseState(3);
  return -1;
}

int CmdGetRDCEx::do_error(unsigned int error, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  ACE_INET_Addr server;
  const bool known = SwitchCmdField::noteServer(m_sourceUUID, *this, transport, addr, false, &server);
  ACE_ERROR((LM_ERROR, "Failed to get RDC from:%C, src:%C, timeout!", known ? ipPort(server).c_str() : "unk",
             m_sourceUUID.c_str()));
  setResponseState(3);
  return 0;
}

}  // namespace Switch
}  // namespace P2P
