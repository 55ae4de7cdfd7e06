#ifndef ZV_STANDINS_PORTALSTARTDOUBLE_H
#define ZV_STANDINS_PORTALSTARTDOUBLE_H

#include "Private_Switch/Ground/PortalStart.h"

namespace P2P {
namespace P2PStream {

// The media layer's portal starter before it exists: the default bodies; no
// portal ever starts. Any thread.
class PortalStartDouble : public PortalStart {
 public:
  int startPortal(P2P::Network::Source& source, uint32_t value) override { return -1; }
  int stopPortal(const char* id) override { return 0; }
  PortalState getPortalState(const char* id) override { return PORTAL_STATE_NONE; }
  SourceStream* getPortalSourceStream(const char* id) override { return nullptr; }
};

}  // namespace P2PStream
}  // namespace P2P

#endif
