// Arbitrary bytes as a peer's link-information block. A refused block
// leaves every value, the set and the block as they were. An accepted one
// whose indexes cannot wrap (widths up to 4) and whose set block has a step
// and at most 100 ranges is written again and must read back the same.
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <cstdint>
#include <cstdlib>

#include "Private_Switch/SwitchControl/SwitchController.h"

using namespace P2P::Switch;
using P2P::Network::IndexTandem;

namespace {

struct Info {
  uint8_t stepKB = 0xA5, gapA = 0xA5, gapB = 0xA5, f = 0xA5, role = 0xA5, dco = 0xA5, buffer = 0xA5,
          partner = 0xA5;
  uint64_t first = 0xA5, position = 0xA5;
  bool l = true;
  bool operator==(const Info& o) const {
    return stepKB == o.stepKB && gapA == o.gapA && gapB == o.gapB && f == o.f && role == o.role && dco == o.dco &&
           buffer == o.buffer && partner == o.partner && first == o.first && position == o.position && l == o.l;
  }
};

int read(ACE_Message_Block& block, Info& i, TandemSet& set) {
  return SwitchController::parsePushedLinkInfo(block, i.stepKB, i.first, i.position, i.gapA, i.gapB, i.f, i.role,
                                               i.dco, i.l, i.buffer, i.partner, set);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ACE_Message_Block block(size);
  block.copy(reinterpret_cast<const char*>(data), size);
  Info info;
  TandemSet set;
  const int rc = read(block, info, set);
  if (rc == -1) {
    if (!(info == Info()) || !set.empty() || block.rd_ptr() != block.base()) abort();
    return 0;
  }
  if (rc != 0 || size < 4) abort();
  const bool narrow = (data[2] & 0x0F) <= 4 && (data[3] >> 4) <= 4 && (data[3] & 0x0F) <= 4;
  // The set block's step: 4 bytes after its count, which ends the fixed part.
  const size_t setAt = 11 + (data[2] & 0x0F) + (data[3] >> 4) + (data[3] & 0x0F);
  uint32_t step = 0;
  if (size >= setAt + 6)
    step = (static_cast<uint32_t>(data[setAt + 2]) << 24) | (static_cast<uint32_t>(data[setAt + 3]) << 16) |
           (static_cast<uint32_t>(data[setAt + 4]) << 8) | data[setAt + 5];
  if (!narrow || step == 0 || set.size() > 100) return 0;
  ACE_Message_Block again(1);
  TandemSet copy = set;
  SwitchController::wrapLinkInfoToPush(info.stepKB, info.first, info.position, info.gapA, info.gapB, info.f,
                                       info.role, info.dco, info.l, info.buffer, info.partner, step, copy, again);
  Info back;
  TandemSet backSet;
  if (read(again, back, backSet) != 0 || !(back == info) || backSet != set) abort();
  return 0;
}
