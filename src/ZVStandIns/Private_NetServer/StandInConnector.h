#ifndef ZV_STANDINS_STANDINCONNECTOR_H
#define ZV_STANDINS_STANDINCONNECTOR_H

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

// The server side of the interface exchange over the stand-in's doubles,
// kept for the stand-in's _initNetServer until the built roles take over
// (ServerConnector does the same with the real interfaces): creates its
// three interface objects (one reference each), hands them to the switch
// once and keeps what the switch gives back. exchange on the host's thread.
class StandInConnector {
 public:
  StandInConnector();
  // Releases what it holds, the switch's interfaces first.
  virtual ~StandInConnector();
  static StandInConnector* instance();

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
  StandInConnector(const StandInConnector&) = delete;
  StandInConnector& operator=(const StandInConnector&) = delete;

  ACE_Thread_Mutex lock_;
  SeedInterface* seedInterface_;
  PortalInterface* portalInterface_;
  MiscInterface* miscInterface_;
  NetServerInterface* netServerImpl_;
  PortalServerInterface* portalServerImpl_;
  SeedServerInterface* seedServerImpl_;
};

typedef P2P::System::P2P_Singleton<StandInConnector, ACE_Recursive_Thread_Mutex> StandInConnectorSingleton;

namespace testing {
// Makes _initNetServer answer result (0: the exchange's own answer again).
void setNetServerInitResult(int result);
}  // namespace testing

}  // namespace NetServer
}  // namespace P2P

#endif
