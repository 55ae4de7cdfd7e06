#ifndef ZV_TESTS_COMMANDBLOCK_H
#define ZV_TESTS_COMMANDBLOCK_H

#include <ace/Message_Block.h>

#include <cstdint>
#include <string>

#include "Private_Network/Cmd/Command.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/LeafNode.h"
#include "Private_Network/ParentNode.h"
#include "Private_Network/XMLNode.h"
#include "Private_Network/XMLProtocolOutput.h"

namespace zvtest {

// Writes a command header as a peer does: the command node announcing
// `body` body nodes (plus the three header leaves), version, type and
// request id. The body follows with whatever the caller appends.
inline void writeCommandHeader(P2P::Network::XMLProtocolOutput& out, uint8_t prefix, uint16_t id, uint16_t ver,
                               uint8_t type, uint32_t requestId, int body) {
  using P2P::Network::LeafNode;
  using P2P::Network::XMLNode;
  P2P::Network::ParentNode cmd(nullptr, body + 3, XMLNode::TYPE_UINT16);
  cmd.setValue_16(static_cast<uint16_t>(prefix * 1024 + id));
  out.setParent(cmd);
  LeafNode v(nullptr, XMLNode::TYPE_UINT16);
  v.setValue_16(ver);
  out.setLeaf(v);
  LeafNode t(nullptr, XMLNode::TYPE_UINT8);
  t.setValue_8(type);
  out.setLeaf(t);
  LeafNode r(nullptr, XMLNode::TYPE_UINT32);
  r.setValue_32(requestId);
  out.setLeaf(r);
}

// The command as it goes on the wire, read back through the factory registry:
// the new command (one reference, the caller's) or null.
inline P2P::Network::Command* wireCopy(P2P::Network::Command& command) {
  ACE_Message_Block* mb = new ACE_Message_Block(64);
  P2P::Network::Command* copy = command.encoded(mb) ? P2P::Network::CommandFactory::decoded(mb) : nullptr;
  mb->release();
  return copy;
}

// The bytes of command as it goes on the wire; empty when it does not encode.
inline std::string wireBytes(P2P::Network::Command* command) {
  ACE_Message_Block* mb = new ACE_Message_Block(256);
  const bool ok = command->encoded(mb);
  std::string out;
  for (ACE_Message_Block* b = mb; ok && b != nullptr; b = b->cont()) out.append(b->rd_ptr(), b->length());
  mb->release();
  return out;
}
// Bytes read the way a transport does, through the registry: the new command
// (one reference, the caller's) or null.
inline P2P::Network::Command* fromWireBytes(const std::string& bytes) {
  ACE_Message_Block* mb = new ACE_Message_Block(bytes.size() + 1);
  mb->copy(bytes.data(), bytes.size());
  P2P::Network::Command* cmd = P2P::Network::CommandFactory::decoded(mb);
  mb->release();
  return cmd;
}
}  // namespace zvtest

#endif
