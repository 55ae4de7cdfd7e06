// Arbitrary bytes as a peer's "SD", "DR" and "MD" messages: decoded as the
// link relation decodes them and handed to each reader, and also as the
// index list inside a "DR", so the list reader sees every byte pattern.
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Private_Network/LeafNode.h"
#include "Private_Network/XMLProtocolInput.h"
#include "Private_Network/XMLProtocolOutput.h"
#include "Private_Switch/SourceController/DataLinkMessage.h"

using P2P::Switch::DataLinkMessage;

namespace {

void readAll(ACE_Message_Block& block, uint32_t step) {
  P2P::Network::XMLProtocolInput input(&block, -1);
  std::vector<P2P::Network::XMLNode*>& nodes = input.getNodeList();
  DataLinkMessage::SendData sd;
  if (DataLinkMessage::parseSendData(nodes.begin(), nodes.end(), step, sd) == 0) {
    if (sd.index == 0 || sd.length == 0 || sd.length > step) abort();
    volatile char last = sd.bytes[sd.length - 1];
    for (size_t i = 0; i < sd.divideCount; ++i) (void)sd.divideAt(i);
    (void)last;
  }
  uint32_t sequence = 0;
  std::vector<uint64_t> indexes;
  if (DataLinkMessage::parseDataRequest(nodes.begin(), nodes.end(), sequence, indexes) == 0 &&
      indexes.size() > DataLinkMessage::MAX_REQUEST_INDEXES)
    abort();
  DataLinkMessage::MetaPart md;
  if (DataLinkMessage::parseMetaData(nodes.begin(), nodes.end(), md) == 0 && md.length > 0) {
    volatile char last = md.part[md.length - 1];
    (void)last;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly size bytes, so a read past them is caught.
  ACE_Message_Block block(size);
  block.copy(reinterpret_cast<const char*>(data), size);
  const uint32_t step = size > 0 ? 1u + data[0] * 64u : 1024u;
  readAll(block, step);

  P2P::Network::XMLProtocolOutput out;
  P2P::Network::LeafNode list("DR", reinterpret_cast<char*>(const_cast<uint8_t*>(data)), static_cast<int>(size), false);
  out.setLeaf(list);
  size_t total = 0;
  for (ACE_Message_Block* b = out.getMB(); b != nullptr; b = b->cont()) total += b->length();
  ACE_Message_Block wrapped(total);
  for (ACE_Message_Block* b = out.getMB(); b != nullptr; b = b->cont()) wrapped.copy(b->rd_ptr(), b->length());
  readAll(wrapped, step);
  return 0;
}
