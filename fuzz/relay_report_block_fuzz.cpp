// Arbitrary bytes as a DC's answer block to a relay report. A refused block
// leaves nothing behind; an accepted one re-encodes to the bytes it was read
// from (up to the designated byte), since the encoder writes every count it
// is given when within the field widths.
#include <ace/Log_Msg.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "Private_Switch/Cmd/CmdRelayReport.h"

using P2P::Switch::CmdRelayReport;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly size bytes, so a read past them is caught.
  std::string copy(reinterpret_cast<const char*>(data), size);
  CmdRelayReport::AnswerBlock b;
  const int rc =
      CmdRelayReport::decodeAnswerBlock(reinterpret_cast<const uint8_t*>(copy.data()), copy.size(), b);
  if (rc != 0) {
    if (rc != -1 || b.hasDC || !b.otherDCs.empty() || !b.dropDCs.empty() || !b.roles.empty() ||
        !b.natAddrs.empty() || b.designated != 0)
      abort();
    return 0;
  }
  if (b.otherDCs.size() > 7 || b.dropDCs.size() > 15 || b.roles.size() > 7 || b.natAddrs.size() > 31 ||
      b.roles.size() != b.positions.size())
    abort();
  // A zero DC address is read but never written: skip that re-encode check.
  if (b.hasDC && b.dcAddr.getIntIP() == 0) return 0;
  P2P::Network::Proto_Addr own;  // no outside address: never equal to a written one
  std::string again;
  if (CmdRelayReport::encodeAnswerBlock(own, b.hasDC ? b.dcAddr : P2P::Network::Proto_Addr(), b.otherDCs,
                                        b.dropDCs, b.roles, b.positions, b.natAddrs, b.designated != 0, again) != 0)
    abort();
  const size_t body = again.size() - 1;
  if (copy.size() < body || copy.compare(0, body, again, 0, body) != 0) abort();
  return 0;
}
