/*
 * Packs a source's kind, UUID and maintainer into numbered table fields, along with a filler value
 * set at construction. The sender therefore has three values to supply before sending, and the
 * receiver reads them back by the same numbers.
 */
#include "Private_NetServer/cmd/CmdSaveSource.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdSaveSource::CmdSaveSource() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 204);
  setType(TYPE_REQUEST);
  // Listed in the row but read by nobody; the writer refuses a field never set.
  setReserved(0);
}

CmdSaveSource::~CmdSaveSource() {}

void CmdSaveSource::setKind(uint8_t v) {
  getProtoTable().setField(60002, new ProtoAny(static_cast<uint8_t>(v)));
}

uint8_t CmdSaveSource::getKind() {
  return SwitchCmdField::getU8(getProtoTable(), 60002);
}

// The source goes into the table only; unlike CmdRegisterDC, this class keeps no separate copy for
// the sender.
void CmdSaveSource::setSourceUUID(const char* v) {
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdSaveSource::getSourceUUID() {
  return SwitchCmdField::getText(getProtoTable(), 60000);
}

void CmdSaveSource::setMtnBy(const char* v) {
  getProtoTable().setField(60009, new ProtoAny(v, false));
}

std::string CmdSaveSource::getMtnBy() {
  return SwitchCmdField::getText(getProtoTable(), 60009);
}

// The 64-bit parameter widens the constructor's plain 0, so the field is stored in the width
// getU64() reads; passing an int to ProtoAny could select another constructor.
void CmdSaveSource::setReserved(uint64_t v) {
  getProtoTable().setField(60072, new ProtoAny(static_cast<uint64_t>(v)));
}

uint64_t CmdSaveSource::getReserved() {
  return SwitchCmdField::getU64(getProtoTable(), 60072);
}

int CmdSaveSource::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  return ServerCmdReply::answerWithoutRole(*this, ServerCmdReply::TYPE_NETWORK, ServerCmdReply::NO_RS, transport, addr);
}

}  // namespace NetServer
}  // namespace P2P
