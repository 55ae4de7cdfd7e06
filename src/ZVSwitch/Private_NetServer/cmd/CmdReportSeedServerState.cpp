/*
 * Maps a seed index server's state report, and the answer to it, onto numbered fields of one
 * table. Operation, load, CDS flag, server address and node UUID describe the sender; seen
 * address, maintainer and region come back from the RS. Since both sets use different numbers,
 * they can share the table without overwriting each other.
 */
#include "Private_NetServer/cmd/CmdReportSeedServerState.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdReportSeedServerState::CmdReportSeedServerState() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 214);
  setType(TYPE_REQUEST);
}

CmdReportSeedServerState::~CmdReportSeedServerState() {}

void CmdReportSeedServerState::setOperation(uint8_t v) {
  getProtoTable().setField(60040, new ProtoAny(static_cast<uint8_t>(v)));
}

uint8_t CmdReportSeedServerState::getOperation() {
  return SwitchCmdField::getU8(getProtoTable(), 60040);
}

// The load is limited to 16 bits, so a caller holding a wider number has to bring it within 0 to
// 65535 first; otherwise the conversion to the parameter keeps the low 16 bits, and 65536 arrives
// as 0.
void CmdReportSeedServerState::setLoad(uint16_t v) {
  getProtoTable().setField(60016, new ProtoAny(static_cast<uint16_t>(v)));
}

uint16_t CmdReportSeedServerState::getLoad() {
  return SwitchCmdField::getU16(getProtoTable(), 60016);
}

// Field 60084 carries the RDC type in CmdRegisterRDC, so its value has to be read by the rules of
// this command id.
void CmdReportSeedServerState::setCDSFlag(uint8_t v) {
  getProtoTable().setField(60084, new ProtoAny(static_cast<uint8_t>(v)));
}

uint8_t CmdReportSeedServerState::getCDSFlag() {
  return SwitchCmdField::getU8(getProtoTable(), 60084);
}

void CmdReportSeedServerState::setServerAddr(const P2P::Network::Proto_Addr& v) {
  getProtoTable().setField(60008, new ProtoAny(v));
}

P2P::Network::Proto_Addr CmdReportSeedServerState::getServerAddr() {
  return SwitchCmdField::getAddr(getProtoTable(), 60008);
}

// The node's UUID uses 60001; 60000 is the source UUID in the sibling commands.
void CmdReportSeedServerState::setNodeUUID(const char* v) {
  getProtoTable().setField(60001, new ProtoAny(v, true));
}

std::string CmdReportSeedServerState::getNodeUUID() {
  return SwitchCmdField::getText(getProtoTable(), 60001);
}

// This is the sender's address as seen by the RS, of type ACE_INET_Addr, kept apart from the
// Proto_Addr in 60008 that the sender states itself.
void CmdReportSeedServerState::setSeenAddr(const ACE_INET_Addr& v) {
  getProtoTable().setField(60045, new ProtoAny(v));
}

bool CmdReportSeedServerState::getSeenAddr(ACE_INET_Addr& out) {
  return SwitchCmdField::getInetAddr(getProtoTable(), 60045, out);
}

void CmdReportSeedServerState::setMtnBy(const char* v) {
  getProtoTable().setField(60009, new ProtoAny(v, false));
}

std::string CmdReportSeedServerState::getMtnBy() {
  return SwitchCmdField::getText(getProtoTable(), 60009);
}

void CmdReportSeedServerState::setRegionCode(uint32_t v) {
  getProtoTable().setField(60010, new ProtoAny(static_cast<uint32_t>(v)));
}

uint32_t CmdReportSeedServerState::getRegionCode() {
  return SwitchCmdField::getU32(getProtoTable(), 60010);
}

int CmdReportSeedServerState::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  return ServerCmdReply::answerWithoutRole(*this, ServerCmdReply::TYPE_NETWORK, ServerCmdReply::NO_RS, transport, addr);
}

}  // namespace NetServer
}  // namespace P2P
