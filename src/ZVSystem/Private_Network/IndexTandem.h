#ifndef ZV_NETWORK_INDEXTANDEM_H
#define ZV_NETWORK_INDEXTANDEM_H

#include <cstdint>

namespace P2P {
namespace Network {

// A range of a file's pieces, bounded by two 64-bit piece indexes. Plain value.
struct IndexTandem {
  IndexTandem() : first(0), second(0) {}
  IndexTandem(uint64_t first_, uint64_t second_) : first(first_), second(second_) {}

  bool operator==(const IndexTandem& other) const { return first == other.first && second == other.second; }
  bool operator!=(const IndexTandem& other) const { return !(*this == other); }
  // By first, then by second.
  bool operator<(const IndexTandem& other) const;

  // second - first; 0 for a reversed range.
  uint64_t getDistance() const;
  // Low 32 bits of first XOR low 32 bits of second.
  uint32_t hash() const;

  uint64_t first;
  uint64_t second;
};

}  // namespace Network
}  // namespace P2P

#endif
