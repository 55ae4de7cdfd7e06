#ifndef ZV_NETWORK_REMOTEDETAIL_H
#define ZV_NETWORK_REMOTEDETAIL_H

#include <cstdint>
#include <string>

namespace P2P {
namespace Network {

// What the root servers of one list found out about a node, filed under the
// node's outside ip. Firewall byte: low nibble TCP, high nibble UDP, each
// 0 none, 1 firewall, 0xF not known. Plain value without a lock.
struct RemoteDetail {
  uint8_t firewall = 255;
  // NAT type from probing; 255 = not known.
  uint8_t natType = 255;
  // Maintainer tag of the node's network.
  std::string mtnBy = "UNK";
  uint32_t region = 2000;
};

}  // namespace Network
}  // namespace P2P

#endif
