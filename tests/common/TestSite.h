#ifndef ZV_TESTS_TESTSITE_H
#define ZV_TESTS_TESTSITE_H
// The addresses of case k of a node test: node i on 127.0.B.(10k + i), with
// TCP and UDP port P + 10k + i, so the cases of one program run side by side.
#include <string>

#include "Private_Network/Proto_Addr.h"

namespace zvtest {

struct TestSite {
  int block = 0;            // B
  unsigned short portBase = 0;  // P
  int k = 0;
  std::string ip(int i) const { return "127.0." + std::to_string(block) + "." + std::to_string(10 * k + i); }
  unsigned short port(int i) const { return static_cast<unsigned short>(portBase + 10 * k + i); }
  P2P::Network::Proto_Addr addr(int i) const {
    P2P::Network::Proto_Addr a;
    a.setAddr((ip(i) + ":" + std::to_string(port(i)) + ":" + std::to_string(port(i))).c_str());
    return a;
  }
};

}  // namespace zvtest

#endif
