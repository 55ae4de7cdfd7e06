#include "Private_Switch/Cmd/CmdCheckDRAlive.h"

#include <ace/Log_Msg.h>

#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Switch/DistControl/DistAliveCheck.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistRelay/DistRelay.h"
#include "Private_Switch/DistSeed/DistSeed.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdCheckDRAlive::CmdCheckDRAlive() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 152);
  setType(TYPE_REQUEST);
}

CmdCheckDRAlive::~CmdCheckDRAlive() {}

void CmdCheckDRAlive::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdCheckDRAlive::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdCheckDRAlive::setOP(uint8_t v) {
  getProtoTable().setField(60040, new ProtoAny(v));
}

uint8_t CmdCheckDRAlive::getOP() { return SwitchCmdField::getU8(getProtoTable(), 60040); }

void CmdCheckDRAlive::setCDSAddr(const P2P::Network::Proto_Addr& v) { m_cdsAddr = v; }

void CmdCheckDRAlive::setCapability(uint8_t high, uint8_t low) {
  getProtoTable().setField(60044, new ProtoAny(static_cast<uint16_t>(high << 8 | low)));
}

void CmdCheckDRAlive::getCapability(uint8_t& high, uint8_t& low) {
  if (getProtoTable().getField(60044) == nullptr) {
    high = low = 255;
    return;
  }
  const uint16_t both = SwitchCmdField::getU16(getProtoTable(), 60044);
  high = static_cast<uint8_t>(both >> 8);
  low = static_cast<uint8_t>(both & 0xFF);
}

namespace {
uint8_t asByte(long value) { return value <= 0 ? 0 : (value >= 255 ? 255 : static_cast<uint8_t>(value)); }
}  // namespace

int CmdCheckDRAlive::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  const uint32_t requestId = getRequestID();
  const std::string uuid = getSourceUUID();
  const uint8_t op = getOP();
  DistController* dist = DistController::instance();
  DistRelay* relay = dist != nullptr ? dist->getDistRelay() : nullptr;
  DistSeed* seed = dist != nullptr ? dist->getSeed() : nullptr;
  if (relay != nullptr && !relay->isActive()) relay = nullptr;
  if (seed != nullptr && !seed->isActive()) seed = nullptr;
  uint8_t flags = 0;
  if (relay != nullptr && relay->isDownloadingSrc(uuid)) flags |= 1;
  if (seed != nullptr && seed->isIntegratedSrc(uuid.c_str())) flags |= 2;
  const uint8_t down = relay != nullptr ? asByte(static_cast<long>(relay->getFreeCapability(op, 0))) : 0;
  const uint8_t up = seed != nullptr ? asByte(seed->getFreeCapability(op)) : 0;
  if (down == 0 || up == 0 || relay == nullptr || seed == nullptr)
    ACE_ERROR((LM_ERROR, "(dr==null):%d, (ds==null):%d, no capability, down:%d, upload:%d, sha:%C\n",
               relay == nullptr ? 1 : 0, seed == nullptr ? 1 : 0, down, up, uuid.c_str()));
  CmdCheckDRAlive* answer = new CmdCheckDRAlive();
  answer->setOP(flags);
  answer->setCapability(up, down);
  return SwitchCmdField::sendAnswer(answer, requestId, transport, addr);
}

int CmdCheckDRAlive::do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                                 ACE_INET_Addr* addr) {
  // Kept for a sender that waits for it.
  P2P::Network::CmdCodedBase::do_response(answer, transport, addr);
  CmdCheckDRAlive* got = dynamic_cast<CmdCheckDRAlive*>(answer);
  DistAliveCheck::Result result = DistAliveCheck::UNKNOWN;
  if (got != nullptr) {
    uint8_t high = 255, low = 255;
    got->getCapability(high, low);
    const uint8_t flags = got->getOP();
    result = DistAliveCheck::Result{{0, high, low, static_cast<uint8_t>(flags & 1), static_cast<uint8_t>((flags >> 1) & 1)}};
  }
  // An error answer counts as no answer.
  DistAliveCheck::instance()->saveCheckResult(m_sourceUUID.c_str(), m_cdsAddr, result);
  setResponseState(2);
  return 0;
}

int CmdCheckDRAlive::do_error(unsigned int error, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  DistAliveCheck::instance()->saveCheckResult(m_sourceUUID.c_str(), m_cdsAddr, DistAliveCheck::UNKNOWN);
  return P2P::Network::CmdCodedBase::do_error(error, transport, addr);
}

}  // namespace Switch
}  // namespace P2P
