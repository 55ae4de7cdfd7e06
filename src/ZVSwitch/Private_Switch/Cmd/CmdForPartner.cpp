#include "Private_Switch/Cmd/CmdForPartner.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdForPartner::CmdForPartner() : m_cmdLinkID(0) {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 141);
  setType(TYPE_REQUEST);
}

CmdForPartner::~CmdForPartner() {}

void CmdForPartner::setOP(uint8_t v) {
  getProtoTable().setField(60040, new ProtoAny(v));
}

uint8_t CmdForPartner::getOP() { return SwitchCmdField::getU8(getProtoTable(), 60040); }

void CmdForPartner::setPartnerOP(uint8_t v) {
  getProtoTable().setField(10009, new ProtoAny(v));
}

uint8_t CmdForPartner::getPartnerOP() { return SwitchCmdField::getU8(getProtoTable(), 10009); }

void CmdForPartner::setBufIndex(uint64_t v) {
  getProtoTable().setField(60022, new ProtoAny(v));
}

uint64_t CmdForPartner::getBufIndex() { return SwitchCmdField::getU64(getProtoTable(), 60022); }

void CmdForPartner::setPISet(ACE_Message_Block* block) { getProtoTable().setField(60087, new ProtoAny(block)); }

int CmdForPartner::getPISet(ACE_Message_Block& out) { return SwitchCmdField::getBlock(getProtoTable(), 60087, out); }

void CmdForPartner::setSourceUUID(const std::string& v) { m_sourceUUID = v; }

void CmdForPartner::setCmdLinkID(uint32_t v) { m_cmdLinkID = v; }

}  // namespace Switch
}  // namespace P2P
