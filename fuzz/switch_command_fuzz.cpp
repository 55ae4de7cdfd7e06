// Arbitrary bytes as a received switch command (family 3), through the
// registry with the switch family registered; see FactoryRoundTrip.h.
#include "FactoryRoundTrip.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zvfuzz::initFactory<P2P::Switch::CommandSwitchFactory>();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return zvfuzz::roundTrip(data, size); }
