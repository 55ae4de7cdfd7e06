#ifndef ZV_SWITCH_PORTALSTART_H
#define ZV_SWITCH_PORTALSTART_H

#include <cstdint>
#include <vector>

#include "Private_Network/Proto_Addr.h"
#include "Private_Network/Reference.h"
#include "ZVSwitchExport.h"
#include "Private_Network/Source.h"

class SourceStream;

// The media layer's portal starter. The media layer creates it with one
// reference and hands it to the connector (_regStreamModule), which adds a
// reference of its own and releases that at its destruction; the creator
// releases its own. Called from the switch's threads.
class ZVSWITCH_EXPORT PortalStart : public P2P::Network::Reference {
 public:
  // Defined in the library, so that its vtable and typeinfo are emitted and
  // exported there in every build: the media layer derives from it.
  ~PortalStart() override;

  // Values are the media layer's.
  enum PortalState { PORTAL_STATE_NONE = 0 };

  virtual int startPortal(P2P::Network::Source& source, uint32_t value) = 0;
  virtual int stopPortal(const char* id) = 0;
  virtual PortalState getPortalState(const char* id) = 0;
  // No added reference.
  virtual SourceStream* getPortalSourceStream(const char* id) = 0;
  virtual int getIndexBase(const char* id, uint64_t index, uint64_t& base) {
    base = 0;
    return 0;
  }
  virtual void setIndexBase(const char* id, uint64_t base) {}
  virtual void eraseIndexBase(const char* id) {}

 private:
  int getIndexBase0(const char* id, std::vector<P2P::Network::Proto_Addr>& rs, uint64_t index, uint64_t& base) {
    base = 0;
    return 0;
  }
};

#endif
