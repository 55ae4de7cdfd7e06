// Arbitrary bytes as a configuration file: the reader either takes them or
// refuses them, and whatever it takes is written in a form it takes again.
#include <ace/Configuration.h>
#include <ace/Log_Msg.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "Private_System/ConfigurationFile.h"

using P2P::System::ConfigurationFile;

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
  ACE_Configuration_Heap heap;
  if (heap.open(16) != 0) return 0;
  ConfigurationFile::Failure failure;
  if (!ConfigurationFile::parse(reinterpret_cast<const char*>(data), size, heap, &failure)) {
    check(!failure.reason.empty() && failure.error != 0);
    return 0;
  }
  const std::string text = ConfigurationFile::format(heap);
  if (text.size() > ConfigurationFile::MAX_FILE_SIZE) return 0;
  ACE_Configuration_Heap again;
  if (again.open(16) != 0) return 0;
  check(ConfigurationFile::parse(text.data(), text.size(), again, &failure));
  return 0;
}
