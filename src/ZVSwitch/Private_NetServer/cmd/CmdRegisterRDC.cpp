/*
 * Describes one RDC to its receivers through typed accessors over numbered table fields, with
 * setter and getter of a pair agreeing on number and width. No value is copied into a member, so
 * the table is the single place to read them from. A request that arrives here goes to
 * ServerCmdReply with the RS role.
 */
#include "Private_NetServer/cmd/CmdRegisterRDC.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdRegisterRDC::CmdRegisterRDC() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 212);
  setType(TYPE_REQUEST);
}

CmdRegisterRDC::~CmdRegisterRDC() {}

void CmdRegisterRDC::setRDCType(uint8_t v) {
  getProtoTable().setField(60084, new ProtoAny(static_cast<uint8_t>(v)));
}

uint8_t CmdRegisterRDC::getRDCType() {
  return SwitchCmdField::getU8(getProtoTable(), 60084);
}

void CmdRegisterRDC::setOperation(uint8_t v) {
  getProtoTable().setField(60040, new ProtoAny(static_cast<uint8_t>(v)));
}

uint8_t CmdRegisterRDC::getOperation() {
  return SwitchCmdField::getU8(getProtoTable(), 60040);
}

// The flag is false for this plain text, while the setters of UUID fields in the sibling commands
// pass true.
void CmdRegisterRDC::setMacText(const char* v) {
  getProtoTable().setField(60041, new ProtoAny(v, false));
}

std::string CmdRegisterRDC::getMacText() {
  return SwitchCmdField::getText(getProtoTable(), 60041);
}

void CmdRegisterRDC::setRDCAddr(const P2P::Network::Proto_Addr& v) {
  getProtoTable().setField(60008, new ProtoAny(v));
}

P2P::Network::Proto_Addr CmdRegisterRDC::getRDCAddr() {
  return SwitchCmdField::getAddr(getProtoTable(), 60008);
}

// Load is 32 bits wide here, under 60064. CmdReportSeedServerState sends a 16-bit load under
// 60016, so a load of 70000 fits here but would become 4464 there.
void CmdRegisterRDC::setLoad(uint32_t v) {
  getProtoTable().setField(60064, new ProtoAny(static_cast<uint32_t>(v)));
}

uint32_t CmdRegisterRDC::getLoad() {
  return SwitchCmdField::getU32(getProtoTable(), 60064);
}

// CmdRegisterDC uses the same number, 60015, for its relay count; the command id decides which
// meaning applies.
void CmdRegisterRDC::setSourceNum(uint16_t v) {
  getProtoTable().setField(60015, new ProtoAny(static_cast<uint16_t>(v)));
}

uint16_t CmdRegisterRDC::getSourceNum() {
  return SwitchCmdField::getU16(getProtoTable(), 60015);
}

int CmdRegisterRDC::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  return ServerCmdReply::answerWithoutRole(*this, ServerCmdReply::TYPE_NETWORK, ServerCmdReply::NO_RS, transport, addr);
}

}  // namespace NetServer
}  // namespace P2P
