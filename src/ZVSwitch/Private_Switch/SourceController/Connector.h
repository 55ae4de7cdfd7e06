#ifndef ZV_SWITCH_CONNECTOR_H
#define ZV_SWITCH_CONNECTOR_H

#include <ace/Recursive_Thread_Mutex.h>

#include <string>
#include <vector>

#include "Private_Network/Proto_Addr.h"
#include "Private_System/P2P_Singleton.h"

class MediaCallNetworkInterface;
class MiscInterface;
class NetServerInterface;
class NetworkCallMediaInterface;
class PortalInterface;
class PortalServerInterface;
class PortalStart;
class SeedInterface;
class SeedServerInterface;
class SourceStream;

enum SERVICE_TYPE { SERVICE_UNKNOWN = 0, SERVICE_LIVE = 1, SERVICE_STREAM = 2, SERVICE_VOD = 3 };

namespace P2P {
namespace Switch {

// The switch's meeting point with the server roles and the media layer.
// For now it keeps the server roles' three interfaces (one reference each,
// released by the destructor) and nothing of the media layer, and opens no
// stream: connect is refused as while the portal controller has not
// started. The getters hand out what is kept without a reference; null
// while nothing is. Any thread.
class Connector {
 public:
  Connector();
  virtual ~Connector();
  static Connector* instance();

  // 0 with the three kept (a reference added to each); -3297 when some are
  // kept already, -3298 when an argument is null (the first check wins);
  // nothing is kept then. The outs stay as they are.
  virtual int setServerInterface(NetServerInterface* net, PortalServerInterface* portal, SeedServerInterface* seed,
                                 PortalInterface*& portalOut, SeedInterface*& seedOut, MiscInterface*& miscOut);
  virtual PortalStart* getPortalStart() { return nullptr; }
  virtual NetworkCallMediaInterface* getNCMI() { return nullptr; }
  virtual NetServerInterface* getNetServerInterface() { return netServer_; }
  virtual PortalServerInterface* getPortalServerInterface() { return portalServer_; }
  virtual SeedServerInterface* getSeedServerInterface() { return seedServer_; }

  // Takes no reference and leaves media as it is.
  void regStreamModule(NetworkCallMediaInterface* ncmi, PortalStart* portalStart,
                       MediaCallNetworkInterface*& media);
  void setNCMI(NetworkCallMediaInterface* ncmi);
  // -3107: not ready for players; stream becomes null.
  int connect(const char* id, SERVICE_TYPE type, std::vector<P2P::Network::Proto_Addr>& rs, SourceStream*& stream,
              const char* domain, const char* token);
  // 0: nothing to close.
  int disconnect(const char* id);

  void setPortalReady(bool ready);

 private:
  Connector(const Connector&) = delete;
  Connector& operator=(const Connector&) = delete;

  ACE_Recursive_Thread_Mutex lock_;
  bool portalReady_;
  NetServerInterface* netServer_;
  PortalServerInterface* portalServer_;
  SeedServerInterface* seedServer_;
};

typedef P2P::System::P2P_Singleton<Connector, ACE_Recursive_Thread_Mutex> ConnectorSingleton;

namespace testing {
// Media registrations the connector has seen in this process.
int streamModuleRegistrations();
}  // namespace testing

}  // namespace Switch
}  // namespace P2P

#endif
