// gzip data arrives from servers and peers: arbitrary bytes through the
// in-memory gunzip, which must read only its input and answer a code.
#include <ace/Message_Block.h>

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "Private_Util/Gzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > INT_MAX) return 0;
  ACE_Message_Block out;
  const int rc = gunzip(reinterpret_cast<const char*>(data), static_cast<int>(size), out);
  if (rc > 0 || rc < -4) std::abort();
  return 0;
}
