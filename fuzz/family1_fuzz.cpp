// Arbitrary bytes as a received family-1 command block, decoded the way
// transports do: through the factory registry with the basic family
// registered, so every family-1 body reader (the error response's included)
// sees them.
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <cstdint>

#include "Private_Network/Cmd/CommandBasicFactory.h"
#include "Private_Network/Cmd/CommandFactory.h"

using namespace P2P::Network;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
  CommandBasicFactory::registerFamily();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ACE_Message_Block* mb = new ACE_Message_Block(size);
  mb->copy(reinterpret_cast<const char*>(data), size);
  Command* cmd = CommandFactory::decoded(mb);
  if (cmd != nullptr) cmd->release();
  mb->release();
  return 0;
}
