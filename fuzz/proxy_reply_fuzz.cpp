// Arbitrary proxy replies arriving in arbitrary pieces at a tunnel that has
// no proxy connection: the reply reader must never read past a piece or its
// header block, whatever the header, body counts or challenge say.
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Private_Network/ProxyHandler.h"

using namespace P2P::Network;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<Proto_Addr> rs;
  ProxyHandler* tunnel = new ProxyHandler(rs);
  Proto_Addr target;
  target.setTCPAddr(ACE_INET_Addr(8000, "10.1.2.3", AF_INET));
  Proto_Addr proxy;
  std::string user = in.ConsumeRandomLengthString(40);
  std::string password = in.ConsumeRandomLengthString(40);
  tunnel->setProxyInfo(target, proxy, user, password);
  while (in.remaining_bytes() > 0) {
    const std::string piece = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, 12000));
    ACE_Message_Block block(piece.size() + 1);
    block.copy(piece.data(), piece.size());
    tunnel->handle_data(&block, nullptr, nullptr);
  }
  tunnel->release_ref();
  return 0;
}
