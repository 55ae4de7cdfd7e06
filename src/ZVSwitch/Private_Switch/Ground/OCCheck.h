#ifndef ZV_SWITCH_OCCHECK_H
#define ZV_SWITCH_OCCHECK_H

#include <cstdint>
#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_Network/Proto_Addr.h"

namespace P2P {
namespace Switch {

// The pure check of an other-client pair. The switch centre inherits it, so
// SwitchController::checkOCValid names the same function.
class OCCheck {
 public:
  // Whether node B is a fit other client for asker A, smaller being closer:
  // -3291 the same node, -3292 they cannot reach each other (both checks
  // only with both records, which may be null), -3287 a seed asker and a
  // peer that is not a seed, -3288 two fixed portals, 255 for a seed pair or
  // no capacity left at B, -1 for a pair of roles without a position order,
  // else min(distance / byteRate / 10, 255); 255 for a byte rate of 0. Any
  // thread; reads only its arguments.
  static int checkOCValid(std::vector<P2P::Network::Proto_Addr>& rs, uint32_t byteRate, uint8_t roleA,
                          uint64_t indexA, uint8_t roleB, uint8_t capacityB, uint64_t indexB,
                          P2P::Network::NodeInformation* nodeA, P2P::Network::NodeInformation* nodeB);
};

}  // namespace Switch
}  // namespace P2P

#endif
