// Arbitrary bytes as a packed index list, and as single packed indexes of
// every width read one after another. A list of widths up to 4 (where no
// index can wrap) that reads back is written again when ascending and must
// read back the same.
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Private_Switch/Ground/PackedIndex.h"

using namespace P2P::Switch;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly size bytes, so a read past them is caught.
  ACE_Message_Block list(size);
  list.copy(reinterpret_cast<const char*>(data), size);
  std::vector<uint64_t> indexes;
  int64_t value = unpackIndexList(list, indexes);
  if (value >= 0 && size >= 7 && data[6] <= 4) {
    bool ascending = true;
    for (size_t i = 1; i < indexes.size(); ++i) ascending = ascending && indexes[i] > indexes[i - 1];
    if (ascending) {
      ACE_Message_Block again(1);
      if (wrapPackedIndexList(data[0], static_cast<uint32_t>(value), indexes, again) != 0) abort();
      std::vector<uint64_t> back;
      if (unpackIndexList(again, back) != value || back != indexes) abort();
    }
  }

  // The first byte picks the step and the base; the rest is read as a run
  // of packed indexes whose widths cycle through every code, valid or not.
  if (size < 1) return 0;
  ACE_Message_Block run(size - 1);
  run.copy(reinterpret_cast<const char*>(data + 1), size - 1);
  const uint32_t stepKB = data[0] & 0x0F;
  uint64_t base = data[0] & 0x10 ? 0 : 4097;
  for (uint8_t width = 0; run.length() > 0; width = static_cast<uint8_t>((width + 1) % 10)) {
    uint64_t v = 0;
    if (readPackedIndex(stepKB, width, base, run, v) != 0 && width != 0 && (width & (width - 1)) == 0 &&
        width <= 8 && run.length() >= width)
      abort();
    base = v;
  }
  return 0;
}
