// Arbitrary bytes as a peer's pushed piece-index block, read into an empty
// set and into a set that already holds ranges. A refused block leaves set
// and block as they were; an accepted one reports every change it made, so
// replaying the change list on the old set gives the new one.
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Private_Switch/SwitchControl/SwitchController.h"

using namespace P2P::Switch;
using P2P::Network::IndexTandem;

namespace {

void readInto(const uint8_t* data, size_t size, TandemSet set) {
  // Exactly size bytes, so a read past them is caught.
  ACE_Message_Block block(size);
  block.copy(reinterpret_cast<const char*>(data), size);
  const TandemSet before = set;
  std::vector<PIChangedInfo> changes;
  bool m = false, portal = false;
  uint8_t f = 0, role = 0, v1 = 0, v2 = 0, v3 = 0, v4 = 0, g1 = 0, g2 = 0;
  uint64_t first = 0, position = 0, last = 0;
  const int rc = SwitchController::parsePeerPushedPI(3, set, block, &changes, m, portal, f, role, v1, v2, v3, v4,
                                                     first, position, last, g1, g2);
  if (rc == -1) {
    if (set != before || !changes.empty() || block.rd_ptr() != block.base()) abort();
    return;
  }
  if (rc != 0 && rc != 1) abort();
  TandemSet replay = before;
  for (const PIChangedInfo& c : changes) {
    if (c.linkID != 3) abort();
    if (c.kind == PIChangedInfo::ADDED)
      replay.insert(c.range);
    else if (c.kind == PIChangedInfo::REMOVED)
      replay.erase(c.range);
    else
      abort();
  }
  if (replay != set) abort();
  for (const IndexTandem& r : set)
    if (isEmptyRange(r)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  readInto(data, size, TandemSet());
  // Pieces of 2 KiB and of 1 byte: one-piece ranges, a long one, touching ones.
  readInto(data, size, TandemSet({IndexTandem(1, 1), IndexTandem(2049, 8193), IndexTandem(10241, 10241),
                                  IndexTandem(100, 200), IndexTandem(201, 300), IndexTandem(0x100000001ull, ~0ull)}));
  return 0;
}
