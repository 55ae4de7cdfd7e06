#ifndef ZV_NETWORK_CMDCREATELINK_H
#define ZV_NETWORK_CMDCREATELINK_H

// Family 1, id 3: a link-creation request carrying a link type (CmdLT) and a
// live type, two nameless 8-bit nodes. Threads and references as for Command.

#include <cstdint>

#include "Private_Network/Cmd/Command.h"

namespace P2P {
namespace Network {

class CmdCreateLink : public Command {
 public:
  // Type 1, both values 0.
  CmdCreateLink();
  CmdCreateLink(const CmdCreateLink& other);
  ~CmdCreateLink() override;

  // "CmdCreateLink".
  std::string comments() override;
  uint16_t getChild() override { return 2; }
  void encoded_subclass(XMLProtocolOutput& out) override;
  // A missing node or one with an unexpected name rejects it ({20, 10}).
  bool decoded_subclass(NodeIterator& first, NodeIterator& last) override;

  uint8_t getLinkType() const { return m_linkType; }
  void setLinkType(uint8_t type) { m_linkType = type; }
  uint8_t getLiveType() const { return m_liveType; }
  void setLiveType(uint8_t type) { m_liveType = type; }

 private:
  uint8_t m_linkType;
  uint8_t m_liveType;
};

}  // namespace Network
}  // namespace P2P

#endif
