// Arbitrary bytes as the body of each reachability command: the nodes are
// parsed once and handed to the body readers of CmdIPPing, CmdPingResult
// and CmdPingForward; whatever is accepted is written and read again.
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Private_Network/Cmd/CmdIPPing.h"
#include "Private_Network/Cmd/CmdPingForward.h"
#include "Private_Network/Cmd/CmdPingResult.h"
#include "Private_Network/Cmd/CommandBasicFactory.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/XMLNode.h"
#include "Private_Network/XMLProtocolInput.h"

using namespace P2P::Network;

namespace {

template <class T>
void readBody(std::vector<XMLNode*>& nodes) {
  T* cmd = new T();
  Command::NodeIterator first = nodes.begin();
  Command::NodeIterator last = nodes.end();
  if (cmd->decoded_subclass(first, last)) {
    ACE_Message_Block* again = new ACE_Message_Block(256);
    if (cmd->encoded(again)) {
      Command* copy = CommandFactory::decoded(again);
      if (copy == nullptr) std::abort();
      copy->release();
    }
    again->release();
  }
  cmd->release();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
  CommandBasicFactory::registerFamily();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ACE_Message_Block* mb = new ACE_Message_Block(size);
  mb->copy(reinterpret_cast<const char*>(data), size);
  {
    XMLProtocolInput in(mb);
    std::vector<XMLNode*>& nodes = in.getNodeList();
    readBody<CmdIPPing>(nodes);
    readBody<CmdPingResult>(nodes);
    readBody<CmdPingForward>(nodes);
  }
  mb->release();
  return 0;
}
