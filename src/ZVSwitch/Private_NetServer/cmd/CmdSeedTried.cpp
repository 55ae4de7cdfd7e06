/*
 * Carries a source's tried and untried seeds, a clock value and a list of numbers as a one-way
 * notice. Each value has its own field number, and the getters read the table that the setters or
 * the arriving message filled. Nothing is answered on arrival.
 */
#include "Private_NetServer/cmd/CmdSeedTried.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdSeedTried::CmdSeedTried() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 203);
  setType(TYPE_ONEWAY);
}

CmdSeedTried::~CmdSeedTried() {}

void CmdSeedTried::setSourceUUID(const char* v) {
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdSeedTried::getSourceUUID() {
  return SwitchCmdField::getText(getProtoTable(), 60000);
}

void CmdSeedTried::setTriedSeeds(const std::vector<P2P::Network::Proto_Addr>& v) {
  getProtoTable().setField(60047, new ProtoAny(v));
}

int CmdSeedTried::getTriedSeeds(std::vector<P2P::Network::Proto_Addr>& out) {
  return SwitchCmdField::getList(getProtoTable(), 60047, out);
}

// Tried seeds use 60047 and untried ones 60048. Both lists have the same type, so swapping the
// numbers would still compile and would exchange their meaning.
void CmdSeedTried::setUntriedSeeds(const std::vector<P2P::Network::Proto_Addr>& v) {
  getProtoTable().setField(60048, new ProtoAny(v));
}

int CmdSeedTried::getUntriedSeeds(std::vector<P2P::Network::Proto_Addr>& out) {
  return SwitchCmdField::getList(getProtoTable(), 60048, out);
}

// The caller supplies the clock value; no clock is read here.
void CmdSeedTried::setSenderClock(uint32_t v) {
  getProtoTable().setField(60075, new ProtoAny(static_cast<uint32_t>(v)));
}

uint32_t CmdSeedTried::getSenderClock() {
  return SwitchCmdField::getU32(getProtoTable(), 60075);
}

// These 32-bit values sit in a field of their own, and their count is not compared with the
// address list in 60048.
void CmdSeedTried::setUntriedValues(const std::vector<uint32_t>& v) {
  getProtoTable().setField(60062, new ProtoAny(v));
}

int CmdSeedTried::getUntriedValues(std::vector<uint32_t>& out) {
  return SwitchCmdField::getList(getProtoTable(), 60062, out);
}

int CmdSeedTried::do_request(P2P::Network::TransportLayer*, ACE_INET_Addr*) { return 0; }

}  // namespace NetServer
}  // namespace P2P
