#ifndef ZV_TOOLS_FINESTART_H
#define ZV_TOOLS_FINESTART_H

// The media layer's order over the core's finer entry points, for hosts
// that start the core in their working folder ("./"); an ordinary node
// starts as a plain relay that seeds (_startCDS(true)). The host's main
// thread; the host stops it with _stopMonitor and _finiP2PCore.

#include "Private_NetServer/NetServerEntry.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Switch/MNInterface/MNInterface.h"
#include "Private_Util/ZVApp.h"

namespace zvtools {

// rs: the root servers when none are configured, or null. 0 started; -1 not.
inline int startFine(const char* rs) {
  P2P::Util::ZVApp::setWorkingDirectory(L"./");
  if (P2P::Util::ZVApp::startApp(nullptr, nullptr, nullptr, P2P::Util::START_AS_CONFIGED, nullptr, 0) < 0) return -1;
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  if (net == nullptr || net->ini(rs) < 0) return -1;
  bool monitorMode = _startMonitor() >= 0;
  if (_initSwitch() < 0 && !monitorMode) return -1;
  if (_initNetServer() < 0 && !monitorMode) return -1;
  const unsigned char servers = P2P::Network::NodeInformation::TYPE_RS | P2P::Network::NodeInformation::TYPE_RDC |
                                P2P::Network::NodeInformation::TYPE_SIS;
  P2P::Util::ZVApp::setAllModuleInited(true);
  if (monitorMode || (P2P::Network::NodeInformation::instance()->getType() & servers) != 0) return 0;
  return _startCDS(true) < 0 ? -1 : 0;
}

}  // namespace zvtools

#endif
