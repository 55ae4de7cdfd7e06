#ifndef ZV_SWITCH_NODECOMPARE_H
#define ZV_SWITCH_NODECOMPARE_H

#include <cstdint>

namespace P2P {
namespace Switch {

// 0 when flag is set; else bit 1 for different uuids (compared as narrow
// texts, null as "") and bit 0 for different roles: 0, 1, 2 or 3.
uint8_t compareNodeRole(bool flag, const char* uuidA, const char* uuidB, int roleA, int roleB);

// How far node B's position lies from node A's, in tenths of the step
// (larger is farther, at most 255): role A 4 compares both ways; else role B
// 4 gives 255 when B is at or beyond A; any other pair -1. A step of 0
// gives 255 (no scale to measure with).
int getPosDistance(uint8_t roleA, uint32_t step, uint64_t positionA, uint8_t roleB, uint64_t positionB);

}  // namespace Switch
}  // namespace P2P

#endif
