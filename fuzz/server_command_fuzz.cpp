// Arbitrary bytes as a received server-role command (family 4, header and
// body), decoded the way transports do: through the factory registry with the
// family registered. Whatever is accepted is written again; what is written
// again must decode again.
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Private_NetServer/cmd/CommandServerFactory.h"
#include "Private_Network/Cmd/CmdCodedBase.h"
#include "Private_Network/Cmd/CommandFactory.h"

using namespace P2P::Network;

namespace {

int latestRS(std::vector<Proto_Addr>& out) {
  out.assign(1, Proto_Addr());
  return 0;
}

Command* decode(ACE_Message_Block* mb) {
  Command* cmd = CommandFactory::decoded(mb);
  mb->release();
  return cmd;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
  (new P2P::NetServer::CommandServerFactory())->registerToFactory();
  CmdCodedBase::setLatestRSProvider(&latestRS);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ACE_Message_Block* mb = new ACE_Message_Block(size + 1);
  mb->copy(reinterpret_cast<const char*>(data), size);
  Command* cmd = decode(mb);
  if (cmd == nullptr) return 0;
  if (CmdCodedBase* coded = dynamic_cast<CmdCodedBase*>(cmd)) {
    // The RS list of a search never comes back empty: the latest list stands in.
    std::vector<Proto_Addr> rs;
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
