#include "Private_Switch/Cmd/CmdCDSStartSpeedTest.h"

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdCDSStartSpeedTest::CmdCDSStartSpeedTest() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 147);
  setType(TYPE_ONEWAY);
}

CmdCDSStartSpeedTest::~CmdCDSStartSpeedTest() {}

}  // namespace Switch
}  // namespace P2P
