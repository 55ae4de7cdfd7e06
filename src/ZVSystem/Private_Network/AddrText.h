#ifndef ZV_NETWORK_ADDRTEXT_H
#define ZV_NETWORK_ADDRTEXT_H

// The one text of an address in log lines and in INET_To_Char. Any thread.

#include <ace/INET_Addr.h>

#include <string>

namespace P2P {
namespace Network {

// "a.b.c.d:port" of addr's IPv4 address and port; an address with no IPv4
// address reads as 0.0.0.0.
std::string addrText(const ACE_INET_Addr& addr);

}  // namespace Network
}  // namespace P2P

#endif
