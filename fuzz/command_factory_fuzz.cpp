// Arbitrary bytes as a received command block, decoded the way transports
// do: through the factory registry, which picks the family's factory by the
// first node (family 1 command 9 and a family-3 command are registered).
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <cstdint>
#include <vector>

#include "Private_Network/Cmd/CmdCodedBase.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_System/ErrorCode.h"

using namespace P2P::Network;

namespace {

class Coded : public CmdCodedBase {
 public:
  Coded(CmdID_Prefix prefix, uint16_t id) { setCommandID(prefix, id); }
};

class Factory : public CommandFactory {
 public:
  Command* decoded(std::vector<XMLNode*>& nodes, CmdID_Prefix prefix, uint16_t id) override {
    Coded* cmd = new Coded(prefix, id);
    if (cmd->decoded(nodes)) return cmd;
    cmd->release();
    return nullptr;
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
  const ProtoPara family3[] = {
      {100, ProtoPara::DIRECTION_REQUEST, 1, {60000, 60008, 60051, 60052, 60059, 60088}, 0, 2013},
      {100, ProtoPara::DIRECTION_RESPONSE, 1, {60047, 60045, 60046, 60049, 60050, 60060, 60054}, 0, 2013},
  };
  CommandFactory::registerFactory(CMD_PRE_NETWORK, PROTO_FIELDS_FAMILY1, PROTO_FIELDS_FAMILY1_COUNT,
                                  PROTO_PARAS_FAMILY1, PROTO_PARAS_FAMILY1_COUNT, new Factory);
  CommandFactory::registerFactory(CMD_PRE_SWITCH, nullptr, 0, family3, 2, new Factory);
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
