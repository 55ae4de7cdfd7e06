#ifndef ZV_SWITCH_CMDRELAYNODEUUID_H
#define ZV_SWITCH_CMDRELAYNODEUUID_H

// Asks a CDS for its node uuid through a third node (id 156). The request
// carries the CDS's UDP socket address (the target), the forwarded flag (0
// toward the forwarding node, 1 on the copy sent to the target), the
// requester's own address and node uuid; the answer the CDS's uuid.
//
// Inherits the five virtual accessors of CmdGetNodeUUID (the destination
// address among them) and appends four, in this order. A forwarded copy keeps
// what it needs to answer the request it came from.
//
// Threads and references as for every command: built and filled by one
// thread, then owned by the command manager until its answer or time-out.

#include <ace/INET_Addr.h>

#include "Private_Switch/Cmd/CmdGetNodeUUID.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace Switch {

class CmdRelayNodeUUID : public CmdGetNodeUUID {
 public:
  // Prefix 3, id 156, a request, the version of its rows.
  CmdRelayNodeUUID();
  ~CmdRelayNodeUUID() override;

  // Field 60045; the getter answers -1 when it is missing.
  virtual void setTargetAddr(const ACE_INET_Addr& v);
  virtual int getTargetAddr(ACE_INET_Addr& out);
  // Field 60040.
  virtual void setForwarded(bool v);
  virtual bool isForwarded();

  // Not forwarded (this node forwards): sends a forwarded copy to the
  // target's UDP address without waiting and answers nothing now (0).
  // Forwarded (this node is the target): answers its own uuid and caches
  // nothing, since the requester's address arrives on the forwarder's word.
  // -1 when the target is missing or the answer was not sent.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
  // A forwarded copy passes the target's uuid back on the link its request
  // came in on (1); the requester caches it for the destination (state 2,
  // 0). Another answer or an empty uuid: state 3, -1, nothing cached.
  int do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* addr) override;

  // Of a forwarded copy (kept, not sent).
  void setForwardedFrom(const SwitchCmdField::ForwardedFrom& v) { m_from = v; }
  const SwitchCmdField::ForwardedFrom& getForwardedFrom() const { return m_from; }

 private:
  SwitchCmdField::ForwardedFrom m_from;
};

}  // namespace Switch
}  // namespace P2P

#endif
