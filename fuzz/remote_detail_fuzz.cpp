// The REMOTEDETAIL text read back from the preferences at start.
#include <cstdint>
#include <string>
#include <vector>

#include "Private_Network/NodeInformation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  P2P::Network::NodeInformation node;
  // The text is passed as a C string, so reading ends at the first zero byte of the input.
  node.saveRemoteDetailStr(text.c_str());
  const std::vector<P2P::Network::Proto_Addr> rs(1);
  P2P::Network::Proto_Addr outside;
  outside.setIP(1u);
  node.setRemoteAddr(rs, outside);
  node.getFirewallValue(rs);
  const std::string written = node.getRemoteDetailStr();
  P2P::Network::NodeInformation again;
  // A fresh node reads the written text, so nothing left from the first parse can help.
  again.saveRemoteDetailStr(written.c_str());
  return 0;
}
