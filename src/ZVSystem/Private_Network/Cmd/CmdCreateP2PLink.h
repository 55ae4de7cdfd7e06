#ifndef ZV_NETWORK_CMDCREATEP2PLINK_H
#define ZV_NETWORK_CMDCREATEP2PLINK_H

// Family 1, id 9: the request of an active link asking the peer for the
// matching passive link, and its answer; one parameter group for both
// directions (schema version 2012): link type, link id, firewall, NAT type,
// slot and RS list. A request holds the link it is about (one reference),
// released with the command.
//
// Threads and references as for Command: do_request runs on the passive side
// on the thread that delivered the request, do_response and do_error on the
// active side on the answering or the failing thread.

#include <cstdint>

#include "Private_Network/Cmd/CmdCodedBase.h"

namespace P2P {
namespace Network {

class P2PLink;

class CmdCreateP2PLink : public CmdCodedBase {
 public:
  static constexpr uint16_t FIELD_LINK_TYPE = 60042;
  static constexpr uint16_t FIELD_LINK_ID = 60025;
  static constexpr uint16_t FIELD_FIREWALL = 60020;
  static constexpr uint16_t FIELD_NAT_TYPE = 60017;
  static constexpr uint16_t FIELD_SLOT = 60043;
  static constexpr uint16_t FIELD_RS = 60081;
  // The version from which the RS list travels.
  static constexpr uint16_t RS_VERSION = 2012;

  // Type 1, no fields, no link.
  CmdCreateP2PLink();
  // Copies the fields; the copy holds no link.
  CmdCreateP2PLink(const CmdCreateP2PLink& other);
  // Releases the link.
  ~CmdCreateP2PLink() override;

  // Passive side: finds the link of this link id and peer, or creates the
  // passive link, and answers with a CmdCreateP2PLink naming it. A failed
  // creation is answered with an error response of the thread's last error.
  // For the kinds over a UDP slot (2, 3) a new link takes the request's slot
  // as its peer slot, and the answer names the link's own slot (else 0).
  // 1, or -1 (logged).
  int do_request(TransportLayer* transport, ACE_INET_Addr* addr) override;
  // Active side: an error response is reported to the link's do_error (state
  // 3, -1); any other answer gives the link its peer's link id, and a link
  // over a UDP slot its peer slot number (state 2, 1).
  int do_response(Command* answer, TransportLayer* transport, ACE_INET_Addr* addr) override;
  // 10054 is reported to the link as {10, 10054}; the state becomes 3. 1.
  int do_error(unsigned int error, TransportLayer* transport, ACE_INET_Addr* addr) override;

  // The values read answer 0 when the field is absent.
  uint8_t getLinkType();
  void setLinkType(uint8_t type);
  uint32_t getLinkID();
  void setLinkID(uint32_t id);
  uint8_t getFirewall();
  void setFirewall(uint8_t firewall);
  uint8_t getNATType();
  void setNATType(uint8_t natType);
  uint16_t getSlot();
  void setSlot(uint16_t slot);

  // Releases the link held so far and holds link (may be null) with a reference.
  void setLink(P2PLink* link);
  // No reference added.
  P2PLink* getLink() const { return m_link; }

 private:
  P2PLink* m_link;
};

}  // namespace Network
}  // namespace P2P

#endif
