// Arbitrary bytes as a received command block: the header, then a coded body
// read through the registered schema (family 1, command 9, and a family-3
// command with a request and a response group). Whatever is accepted whole is
// written again and must be accepted again with the same fields.
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Private_Network/Cmd/CmdCodedBase.h"
#include "Private_Network/XMLNode.h"
#include "Private_Network/XMLProtocolInput.h"

using namespace P2P::Network;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// A coded command of the prefix and id the block names, as a factory makes it.
class AnyCoded : public CmdCodedBase {
 public:
  explicit AnyCoded(uint16_t number) { setCommandID(static_cast<CmdID_Prefix>(number >> 10), number & 0x3FF); }
  uint32_t fields() { return getProtoTable(PROTO_PARA_REQUEST).getFieldSize(); }
};

int latestRS(std::vector<Proto_Addr>& out) {
  out.assign(1, Proto_Addr());
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
  ProtoUtil* util = ProtoUtil::instance();
  util->registerTID(1, PROTO_FIELDS_FAMILY1, PROTO_FIELDS_FAMILY1_COUNT);
  util->registerProtoPara(1, PROTO_PARAS_FAMILY1, PROTO_PARAS_FAMILY1_COUNT);
  const ProtoPara family3[] = {
      {100, ProtoPara::DIRECTION_REQUEST, 1, {60000, 60008, 60051, 60052, 60059, 60088}, 0, 2013},
      {100, ProtoPara::DIRECTION_RESPONSE, 1, {60047, 60045, 60046, 60049, 60050, 60060, 60054}, 0, 2013},
  };
  util->registerProtoPara(3, family3, 2);
  CmdCodedBase::setLatestRSProvider(&latestRS);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ACE_Message_Block* mb = new ACE_Message_Block(size);
  mb->copy(reinterpret_cast<const char*>(data), size);
  {
    XMLProtocolInput in(mb);
    std::vector<XMLNode*>& nodes = in.getNodeList();
    if (!nodes.empty()) {
      AnyCoded* cmd = new AnyCoded(nodes[0]->getUINT16());
      if (cmd->decoded(nodes)) {
        std::vector<Proto_Addr> rs;
        cmd->getRSVec(60081, 2012, rs);
        check(!rs.empty());
        ACE_Message_Block* again = new ACE_Message_Block(256);
        if (cmd->encoded(again)) {
          XMLProtocolInput back(again);
          check(back.goodbit());
          AnyCoded* second = new AnyCoded(back.getNodeList()[0]->getUINT16());
          check(second->decoded(back.getNodeList()));
          check(second->fields() == cmd->fields());
          second->release();
        }
        again->release();
      }
      cmd->release();
    }
  }
  mb->release();
  return 0;
}
