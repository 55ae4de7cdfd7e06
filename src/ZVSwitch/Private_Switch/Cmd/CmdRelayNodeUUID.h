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

  // Of a forwarded copy (kept, not sent).
  void setForwardedFrom(const SwitchCmdField::ForwardedFrom& v) { m_from = v; }
  const SwitchCmdField::ForwardedFrom& getForwardedFrom() const { return m_from; }

 private:
  SwitchCmdField::ForwardedFrom m_from;
};

}  // namespace Switch
}  // namespace P2P

#endif
