#include "Private_Switch/Ground/NodeCompare.h"

#include <cstring>

namespace P2P {
namespace Switch {

uint8_t compareNodeRole(bool flag, const char* uuidA, const char* uuidB, int roleA, int roleB) {
  if (flag) return 0;
  bool sameUUID = std::strcmp(uuidA != nullptr ? uuidA : "", uuidB != nullptr ? uuidB : "") == 0;
  return static_cast<uint8_t>((sameUUID ? 0 : 2) | (roleA == roleB ? 0 : 1));
}

int getPosDistance(uint8_t roleA, uint32_t step, uint64_t positionA, uint8_t roleB, uint64_t positionB) {
  uint64_t distance = 0;
  if (roleA == 4) {
    distance = positionA > positionB ? positionA - positionB : positionB - positionA;
  } else if (roleB == 4) {
    if (positionB >= positionA) return 255;
    distance = positionA - positionB;
  } else {
    return -1;
  }
  if (step == 0) return 255;
  uint64_t scaled = distance / step / 10;
  return scaled > 255 ? 255 : static_cast<int>(scaled);
}

}  // namespace Switch
}  // namespace P2P
