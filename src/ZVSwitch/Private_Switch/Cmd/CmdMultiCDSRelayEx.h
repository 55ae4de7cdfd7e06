#ifndef ZV_SWITCH_CMDMULTICDSRELAYEX_H
#define ZV_SWITCH_CMDMULTICDSRELAYEX_H

// A relay-chain request (id 157) carried through a third CDS: every request
// field of CmdMultiCDSRelay, the UDP socket address of the CDS it is meant for
// and the forwarded flag (0 toward the forwarding CDS, 1 on the copy the
// forwarding CDS sends to the target). Its answer is that of id 150.
//
// Appends four virtual operations to those of CmdMultiCDSRelay, in this order.
// A forwarded copy keeps what it needs to answer the request it came from.
//
// Threads and references as for every command: built and filled by one
// thread, then owned by the command manager until its answer or time-out.

#include <ace/INET_Addr.h>

#include <cstdint>

#include "Private_Switch/Cmd/CmdMultiCDSRelay.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace Switch {

class CmdMultiCDSRelayEx : public CmdMultiCDSRelay {
 public:
  // Prefix 3, id 157, a request, the version of its rows.
  CmdMultiCDSRelayEx();
  ~CmdMultiCDSRelayEx() override;

  CmdMultiCDSRelay* createInstance() override;

  // Field 60045; the getter answers -1 when it is missing.
  virtual void setTargetAddr(const ACE_INET_Addr& v);
  virtual int getTargetAddr(ACE_INET_Addr& out);
  // Field 60084.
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
