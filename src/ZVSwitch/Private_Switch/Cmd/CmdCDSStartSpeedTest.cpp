#include "Private_Switch/Cmd/CmdCDSStartSpeedTest.h"

#include "Private_Network/P2PLink.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/DistControl/DistController.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdCDSStartSpeedTest::CmdCDSStartSpeedTest() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 147);
  setType(TYPE_ONEWAY);
}

CmdCDSStartSpeedTest::~CmdCDSStartSpeedTest() {}

int CmdCDSStartSpeedTest::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr*) {
  P2P::Network::P2PLink* link = dynamic_cast<P2P::Network::P2PLink*>(transport);
  DistController* dist = DistController::instance();
  if (link != nullptr && dist != nullptr) dist->insertCDSSpeedTestLink(link);
  return 1;
}

}  // namespace Switch
}  // namespace P2P
