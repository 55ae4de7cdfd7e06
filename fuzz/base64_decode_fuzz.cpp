// Arbitrary challenge text from a proxy, decoded into a buffer of arbitrary
// capacity. The decoder must stay inside both, and what it accepts must come
// back unchanged through the encoder.
#include <ace/Log_Msg.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Private_Network/NTLMManager.h"

using P2P::Network::NTLMManager;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  int capacity = in.ConsumeIntegralInRange<int>(0, 1024);
  std::string text = in.ConsumeRemainingBytesAsString();
  // Exact-size heap copies, so a read or write past either shows.
  std::vector<char> input(text.begin(), text.end());
  std::vector<unsigned char> out(static_cast<size_t>(capacity));
  int n = NTLMManager::base64Decode(out.data(), capacity, input.data(), static_cast<int>(input.size()));
  if (n < 0) return 0;
  check(n <= capacity && static_cast<size_t>(n) <= input.size() * 3 / 4);
  if (n == 0) return 0;
  std::vector<char> again(static_cast<size_t>(NTLMManager::base64EncodedLength(n)));
  check(NTLMManager::base64Encode(again.data(), out.data(), n) == static_cast<int>(again.size()));
  std::vector<unsigned char> back(static_cast<size_t>(n));
  check(NTLMManager::base64Decode(back.data(), n, again.data(), static_cast<int>(again.size())) == n);
  check(std::memcmp(back.data(), out.data(), static_cast<size_t>(n)) == 0);
  return 0;
}
