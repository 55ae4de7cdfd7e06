#ifndef ZV_SWITCH_CDSNODEBASIC_H
#define ZV_SWITCH_CDSNODEBASIC_H

#include <cstdint>
#include <string>

#include "Private_Network/Proto_Addr.h"

namespace P2P {
namespace Network {

// One CDS node as an entry of a configured list. Plain value; empty texts
// and 0 values when made.
struct CDSNodeBasic {
  CDSNodeBasic() : value1(0), value2(0) {}

  Proto_Addr addr;
  std::string text1;
  std::string text2;
  uint32_t value1;
  uint32_t value2;
};

}  // namespace Network
}  // namespace P2P

#endif
