#include "Private_Network/Cmd/CmdResponseOK.h"

namespace P2P {
namespace Network {

CmdResponseOK::CmdResponseOK() {
  setCommandID(CMD_PRE_NETWORK, 2);
  setType(TYPE_RESPONSE);
}

CmdResponseOK::CmdResponseOK(const CmdResponseOK& other) : Command(other) {}

CmdResponseOK::~CmdResponseOK() {}

std::string CmdResponseOK::comments() { return "Response OK"; }

void CmdResponseOK::encoded_subclass(XMLProtocolOutput&) {}

bool CmdResponseOK::decoded_subclass(NodeIterator&, NodeIterator&) { return true; }

}  // namespace Network
}  // namespace P2P
