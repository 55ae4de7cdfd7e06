/*
 * Builds one-way notice 224, a search message that carries a hop count, the path so far and an RS
 * list. do_request here neither answers nor passes it on.
 */
#include "Private_NetServer/cmd/CmdGetNofirewall.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdGetNofirewall::CmdGetNofirewall() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 224);
  setType(TYPE_ONEWAY);
}

CmdGetNofirewall::~CmdGetNofirewall() {}

void CmdGetNofirewall::setHopsLeft(uint8_t v) {
  getProtoTable().setField(60031, new ProtoAny(static_cast<uint8_t>(v)));
}

uint8_t CmdGetNofirewall::getHopsLeft() {
  return SwitchCmdField::getU8(getProtoTable(), 60031);
}

void CmdGetNofirewall::setVisited(const std::vector<P2P::Network::Proto_Addr>& v) {
  // Takes the whole path, origin first; there is no call that appends one address.
  getProtoTable().setField(60047, new ProtoAny(v));
}

int CmdGetNofirewall::getVisited(std::vector<P2P::Network::Proto_Addr>& out) {
  return SwitchCmdField::getList(getProtoTable(), 60047, out);
}

// Supplies the field number and calls the inherited two-argument overload, which the header's
// using declarations keep visible.
void CmdGetNofirewall::setRSVec(std::vector<P2P::Network::Proto_Addr>& rs) { setRSVec(60081, rs); }

// 2012 is the oldest sender version whose field is read: a 2011 sender yields the node's latest RS
// list, a 2012 one its own.
void CmdGetNofirewall::getRSVec(std::vector<P2P::Network::Proto_Addr>& out) { getRSVec(60081, 2012, out); }

int CmdGetNofirewall::do_request(P2P::Network::TransportLayer*, ACE_INET_Addr*) { return 0; }

}  // namespace NetServer
}  // namespace P2P
