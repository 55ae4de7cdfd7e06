#include "Private_Switch/Cmd/CmdCDSPush.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdCDSPush::CmdCDSPush() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 135);
  setType(TYPE_REQUEST);
}

CmdCDSPush::~CmdCDSPush() {}

void CmdCDSPush::setUUIDList(const std::vector<std::string>& v) {
  m_uuidList = v;
  SwitchCmdField::setUUIDList(getProtoTable(), 60059, v);
}

int CmdCDSPush::getUUIDList(std::vector<std::string>& out) { return SwitchCmdField::getList(getProtoTable(), 60059, out); }

}  // namespace Switch
}  // namespace P2P
