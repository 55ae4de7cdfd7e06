#include "Private_Switch/Cmd/CmdFailedIndex.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdFailedIndex::CmdFailedIndex() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 114);
  setType(TYPE_ONEWAY);
}

CmdFailedIndex::~CmdFailedIndex() {}

void CmdFailedIndex::setFailType(uint8_t v) {
  getProtoTable().setField(60024, new ProtoAny(v));
}

uint8_t CmdFailedIndex::getFailType() { return SwitchCmdField::getU8(getProtoTable(), 60024); }

void CmdFailedIndex::setLinkID(uint32_t v) {
  getProtoTable().setField(60025, new ProtoAny(v));
}

uint32_t CmdFailedIndex::getLinkID() { return SwitchCmdField::getU32(getProtoTable(), 60025); }

void CmdFailedIndex::setPISet(ACE_Message_Block* block) { getProtoTable().setField(60087, new ProtoAny(block)); }

int CmdFailedIndex::getPISet(ACE_Message_Block& out) { return SwitchCmdField::getBlock(getProtoTable(), 60087, out); }

}  // namespace Switch
}  // namespace P2P
