#ifndef ZV_SWITCH_FLOODSPCONNECTIONBASE_H
#define ZV_SWITCH_FLOODSPCONNECTIONBASE_H

#include <cstdint>
#include <string>

namespace P2P {
namespace Network {
class NodeInformation;
}  // namespace Network

namespace Switch {

// The connection part of a source point, as the link relation reaches it.
// The source point owns its parts. Both operations queue an event for the
// part's own task and return at once; any thread, several at once; the
// relation holds no lock while it calls in.
class FloodSPConnectionBase {
 public:
  virtual ~FloodSPConnectionBase() {}

  // A data link of cmdLink to node was lost; linkType is its LINKTYPE (3 when
  // a TCP data link ran beside a pseudo-TCP command link), count the number
  // lost. node is the caller's: the part takes a reference of its own to keep it.
  virtual void onDataLinkLost(uint32_t cmdLink, uint32_t linkType, uint32_t count,
                              P2P::Network::NodeInformation* node) = 0;
  // The command link to the node of nodeUuid was lost.
  virtual void onCmdLinkLost(const std::string& nodeUuid) = 0;
  // The play position changed: the part notes the time and its change mark.
  virtual void onPlayPositionChanged() {}
  // One step of the source point's task; stop at the source point's stop.
  virtual int tick() { return 0; }
  virtual int stop() { return 0; }
};

}  // namespace Switch
}  // namespace P2P

#endif
