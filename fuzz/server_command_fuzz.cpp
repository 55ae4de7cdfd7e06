// Arbitrary bytes as a received server-role command (family 4), through the
// registry with that family registered; see FactoryRoundTrip.h.
#include "FactoryRoundTrip.h"
#include "Private_NetServer/cmd/CommandServerFactory.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zvfuzz::initFactory<P2P::NetServer::CommandServerFactory>();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return zvfuzz::roundTrip(data, size); }
