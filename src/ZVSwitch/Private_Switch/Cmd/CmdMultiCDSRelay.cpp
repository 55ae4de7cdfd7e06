#include "Private_Switch/Cmd/CmdMultiCDSRelay.h"

#include <ace/Message_Block.h>

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdMultiCDSRelay::CmdMultiCDSRelay() : CmdMultiCDSRelay(150) {}

CmdMultiCDSRelay::CmdMultiCDSRelay(uint16_t id) {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, id);
  setType(TYPE_REQUEST);
}

CmdMultiCDSRelay::~CmdMultiCDSRelay() {}

void CmdMultiCDSRelay::setSourceUUID(const char* v) {
  m_kept.sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdMultiCDSRelay::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdMultiCDSRelay::setOP(uint8_t v) {
  m_kept.op = v;
  getProtoTable().setField(60040, new ProtoAny(v));
}

uint8_t CmdMultiCDSRelay::getOP() { return SwitchCmdField::getU8(getProtoTable(), 60040); }

void CmdMultiCDSRelay::setPISet(ACE_Message_Block* block) {
  m_kept.piSet.clear();
  for (ACE_Message_Block* b = block; b != nullptr; b = b->cont()) m_kept.piSet.append(b->rd_ptr(), b->length());
  getProtoTable().setField(60087, new ProtoAny(block));
}

int CmdMultiCDSRelay::getPISet(ACE_Message_Block& out) { return SwitchCmdField::getBlock(getProtoTable(), 60087, out); }

void CmdMultiCDSRelay::setUpstreamNodes(const std::vector<std::string>& v) {
  m_kept.upstreamNodes = v;
  SwitchCmdField::setUUIDList(getProtoTable(), 10021, v);
}

int CmdMultiCDSRelay::getUpstreamNodes(std::vector<std::string>& out) {
  return SwitchCmdField::getList(getProtoTable(), 10021, out);
}

void CmdMultiCDSRelay::setUpstreamAddrs(const std::vector<ACE_INET_Addr>& v) {
  m_kept.upstreamAddrs = v;
  getProtoTable().setField(60046, new ProtoAny(v));
}

int CmdMultiCDSRelay::getUpstreamAddrs(std::vector<ACE_INET_Addr>& out) {
  return SwitchCmdField::getList(getProtoTable(), 60046, out);
}

void CmdMultiCDSRelay::setFlagByte(uint8_t v) {
  m_kept.flagByte = v;
  getProtoTable().setField(10019, new ProtoAny(v));
}

uint8_t CmdMultiCDSRelay::getFlagByte() { return SwitchCmdField::getU8(getProtoTable(), 10019); }

void CmdMultiCDSRelay::setSpeedKB(uint32_t v) { getProtoTable().setField(10018, new ProtoAny(v)); }

uint32_t CmdMultiCDSRelay::getSpeedKB() { return SwitchCmdField::getU32(getProtoTable(), 10018); }

void CmdMultiCDSRelay::setResOP(uint8_t v) { getProtoTable().setField(60040, new ProtoAny(v)); }

uint8_t CmdMultiCDSRelay::getResOP() { return SwitchCmdField::getU8(getProtoTable(), 60040); }

void CmdMultiCDSRelay::setDownstreamNodes(const std::vector<std::string>& v) {
  m_kept.downstreamNodes = v;
  SwitchCmdField::setUUIDList(getProtoTable(), 10022, v);
}

int CmdMultiCDSRelay::getDownstreamNodes(std::vector<std::string>& out) {
  return SwitchCmdField::getList(getProtoTable(), 10022, out);
}

std::string CmdMultiCDSRelay::getResNodeUUID() { return SwitchCmdField::getText(getProtoTable(), 60001); }

void CmdMultiCDSRelay::setResNodeUUID(const char* v) { getProtoTable().setField(60001, new ProtoAny(v, true)); }

void CmdMultiCDSRelay::setLocalCDS(const P2P::Network::Proto_Addr& v) { m_localCDS = v; }

CmdMultiCDSRelay* CmdMultiCDSRelay::createInstance() { return new CmdMultiCDSRelay(); }

}  // namespace Switch
}  // namespace P2P
