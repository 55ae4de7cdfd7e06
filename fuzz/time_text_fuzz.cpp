// Time texts arrive in commands from other nodes: read arbitrary bytes as one.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Private_Util/TimeText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ACE_Time_Value out;
  if (toTime(std::string(reinterpret_cast<const char*>(data), size), out) == 1) {
    char text[26];
    int len = sizeof text;
    timeToString_GL(out, text, len);
  }
  return 0;
}
