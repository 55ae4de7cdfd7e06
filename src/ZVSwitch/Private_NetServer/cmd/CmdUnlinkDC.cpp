#include "Private_NetServer/cmd/CmdUnlinkDC.h"

#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace NetServer {

using P2P::Network::ProtoAny;
namespace SwitchCmdField = P2P::Switch::SwitchCmdField;

CmdUnlinkDC::CmdUnlinkDC() : m_keptLinkID(0) {
  setCommandID(P2P::Network::CMD_PRE_SERVER, 228);
  setType(TYPE_REQUEST);
}

CmdUnlinkDC::~CmdUnlinkDC() {}

int CmdUnlinkDC::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  return ServerCmdReply::answerWithoutRole(*this, ServerCmdReply::TYPE_NETWORK, ServerCmdReply::NO_DC, transport, addr);
}

}  // namespace NetServer
}  // namespace P2P
