#ifndef ZV_NETWORK_XMLPROTOCOLOUTPUT_H
#define ZV_NETWORK_XMLPROTOCOLOUTPUT_H

// Appends nodes to a message-block chain. Blocks are filled in place and
// further BLOCK_SIZE blocks chained after them (a value larger than that gets a
// block of its own size), so one node may span two blocks of the chain.
// The encoder copies every value: nodes may be destroyed after they are written.
//
// NOT thread safe: one thread at a time.

#include "Private_Network/XMLProtocol.h"

namespace P2P {
namespace Network {

class ParentNode;
class LeafNode;

class XMLProtocolOutput : public XMLProtocol {
 public:
  // A new owned block; getMB() stays valid as long as the encoder.
  XMLProtocolOutput();
  // Appends at the write position of the chain's last block; the caller keeps
  // the block, and the blocks chained to it, after the encoder is gone.
  explicit XMLProtocolOutput(ACE_Message_Block* block, int order = -1);
  ~XMLProtocolOutput() override;

  // Appends the node as a parent; does nothing for a node whose parent flag is false.
  void setParent(ParentNode& node);
  // Appends the node as a leaf; does nothing for a node whose parent flag is true.
  void setLeaf(LeafNode& node);

 private:
  void appendNode(XMLNode& node);
  // A block with at least n free bytes: the current one, or a new one chained after it.
  void reserve(size_t n, size_t newSize);
  void put(const void* data, size_t n);
  void putByte(unsigned char b) { put(&b, 1); }
  void putInteger(uint64_t v, int bytes);
};

}  // namespace Network
}  // namespace P2P

#endif
