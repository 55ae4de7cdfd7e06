#ifndef ZV_STREAM_PORTALSTARTOR_H
#define ZV_STREAM_PORTALSTARTOR_H

#include "Private_Switch/Ground/PortalStart.h"

namespace P2P {
namespace P2PStream {

// The media layer's portal starter, which the switch asks to pull live
// channels from their origin servers. Made by the media service with one
// reference (its own), handed to the switch, which adds one. No pull is
// built yet: no portal ever starts. The switch's threads call it.
class PortalStartor : public PortalStart {
 public:
  // 1.
  int init();
  // 0.
  int fini();

  // -1: no source stream can be made yet.
  int startPortal(P2P::Network::Source& source, uint32_t value) override;
  // 1: nothing is started.
  int stopPortal(const char* id) override;
  PortalState getPortalState(const char* id) override;
  // Null: no portal runs.
  SourceStream* getPortalSourceStream(const char* id) override;
};

}  // namespace P2PStream
}  // namespace P2P

#endif
