/*
 * Sends its meaning through the command id alone, because no field is set here; the peer and
 * source that the sender needs later stay in members.
 */
#include "Private_NetServer/cmd/CmdRequestMerge.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdRequestMerge::CmdRequestMerge() {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 223);
  setType(TYPE_REQUEST);
}

CmdRequestMerge::~CmdRequestMerge() {}

// The missing role is NO_DC, as the receiver of a merge request is itself a DC.
int CmdRequestMerge::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  return ServerCmdReply::answerWithoutRole(*this, ServerCmdReply::TYPE_NETWORK, ServerCmdReply::NO_DC, transport, addr);
}

}  // namespace NetServer
}  // namespace P2P
