#include "Private_Switch/Ground/OCCheck.h"

#include "Private_Switch/Ground/NodeCompare.h"

namespace P2P {
namespace Switch {

int OCCheck::checkOCValid(std::vector<P2P::Network::Proto_Addr>& rs, uint32_t byteRate, uint8_t roleA,
                           uint64_t indexA, uint8_t roleB, uint8_t capacityB, uint64_t indexB,
                           P2P::Network::NodeInformation* nodeA, P2P::Network::NodeInformation* nodeB) {
  if (nodeA != nullptr && nodeB != nullptr) {
    if (nodeA->getUUID() == nodeB->getUUID()) return -3291;
    const bool sameOutside = nodeA->getRemoteIntIP(rs) == nodeB->getRemoteIntIP(rs);
    if (sameOutside && nodeA->getLocalIntIP() == nodeB->getLocalIntIP() &&
        nodeA->getUDPPort() == nodeB->getUDPPort())
      return -3291;
    if (!sameOutside && (nodeA->hasUDPFirewall(rs) || nodeB->hasUDPFirewall(rs)) && nodeA->hasTCPFirewall(rs) &&
        nodeB->hasTCPFirewall(rs))
      return -3292;
  }
  if (roleA == 5 || roleA == 6) return roleB == 5 || roleB == 6 ? 255 : -3287;
  if (roleA == 3 && roleB == 3) return -3288;
  if (capacityB == 0) return 255;
  // The distance measured in tenths of a second of the source's bytes.
  return getPosDistance(roleA, byteRate, indexA, roleB, indexB);
}

}  // namespace Switch
}  // namespace P2P
