#ifndef ZV_SWITCH_PICHANGEDINFO_H
#define ZV_SWITCH_PICHANGEDINFO_H

#include <cstdint>

#include "Private_Network/IndexTandem.h"

namespace P2P {
namespace Switch {

// One change of a peer's piece-index set, as the range-set helpers and the
// pushed-block reader report it. Plain value.
struct PIChangedInfo {
  enum { ADDED = 0, REMOVED = 1 };

  PIChangedInfo() : linkID(0), kind(ADDED) {}
  PIChangedInfo(uint32_t link, uint8_t k, const P2P::Network::IndexTandem& r) : linkID(link), kind(k), range(r) {}

  bool operator==(const PIChangedInfo& o) const { return linkID == o.linkID && kind == o.kind && range == o.range; }

  uint32_t linkID;
  // ADDED or REMOVED.
  uint8_t kind;
  P2P::Network::IndexTandem range;
};

}  // namespace Switch
}  // namespace P2P

#endif
