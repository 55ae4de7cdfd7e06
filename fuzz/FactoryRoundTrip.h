#ifndef ZV_FUZZ_FACTORYROUNDTRIP_H
#define ZV_FUZZ_FACTORYROUNDTRIP_H
// Arbitrary bytes as a received command of one family (header and body),
// decoded the way transports do: through the factory registry with that
// family registered. Whatever is accepted is written again; what is written
// again must decode again.
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Private_Network/Cmd/CmdCodedBase.h"
#include "Private_Network/Cmd/CommandFactory.h"

namespace zvfuzz {

inline int latestRS(std::vector<P2P::Network::Proto_Addr>& out) {
  out.assign(1, P2P::Network::Proto_Addr());
  return 0;
}

inline P2P::Network::Command* decode(ACE_Message_Block* mb) {
  P2P::Network::Command* cmd = P2P::Network::CommandFactory::decoded(mb);
  mb->release();
  return cmd;
}

// Logs off, the family's factory (a new one, which the registry takes) entered.
template <class Factory>
void initFactory() {
  ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
  (new Factory())->registerToFactory();
  P2P::Network::CmdCodedBase::setLatestRSProvider(&latestRS);
}

inline int roundTrip(const uint8_t* data, size_t size) {
  using P2P::Network::Command;
  ACE_Message_Block* mb = new ACE_Message_Block(size + 1);
  mb->copy(reinterpret_cast<const char*>(data), size);
  Command* cmd = decode(mb);
  if (cmd == nullptr) return 0;
  if (P2P::Network::CmdCodedBase* coded = dynamic_cast<P2P::Network::CmdCodedBase*>(cmd)) {
    // The RS list of a search never comes back empty: the latest list stands in.
    std::vector<P2P::Network::Proto_Addr> rs;
    coded->getRSVec(60081, 2012, rs);
    if (rs.empty()) std::abort();
  }
  ACE_Message_Block* again = new ACE_Message_Block(256);
  if (cmd->encoded(again)) {
    Command* second = decode(again->duplicate());
    if (second == nullptr) std::abort();
    second->release();
  }
  again->release();
  cmd->release();
  return 0;
}

}  // namespace zvfuzz

#endif
