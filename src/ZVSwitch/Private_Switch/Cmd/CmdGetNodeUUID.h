#ifndef ZV_SWITCH_CMDGETNODEUUID_H
#define ZV_SWITCH_CMDGETNODEUUID_H

// Asks a node known by address for its uuid (id 153). The request carries the
// requester's outside address and node uuid, the answer the answering node's
// uuid; the sender keeps the address it asked.
//
// The five accessors below are virtual and follow the base's operations in
// this order; CmdRelayNodeUUID derives from this class and inherits them.
//
// Threads and references as for every command: built and filled by one
// thread, then owned by the command manager until its answer or time-out.

#include <cstdint>
#include <string>

#include "Private_Network/Cmd/CmdCodedBase.h"
#include "Private_Network/Proto_Addr.h"

namespace P2P {
namespace Switch {

class CmdGetNodeUUID : public P2P::Network::CmdCodedBase {
 public:
  // Prefix 3, id 153, a request, the version of its rows.
  CmdGetNodeUUID();
  ~CmdGetNodeUUID() override;

  // Field 60001.
  virtual void setNodeUUID(const char* uuid);
  virtual std::string getNodeUUID();
  // The address asked (kept, not sent).
  virtual void setDestAddr(const P2P::Network::Proto_Addr& addr);
  // Field 60008.
  virtual void setNodeAddr(const P2P::Network::Proto_Addr& addr);
  virtual P2P::Network::Proto_Addr getNodeAddr();

  P2P::Network::Proto_Addr getDestAddr() const { return m_destAddr; }

 protected:
  // For subclasses of other ids, which set their own prefix, id and type.
  explicit CmdGetNodeUUID(uint16_t id);

 private:
  P2P::Network::Proto_Addr m_destAddr;
};

}  // namespace Switch
}  // namespace P2P

#endif
