// Address texts as they arrive in RS lists and command fields.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Private_Network/Proto_Addr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  P2P::Network::Proto_Addr addr;
  addr.setAddr(text.c_str());
  addr.setIP(text.c_str());
  // Our own text of a set address reads back as the same address.
  if (addr.getIntIP() != 0) {
    P2P::Network::Proto_Addr back;
    if (back.setAddr(addr.getAddrStr()) != 0 || !(back == addr)) std::abort();
  }
  return 0;
}
