// Bytes as a log client would send them to the log server: frames back to back.
#include <ace/Log_Record.h>

#include <cstddef>
#include <cstdint>

#include "Private_Util/LogFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* p = reinterpret_cast<const char*>(data);
  ACE_Log_Record record;
  size_t offset = 0;
  while (offset < size) {
    size_t used = 0;
    if (P2P::Util::LogFrame::parse(p + offset, size - offset, &used, record) != P2P::Util::LogFrame::FRAME) break;
    offset += used;
  }
  return 0;
}
