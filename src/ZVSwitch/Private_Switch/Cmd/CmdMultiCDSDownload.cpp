/*
 * Carries the fields of a download request involving several CDS nodes; it is a plain holder whose
 * setters write the table and whose getters read it back. Only the source uuid is also kept
 * outside the table. One field, 60001, is shared by two pairs of accessors, so its meaning depends
 * on which pair the two ends use.
 */
#include "Private_Switch/Cmd/CmdMultiCDSDownload.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdMultiCDSDownload::CmdMultiCDSDownload() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 148);
  setType(TYPE_REQUEST);
}

CmdMultiCDSDownload::~CmdMultiCDSDownload() {}

void CmdMultiCDSDownload::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdMultiCDSDownload::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdMultiCDSDownload::setPISet(ACE_Message_Block* block) {
  getProtoTable().setField(60087, new ProtoAny(block));
}

int CmdMultiCDSDownload::getPISet(ACE_Message_Block& out) { return SwitchCmdField::getBlock(getProtoTable(), 60087, out); }

void CmdMultiCDSDownload::setDedicatedSyncCDS(const char* v) {
  // The same field as setResNodeUUID, so one command can carry one of the two, not both.
  getProtoTable().setField(60001, new ProtoAny(v, true));
}

void CmdMultiCDSDownload::setResNodeUUID(const char* v) {
  getProtoTable().setField(60001, new ProtoAny(v, true));
}

// Returns just the text; a caller that must know whether field 60001 was there at all can use
// getDedicatedSyncCDS.
std::string CmdMultiCDSDownload::getResNodeUUID() { return SwitchCmdField::getText(getProtoTable(), 60001); }

void CmdMultiCDSDownload::setOP(uint8_t v) {
  getProtoTable().setField(60040, new ProtoAny(v));
}

uint8_t CmdMultiCDSDownload::getOP() { return SwitchCmdField::getU8(getProtoTable(), 60040); }

void CmdMultiCDSDownload::setUserType(uint8_t v) {
  getProtoTable().setField(60032, new ProtoAny(v));
}

uint8_t CmdMultiCDSDownload::getUserType() { return SwitchCmdField::getU8(getProtoTable(), 60032); }

void CmdMultiCDSDownload::setSpeedKB(uint32_t v) {
  getProtoTable().setField(10018, new ProtoAny(v));
}

uint32_t CmdMultiCDSDownload::getSpeedKB() { return SwitchCmdField::getU32(getProtoTable(), 10018); }

void CmdMultiCDSDownload::setRS(uint8_t v) {
  getProtoTable().setField(60069, new ProtoAny(v));
}

uint8_t CmdMultiCDSDownload::getRS() { return SwitchCmdField::getU8(getProtoTable(), 60069); }

int CmdMultiCDSDownload::getDedicatedSyncCDS(std::string& out) {
  // The field is looked up first so that a missing one can be told from an empty one: without it
  // the result is -1 and out stays as it was, while an empty text gives 0.
  if (getProtoTable().getField(60001) == nullptr) return -1;
  out = SwitchCmdField::getText(getProtoTable(), 60001);
  return 0;
}

}  // namespace Switch
}  // namespace P2P
