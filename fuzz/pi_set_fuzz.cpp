// Arbitrary bytes as a piece-index set block. A refused block leaves the
// set, the step and the block as they were; an accepted one with a step and
// at most 100 ranges is written again and must read back the same.
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <cstdint>
#include <cstdlib>

#include "Private_Switch/SwitchControl/SwitchController.h"

using namespace P2P::Switch;
using P2P::Network::IndexTandem;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ACE_Message_Block block(size);
  block.copy(reinterpret_cast<const char*>(data), size);
  TandemSet set;
  uint32_t step = 0xA5A5A5A5;
  const int rc = SwitchController::parsePISet(block, set, step);
  if (rc == -1) {
    if (!set.empty() || step != 0xA5A5A5A5 || block.rd_ptr() != block.base()) abort();
    return 0;
  }
  if (rc == 1) {
    if (!set.empty() || step != 0xA5A5A5A5) abort();
    return 0;
  }
  if (rc != 0 || set.empty()) abort();
  for (const IndexTandem& r : set)
    if (r.second < r.first) abort();
  if (step == 0 || set.size() > 100) return 0;
  ACE_Message_Block again(1);
  TandemSet copy = set;
  SwitchController::wrapPISet(copy, step, again);
  TandemSet back;
  uint32_t backStep = 0;
  if (SwitchController::parsePISet(again, back, backStep) != 0 || back != set || backStep != step) abort();
  return 0;
}
