/*
 * Walks the getifaddrs list once, keeps the IPv4 entries of interfaces that are up, and frees the
 * list.
 */
#include "platform/LocalAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace zv {
namespace platform {

int localIPv4Addresses(std::vector<uint32_t>& out) {
  struct ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return -1;
  for (const struct ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    // ifa_addr can be null, so it is tested before the family is read.
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    if ((it->ifa_flags & IFF_UP) == 0) continue;
    const struct sockaddr_in* in = reinterpret_cast<const struct sockaddr_in*>(it->ifa_addr);
    out.push_back(ntohl(in->sin_addr.s_addr));
  }
  ::freeifaddrs(list);
  return 0;
}

}  // namespace platform
}  // namespace zv
