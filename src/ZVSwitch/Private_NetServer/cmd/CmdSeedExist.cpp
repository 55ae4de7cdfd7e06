/*
 * Holds a source UUID and a 16-bit seed count in the field table, while the sender's own note of
 * the source lives in a member outside it.
 */
#include "Private_NetServer/cmd/CmdSeedExist.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdSeedExist::CmdSeedExist() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 239);
  setType(TYPE_REQUEST);
}

CmdSeedExist::~CmdSeedExist() {}

// Does not fill the kept copy, unlike the setter of the same name in CmdRegisterDC; a sender that
// reads keptSourceUUID() later must also call setKeptSourceUUID().
void CmdSeedExist::setSourceUUID(const char* v) {
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdSeedExist::getSourceUUID() {
  return SwitchCmdField::getText(getProtoTable(), 60000);
}

void CmdSeedExist::setSeedNum(uint16_t v) {
  getProtoTable().setField(60083, new ProtoAny(static_cast<uint16_t>(v)));
}

uint16_t CmdSeedExist::getSeedNum() {
  return SwitchCmdField::getU16(getProtoTable(), 60083);
}

int CmdSeedExist::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  return ServerCmdReply::answerWithoutRole(*this, ServerCmdReply::TYPE_NETWORK, ServerCmdReply::NO_SEED_SERVER, transport, addr);
}

}  // namespace NetServer
}  // namespace P2P
