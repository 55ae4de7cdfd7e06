#ifndef ZV_STREAM_SWITCHCALLS_H
#define ZV_STREAM_SWITCHCALLS_H

#include <vector>

#include "Private_Network/Proto_Addr.h"
#include "Private_Switch/SourceController/Connector.h"

namespace P2P {
namespace P2PStream {

// Every call of the media layer into the switch library (and the network
// controller's start and stop) goes through this one table, so the core's
// start and stop can be driven step by step without a network. The entries
// are the real ones unless a test replaced them. Not exported. Read from any
// thread; tests write it before anything runs and restore it afterwards.
struct SwitchCalls {
  int (*initSwitch)();
  void (*finiSwitch)();
  int (*startCDS)(bool relayOnly);
  void (*stopCDS)();
  int (*startMonitor)();
  void (*stopMonitor)();
  int (*initNetServer)();
  void (*finiNetServer)();
  // media: where the switch's media-call interface comes back, without a reference.
  void (*regStreamModule)(NetworkCallMediaInterface* ncmi, PortalStart* portalStart,
                          MediaCallNetworkInterface*& media);
  int (*connect)(const char* id, SERVICE_TYPE type, std::vector<P2P::Network::Proto_Addr>& rs,
                 SourceStream*& stream, const char* domain, const char* token);
  int (*disconnect)(const char* id);
  // SCClient::ini / fini on its singleton.
  int (*scClientIni)();
  int (*scClientFini)();
  // SCServer::ini / fini on its singleton.
  int (*scServerIni)(const wchar_t* text);
  int (*scServerFini)();
  // The network controller's first and second virtual operations.
  int (*networkIni)(const char* rs);
  int (*networkFini)();
};

// The process's table.
SwitchCalls& switchCalls();
// The real entries.
SwitchCalls realSwitchCalls();

}  // namespace P2PStream
}  // namespace P2P

#endif
