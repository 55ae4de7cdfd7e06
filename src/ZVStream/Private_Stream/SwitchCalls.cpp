#include "Private_Stream/SwitchCalls.h"

#include "Private_NetServer/NetServerEntry.h"
#include "Private_Network/NetworkController.h"
#include "Private_SecurityController/SCClient.h"
#include "Private_SecurityController/SCServer.h"
#include "Private_Switch/MNInterface/MNInterface.h"

namespace P2P {
namespace P2PStream {

namespace {

int scClientIni() {
  P2P::SecurityController::SCClient* client = P2P::SecurityController::SCClient::instance();
  return client != nullptr ? client->ini() : -1;
}

int scClientFini() {
  P2P::SecurityController::SCClient* client = P2P::SecurityController::SCClient::instance();
  return client != nullptr ? client->fini() : -1;
}

int scServerIni(const wchar_t* text) {
  P2P::SecurityController::SCServer* server = P2P::SecurityController::SCServer::instance();
  return server != nullptr ? server->ini(text) : -1;
}

int scServerFini() {
  P2P::SecurityController::SCServer* server = P2P::SecurityController::SCServer::instance();
  return server != nullptr ? server->fini() : -1;
}

int networkIni(const char* rs) {
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  return net != nullptr ? net->ini(rs) : -1;
}

int networkFini() {
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  return net != nullptr ? net->fini() : -1;
}

}  // namespace

SwitchCalls realSwitchCalls() {
  SwitchCalls calls;
  calls.initSwitch = _initSwitch;
  calls.finiSwitch = _finiSwitch;
  calls.startCDS = _startCDS;
  calls.stopCDS = _stopCDS;
  calls.startMonitor = _startMonitor;
  calls.stopMonitor = _stopMonitor;
  calls.initNetServer = _initNetServer;
  calls.finiNetServer = _finiNetServer;
  calls.regStreamModule = _regStreamModule;
  calls.connect = _connect;
  calls.disconnect = _disconnect;
  calls.scClientIni = scClientIni;
  calls.scClientFini = scClientFini;
  calls.scServerIni = scServerIni;
  calls.scServerFini = scServerFini;
  calls.networkIni = networkIni;
  calls.networkFini = networkFini;
  return calls;
}

SwitchCalls& switchCalls() {
  static SwitchCalls calls = realSwitchCalls();
  return calls;
}

}  // namespace P2PStream
}  // namespace P2P
