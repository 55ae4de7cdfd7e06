/*
 * Builds and reads a one-way command whose values live in the field table, not in members of this
 * class. A setter wraps its value in a ProtoAny under a field number and the matching getter reads
 * that same number, so the two have to change together.
 */
#include "Private_Switch/Cmd/CmdAddNATOC.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdAddNATOC::CmdAddNATOC() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 107);
  setType(TYPE_ONEWAY);
}

CmdAddNATOC::~CmdAddNATOC() {}

void CmdAddNATOC::setNodeUUID(const char* v) {
  getProtoTable().setField(60001, new ProtoAny(v, true));
}

std::string CmdAddNATOC::getNodeUUID() { return SwitchCmdField::getText(getProtoTable(), 60001); }

void CmdAddNATOC::setInetAddr(const ACE_INET_Addr& v) {
  getProtoTable().setField(60045, new ProtoAny(v));
}

bool CmdAddNATOC::getInetAddr(ACE_INET_Addr& out) { return SwitchCmdField::getInetAddr(getProtoTable(), 60045, out); }

}  // namespace Switch
}  // namespace P2P
