// Arbitrary bytes into the node decoder; whatever decodes is written again and
// decoded again, and both readings must agree node for node.
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Private_Network/LeafNode.h"
#include "Private_Network/ParentNode.h"
#include "Private_Network/XMLProtocolInput.h"
#include "Private_Network/XMLProtocolOutput.h"

using namespace P2P::Network;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool sameNode(XMLNode* a, XMLNode* b) {
  if (a->isParent() != b->isParent() || a->isNoName() != b->isNoName() || a->getType() != b->getType() ||
      a->getChildren() != b->getChildren() || std::strcmp(a->getName(), b->getName()) != 0 ||
      a->getValueLen() != b->getValueLen() || a->getUINT64() != b->getUINT64())
    return false;
  if (a->getType() == 4) return a->getWString() == b->getWString();
  if (a->getType() == 5 || a->getType() == 6) {
    // An empty value has no buffer on either side.
    if (a->getValueLen() == 0) return a->getCharValue() == nullptr && b->getCharValue() == nullptr;
    return std::memcmp(a->getCharValue(), b->getCharValue(), static_cast<size_t>(a->getValueLen())) == 0;
  }
  return true;
}

std::string encode(std::vector<XMLNode*>& nodes) {
  XMLProtocolOutput out;
  for (XMLNode* n : nodes) {
    if (n->isParent())
      out.setParent(*static_cast<ParentNode*>(n));
    else
      out.setLeaf(*static_cast<LeafNode*>(n));
  }
  std::string bytes;
  for (ACE_Message_Block* b = out.getMB(); b != nullptr; b = b->cont()) bytes.append(b->rd_ptr(), b->length());
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every malformed input logs a line; silence keeps the fuzzer fast.
  ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks where to cut the input into two chained blocks, so the
  // joining of chains is fuzzed too; each block holds exactly its bytes.
  size_t cut = size > 0 ? data[0] % (size + 1) : 0;
  ACE_Message_Block* first = new ACE_Message_Block(cut);
  first->copy(reinterpret_cast<const char*>(data), cut);
  if (cut < size) {
    ACE_Message_Block* second = new ACE_Message_Block(size - cut);
    second->copy(reinterpret_cast<const char*>(data) + cut, size - cut);
    first->cont(second);
  }
  {
    XMLProtocolInput in(first);
    std::vector<XMLNode*>& nodes = in.getNodeList();
    std::string again = encode(nodes);
    ACE_Message_Block* mb = new ACE_Message_Block(again.size());
    mb->copy(again.data(), again.size());
    {
      XMLProtocolInput back(mb);
      // Nodes the decoder accepted always write a package it accepts whole.
      check(back.goodbit());
      check(back.getNodeList().size() == nodes.size());
      for (size_t i = 0; i < nodes.size(); ++i) check(sameNode(nodes[i], back.getNodeList()[i]));
      // And writing is canonical from then on.
      check(encode(back.getNodeList()) == again);
    }
    mb->release();
  }
  first->release();
  return 0;
}
