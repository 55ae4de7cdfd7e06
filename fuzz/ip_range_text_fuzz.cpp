// The operator's IP range table is read from a file anyone with access to the
// configuration folder may drop: arbitrary bytes parsed as the table. Every
// entry made must be keyed by its own first address and carry a maintainer
// of at most three bytes.
#include <cstdint>
#include <cstdlib>

#include "Private_NetServer/IPRangeText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  P2P::NetServer::IPRangeMap map;
  size_t bad = 0;
  P2P::NetServer::parseIPRangeText(reinterpret_cast<const char*>(data), size, map, &bad);
  for (const auto& kv : map)
    if (kv.first != kv.second.first || kv.second.mtnBy.size() > P2P::NetServer::IP_MTNBY_BYTES) std::abort();
  return 0;
}
