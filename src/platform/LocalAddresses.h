#ifndef ZV_PLATFORM_LOCALADDRESSES_H
#define ZV_PLATFORM_LOCALADDRESSES_H

// The machine's own IPv4 addresses, read from its interfaces. The host name is
// no guide here: Debian maps it to 127.0.1.1, an address no peer can reach.

#include <cstdint>
#include <vector>

namespace zv {
namespace platform {

// Appends the IPv4 address (host order) of every interface that is up, in the
// kernel's order, loopback included. 0, or -1 with errno set when the
// interface list cannot be read (out unchanged then). Any thread.
int localIPv4Addresses(std::vector<uint32_t>& out);

}  // namespace platform
}  // namespace zv

#endif
