#include "Private_Switch/Cmd/CmdCreateAC.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdCreateAC::CmdCreateAC() : m_cmdLinkID(0) {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 113);
  setType(TYPE_REQUEST);
}

CmdCreateAC::~CmdCreateAC() {}

void CmdCreateAC::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdCreateAC::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdCreateAC::setNodeUUID(const char* v) {
  getProtoTable().setField(60001, new ProtoAny(v, true));
}

std::string CmdCreateAC::getNodeUUID() { return SwitchCmdField::getText(getProtoTable(), 60001); }

void CmdCreateAC::setU32List(const std::vector<uint32_t>& v) {
  getProtoTable().setField(60063, new ProtoAny(v));
}

int CmdCreateAC::getU32List(std::vector<uint32_t>& out) { return SwitchCmdField::getList(getProtoTable(), 60063, out); }

void CmdCreateAC::setRS(uint8_t v) {
  getProtoTable().setField(60069, new ProtoAny(v));
}

uint8_t CmdCreateAC::getRS() { return SwitchCmdField::getU8(getProtoTable(), 60069); }

void CmdCreateAC::setLinkInfo(ACE_Message_Block* block) { getProtoTable().setField(60087, new ProtoAny(block)); }

int CmdCreateAC::getLinkInfo(ACE_Message_Block& out) { return SwitchCmdField::getBlock(getProtoTable(), 60087, out); }

void CmdCreateAC::setCmdLinkID(uint32_t v) { m_cmdLinkID = v; }

void CmdCreateAC::setDataLinkIDs(const std::vector<uint32_t>& v) { m_dataLinkIDs = v; }

void CmdCreateAC::setPeerNode(const P2P::Network::NodeSmartPt& v) { m_peerNode = v; }

}  // namespace Switch
}  // namespace P2P
