/*
 * Keeps the command's values in a numbered field table: a setter stores a new ProtoAny under a
 * number, and its getter asks SwitchCmdField for that number in the same width. Request and answer
 * values share this one table, told apart by number alone. The source and the registration kind
 * are also copied into members, so the sender can read them back without the table. An incoming
 * request is passed to ServerCmdReply with the role it needs.
 */
#include "Private_NetServer/cmd/CmdRegisterDC.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

// The kept kind starts at 0, which is also the periodic refresh kind, so reading 0 back does not
// prove that setRegisterKind() ran.
CmdRegisterDC::CmdRegisterDC() : m_keptRegisterKind(0) {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 222);
  setType(TYPE_REQUEST);
}

CmdRegisterDC::~CmdRegisterDC() {}

// The field gets the pointer as passed, but the member turns null into an empty string, because
// building a std::string from a null pointer is undefined.
void CmdRegisterDC::setSourceUUID(const char* v) {
  getProtoTable().setField(60000, new ProtoAny(v, true));
  m_keptSourceUUID = v != nullptr ? v : "";
}

std::string CmdRegisterDC::getSourceUUID() {
  return SwitchCmdField::getText(getProtoTable(), 60000);
}

void CmdRegisterDC::setRelayNum(uint16_t v) {
  getProtoTable().setField(60015, new ProtoAny(static_cast<uint16_t>(v)));
}

uint16_t CmdRegisterDC::getRelayNum() {
  return SwitchCmdField::getU16(getProtoTable(), 60015);
}

void CmdRegisterDC::setSeedNum(uint16_t v) {
  getProtoTable().setField(60083, new ProtoAny(static_cast<uint16_t>(v)));
}

uint16_t CmdRegisterDC::getSeedNum() {
  return SwitchCmdField::getU16(getProtoTable(), 60083);
}

void CmdRegisterDC::setDCAddr(const P2P::Network::Proto_Addr& v) {
  getProtoTable().setField(60008, new ProtoAny(v));
}

P2P::Network::Proto_Addr CmdRegisterDC::getDCAddr() {
  return SwitchCmdField::getAddr(getProtoTable(), 60008);
}

// Field and member are written together; storing 60069 by another path would leave
// keptRegisterKind() at its old value.
void CmdRegisterDC::setRegisterKind(uint8_t v) {
  getProtoTable().setField(60069, new ProtoAny(static_cast<uint8_t>(v)));
  m_keptRegisterKind = v;
}

uint8_t CmdRegisterDC::getRegisterKind() {
  return SwitchCmdField::getU8(getProtoTable(), 60069);
}

void CmdRegisterDC::setDCList(const std::vector<P2P::Network::Proto_Addr>& v) {
  getProtoTable().setField(60047, new ProtoAny(v));
}

int CmdRegisterDC::getDCList(std::vector<P2P::Network::Proto_Addr>& out) {
  return SwitchCmdField::getList(getProtoTable(), 60047, out);
}

// Same element type as the DC list, so only the number separates them: 60047 holds DCs and 60048
// holds RDCs.
void CmdRegisterDC::setRDCList(const std::vector<P2P::Network::Proto_Addr>& v) {
  getProtoTable().setField(60048, new ProtoAny(v));
}

int CmdRegisterDC::getRDCList(std::vector<P2P::Network::Proto_Addr>& out) {
  return SwitchCmdField::getList(getProtoTable(), 60048, out);
}

void CmdRegisterDC::setAccepted(uint8_t v) {
  getProtoTable().setField(60023, new ProtoAny(static_cast<uint8_t>(v)));
}

uint8_t CmdRegisterDC::getAccepted() {
  return SwitchCmdField::getU8(getProtoTable(), 60023);
}

void CmdRegisterDC::setSeenAddr(const ACE_INET_Addr& v) {
  getProtoTable().setField(60045, new ProtoAny(v));
}

bool CmdRegisterDC::getSeenAddr(ACE_INET_Addr& out) {
  return SwitchCmdField::getInetAddr(getProtoTable(), 60045, out);
}

// NO_RDC names the receiver's role, since a DC sends this command to RDCs.
int CmdRegisterDC::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  return ServerCmdReply::answerWithoutRole(*this, ServerCmdReply::TYPE_NETWORK, ServerCmdReply::NO_RDC, transport, addr);
}

}  // namespace NetServer
}  // namespace P2P
