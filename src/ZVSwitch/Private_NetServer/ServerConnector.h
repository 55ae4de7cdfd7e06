#ifndef ZV_NETSERVER_SERVERCONNECTOR_H
#define ZV_NETSERVER_SERVERCONNECTOR_H

// The server side of the interface exchange: creates the three server
// interfaces (one reference each, held by the connector), hands them to the
// switch once and keeps the switch's three interfaces for the role commands.
// exchange runs on the core's start-up thread; the getters on any thread.

#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>

#include "Private_System/P2P_Singleton.h"

class MiscInterface;
class PortalInterface;
class SeedInterface;
class NetServerInterface;
class PortalServerInterface;
class SeedServerInterface;

namespace P2P {
namespace NetServer {

class ServerConnector {
 public:
  // Creates NetServerInterfaceImpl, PortalServerInterfaceImpl and
  // SeedServerInterfaceImpl; the switch's interfaces are null until exchange.
  ServerConnector();
  // Takes over one reference on each of the given interfaces instead (tests).
  ServerConnector(NetServerInterface* net, PortalServerInterface* portal, SeedServerInterface* seed);
  // Under lock: releases the switch's Misc, Portal and Seed interfaces, then
  // its own Portal, NetServer and Seed server interfaces.
  virtual ~ServerConnector();
  static ServerConnector* instance();

  // The stored pointers, no reference added; null before the exchange.
  virtual SeedInterface* getSeedInterface() { return seedInterface; }
  virtual PortalInterface* getPortalInterface() { return portalInterface; }
  virtual MiscInterface* getMiscInterface() { return miscInterface; }

  // _setServerInterface's negative result unchanged (-3297 when the switch
  // already holds server interfaces, nothing changed), else 0 with one
  // reference added to each interface received.
  int exchange();

 private:
  ServerConnector(const ServerConnector&) = delete;
  ServerConnector& operator=(const ServerConnector&) = delete;

  ACE_Thread_Mutex lock;
  SeedInterface* seedInterface;
  PortalInterface* portalInterface;
  MiscInterface* miscInterface;
  NetServerInterface* netServerImpl;
  PortalServerInterface* portalServerImpl;
  SeedServerInterface* seedServerImpl;
};

typedef P2P::System::P2P_Singleton<ServerConnector, ACE_Recursive_Thread_Mutex> ServerConnectorSingleton;

namespace testing {
// Called by exchange, after the connector added its references, with the
// three interfaces the switch gave. A hook that replaces one (with a double
// in front of it) takes over the connector's reference on the old one and
// gives the connector one reference on the new. Null removes it; set it
// while no exchange runs.
typedef void (*ReceivedInterfacesHook)(SeedInterface*& seed, PortalInterface*& portal, MiscInterface*& misc);
void setReceivedInterfacesHook(ReceivedInterfacesHook hook);
}  // namespace testing

}  // namespace NetServer
}  // namespace P2P

#endif
