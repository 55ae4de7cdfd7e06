#include "Private_Switch/Cmd/CmdAddTCPAC.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdAddTCPAC::CmdAddTCPAC() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 117);
  setType(TYPE_REQUEST);
}

CmdAddTCPAC::~CmdAddTCPAC() {}

void CmdAddTCPAC::setNode(const RSVec& rs, P2P::Network::NodeInformation* node) {
  getProtoTable().setField(60051, new ProtoAny(rs, node));
}

int CmdAddTCPAC::getNode(const RSVec& rs, P2P::Network::NodeSmartPt& out) {
  return SwitchCmdField::getNode(getProtoTable(), 60051, rs, out);
}

void CmdAddTCPAC::setSourceUUID(const char* v) {
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdAddTCPAC::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdAddTCPAC::setBufIndex(uint64_t v) {
  getProtoTable().setField(60022, new ProtoAny(v));
}

uint64_t CmdAddTCPAC::getBufIndex() { return SwitchCmdField::getU64(getProtoTable(), 60022); }

void CmdAddTCPAC::setRS(uint8_t v) {
  getProtoTable().setField(60069, new ProtoAny(v));
}

uint8_t CmdAddTCPAC::getRS() { return SwitchCmdField::getU8(getProtoTable(), 60069); }

}  // namespace Switch
}  // namespace P2P
