#ifndef ZV_NETWORK_CMDRESPONSEOK_H
#define ZV_NETWORK_CMDRESPONSEOK_H

// Family 1, id 2: the plain "done" answer of every family. No body.
// Threads and references as for Command.

#include "Private_Network/Cmd/Command.h"

namespace P2P {
namespace Network {

class CmdResponseOK : public Command {
 public:
  // Type 2.
  CmdResponseOK();
  CmdResponseOK(const CmdResponseOK& other);
  ~CmdResponseOK() override;

  // "Response OK".
  std::string comments() override;
  uint16_t getChild() override { return 0; }
  void encoded_subclass(XMLProtocolOutput& out) override;
  // Anything after the header is ignored.
  bool decoded_subclass(NodeIterator& first, NodeIterator& last) override;
};

}  // namespace Network
}  // namespace P2P

#endif
