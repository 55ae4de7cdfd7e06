#ifndef ZV_NETWORK_XMLPROTOCOLINPUT_H
#define ZV_NETWORK_XMLPROTOCOLINPUT_H

// Parses a whole package of nodes, from any peer, at construction: afterwards
// getNodeList() holds every node read, in wire order, and goodbit() tells
// whether the package was well formed. A malformed package keeps the nodes
// before the fault. No read goes past the input, and no single value read is
// larger than MAX_READ_LEN bytes. A text or byte value of length 0 is an
// empty value: narrow text and bytes without a buffer, wide text the empty text.
//
// The decoder owns its nodes and deletes them when destroyed; a user keeping a
// node's buffer clears its delete flag first. It consumes its input: the read
// position of the parsed block ends after the data, so parsing it again finds
// nothing; a chain of several blocks is first joined into one owned block and
// the caller's blocks are left unread.
//
// NOT thread safe: one thread at a time.

#include <vector>

#include "Private_Network/XMLProtocol.h"

namespace P2P {
namespace Network {

class XMLProtocolInput : public XMLProtocol {
 public:
  // The largest value (or other field) one read accepts.
  static constexpr int MAX_READ_LEN = 102400;

  // Parses the unread bytes of block and its chain; null or empty gives an
  // empty list with the good bit on. The block stays the caller's.
  explicit XMLProtocolInput(ACE_Message_Block* block, int order = -1);
  ~XMLProtocolInput() override;

  std::vector<XMLNode*>& getNodeList();
  // Produces no output.
  void dump() {}

 private:
  void parse();
  // One node appended to the list; null at the end of the data or on an error.
  XMLNode* parseOneNode();
  // True when n bytes are unread in the current block and n is within MAX_READ_LEN.
  bool checkLengthIsRight(size_t n);
  // The value length of a text or byte node, from its prefix; -1 on an error.
  long extractValueLen();
  const char* take(size_t n);
  uint64_t readInteger(size_t bytes);
  void failPackage();

  std::vector<XMLNode*> m_nodes;
};

}  // namespace Network
}  // namespace P2P

#endif
