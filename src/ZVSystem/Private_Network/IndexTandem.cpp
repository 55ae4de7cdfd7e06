#include "Private_Network/IndexTandem.h"

namespace P2P {
namespace Network {

bool IndexTandem::operator<(const IndexTandem& other) const {
  if (first != other.first) return first < other.first;
  return second < other.second;
}

uint64_t IndexTandem::getDistance() const { return second < first ? 0 : second - first; }

uint32_t IndexTandem::hash() const { return static_cast<uint32_t>(first) ^ static_cast<uint32_t>(second); }

}  // namespace Network
}  // namespace P2P
