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

// The service asked of connect: 1 a live channel (36-character uuid), 2 a
// stream named by a 40-character id, 3 and above a file played on demand
// (40-character id); 0 is refused.
enum SERVICE_TYPE { SERVICE_UNKNOWN = 0, SERVICE_LIVE = 1, SERVICE_STREAM = 2, SERVICE_VOD = 3 };

namespace P2P {
namespace Switch {

// The switch's meeting point with the server roles and the media layer: it
// owns the switch's four interface implementations, keeps the interfaces the
// other layers hand over, and opens and closes the streams of sources.
//
// Ownership: the constructor creates the four implementations with one
// reference each; an object handed in is kept with a reference added. The
// destructor releases every reference held. Whatever the connector hands out
// (its implementations, the kept interfaces, a looked-up stream) carries no
// added reference; the receiver does not release it.
//
// Any thread: the operations below the getters hold the lock for their
// whole run; the getters read their field without it.
class Connector {
 public:
  Connector();
  virtual ~Connector();
  static Connector* instance();

  // 0 with the three kept (a reference added to each) and the outs set to
  // the switch's portal, seed and misc implementations; -3297 when any is
  // kept already, -3298 when an argument is null (the first check wins).
  // Nothing is kept and no out is written on failure.
  virtual int setServerInterface(NetServerInterface* net, PortalServerInterface* portal, SeedServerInterface* seed,
                                 PortalInterface*& portalOut, SeedInterface*& seedOut, MiscInterface*& miscOut);
  virtual PortalStart* getPortalStart() { return portalStart_; }
  virtual NetworkCallMediaInterface* getNCMI() { return ncmi_; }
  virtual NetServerInterface* getNetServerInterface() { return netServer_; }
  virtual PortalServerInterface* getPortalServerInterface() { return portalServer_; }
  virtual SeedServerInterface* getSeedServerInterface() { return seedServer_; }
  // The switch's own helpers for the server roles (never null).
  MiscInterface* getMiscInterface() { return misc_; }

  // Keeps ncmi (not null) and portalStart (may be null) when none is kept
  // yet, a reference added to each kept; writes media only while it is null.
  void regStreamModule(NetworkCallMediaInterface* ncmi, PortalStart* portalStart,
                       MediaCallNetworkInterface*& media);
  // Keeps ncmi (not null) when no media callbacks are kept yet.
  void setNCMI(NetworkCallMediaInterface* ncmi);

  // Opens or takes the stream of source id. 0 a stream was started or
  // taken, 1 the source point existed already; negative on failure with
  // stream null: -3299 bad type or id length, -3107 portal controller not
  // started, -2105 network shutting down, -3296 no server interfaces, -3215
  // this node is an RS, -3258 this node is a CDS or portal, -3252 no source
  // point came of it. The RS list (filled with every known RS when empty)
  // and the token are recorded before any refusal past the first. A stream
  // created here comes with its creation reference; a looked-up one with
  // none. domain and token (hexadecimal) may be null.
  int connect(const char* id, SERVICE_TYPE type, std::vector<P2P::Network::Proto_Addr>& rs, SourceStream*& stream,
              const char* domain, const char* token);
  // 1 when the source point is already closing, else 0 (closing started, or
  // no source point).
  int disconnect(const char* id);

  // Set by the portal controller's start, cleared by its stop; connect
  // refuses while it is false.
  void setPortalReady(bool ready);

 private:
  Connector(const Connector&) = delete;
  Connector& operator=(const Connector&) = delete;

  // Makes the switch's four implementations, one reference each. Defined
  // beside the implementations, which live above this class.
  static void makeOwnInterfaces(MediaCallNetworkInterface*& media, PortalInterface*& portal, SeedInterface*& seed,
                                MiscInterface*& misc);

  ACE_Recursive_Thread_Mutex lock_;
  PortalStart* portalStart_;
  NetworkCallMediaInterface* ncmi_;
  bool portalReady_;
  MediaCallNetworkInterface* media_;
  NetServerInterface* netServer_;
  PortalServerInterface* portalServer_;
  SeedServerInterface* seedServer_;
  PortalInterface* portal_;
  SeedInterface* seed_;
  MiscInterface* misc_;
};

typedef P2P::System::P2P_Singleton<Connector, ACE_Recursive_Thread_Mutex> ConnectorSingleton;

}  // namespace Switch
}  // namespace P2P

#endif
