#include "Private_Switch/Cmd/CmdCheckAlive.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdCheckAlive::CmdCheckAlive() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 101);
  setType(TYPE_REQUEST);
}

CmdCheckAlive::~CmdCheckAlive() {}

void CmdCheckAlive::setNodeUUID(const char* v) {
  getProtoTable().setField(60001, new ProtoAny(v, true));
}

std::string CmdCheckAlive::getNodeUUID() { return SwitchCmdField::getText(getProtoTable(), 60001); }

void CmdCheckAlive::setEntryUUID(const std::string& v) { m_entryUUID = v; }

void CmdCheckAlive::setRSVec(uint16_t fieldId, std::vector<P2P::Network::Proto_Addr>& rs) {
  m_rsCopy = rs;
  P2P::Network::CmdCodedBase::setRSVec(fieldId, rs);
}

}  // namespace Switch
}  // namespace P2P
