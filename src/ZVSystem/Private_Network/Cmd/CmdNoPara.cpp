#include "Private_Network/Cmd/CmdNoPara.h"

namespace P2P {
namespace Network {

CmdNoPara::CmdNoPara() {
  setCommandID(CMD_PRE_NETWORK, 8);
  setType(TYPE_ONEWAY);
}

CmdNoPara::CmdNoPara(const CmdNoPara& other) : CmdCodedBase(other) {}

CmdNoPara::~CmdNoPara() {}

int CmdNoPara::do_request(TransportLayer*, ACE_INET_Addr*) { return 0; }

}  // namespace Network
}  // namespace P2P
