#ifndef ZV_STANDINS_SERVERCONNECTOR_H
#define ZV_STANDINS_SERVERCONNECTOR_H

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

// The server side of the interface exchange: creates its three interface
// objects (one reference each), hands them to the switch once and keeps
// what the switch gives back. exchange on the host's thread.
class ServerConnector {
 public:
  ServerConnector();
  // Releases what it holds, the switch's interfaces first.
  virtual ~ServerConnector();
  static ServerConnector* instance();

  virtual SeedInterface* getSeedInterface() { return seedInterface_; }
  virtual PortalInterface* getPortalInterface() { return portalInterface_; }
  virtual MiscInterface* getMiscInterface() { return miscInterface_; }

  // _setServerInterface's negative result, else 0 with a reference added
  // to each interface received.
  int exchange();
  // The server roles' stop: ends the threads of the stand-ins, so that none
  // is left when the host waits for its threads. The host's thread.
  void fini();

 private:
  ServerConnector(const ServerConnector&) = delete;
  ServerConnector& operator=(const ServerConnector&) = delete;

  ACE_Thread_Mutex lock_;
  SeedInterface* seedInterface_;
  PortalInterface* portalInterface_;
  MiscInterface* miscInterface_;
  NetServerInterface* netServerImpl_;
  PortalServerInterface* portalServerImpl_;
  SeedServerInterface* seedServerImpl_;
};

typedef P2P::System::P2P_Singleton<ServerConnector, ACE_Recursive_Thread_Mutex> ServerConnectorSingleton;

namespace testing {
// Makes _initNetServer answer result (0: the exchange's own answer again).
void setNetServerInitResult(int result);
}  // namespace testing

}  // namespace NetServer
}  // namespace P2P

#endif
