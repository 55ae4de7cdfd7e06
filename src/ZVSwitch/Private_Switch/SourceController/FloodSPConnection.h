#ifndef ZV_SWITCH_FLOODSPCONNECTION_H
#define ZV_SWITCH_FLOODSPCONNECTION_H

#include <atomic>

#include "Private_Switch/SourceController/FloodSPConnectionBase.h"

namespace P2P {
namespace Switch {

// The connection part of a file source point. It connects to nobody yet;
// it counts the play-position changes it was told of. Any thread.
class FloodSPConnection : public FloodSPConnectionBase {
 public:
  void onDataLinkLost(uint32_t cmdLink, uint32_t linkType, uint32_t count,
                      P2P::Network::NodeInformation* node) override {}
  void onCmdLinkLost(const std::string& nodeUuid) override {}
  void onPlayPositionChanged() override { ++positionChanges_; }
  int getPositionChanges() const { return positionChanges_.load(); }

 private:
  std::atomic<int> positionChanges_{0};
};

}  // namespace Switch
}  // namespace P2P

#endif
