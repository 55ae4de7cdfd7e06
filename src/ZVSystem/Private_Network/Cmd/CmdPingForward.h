#ifndef ZV_NETWORK_CMDPINGFORWARD_H
#define ZV_NETWORK_CMDPINGFORWARD_H

// Family 1, id 7: the RS asks a third node to probe the tester. Body, three
// nodes: MDRIP target (wide "a.b.c.d:port", the tester as the RS saw it),
// test id (32-bit), RS list (narrow, optional when reading).
//
// Threads and references as for Command: do_request runs on the third node,
// do_response and do_error on the RS, each on the delivering thread.

#include <ace/INET_Addr.h>

#include <cstdint>
#include <vector>

#include "Private_Network/Cmd/Command.h"
#include "Private_Network/Proto_Addr.h"

namespace P2P {
namespace Network {

class CmdPingForward : public Command {
 public:
  static constexpr uint16_t COMMAND_ID = 7;

  // A request: test id 0, empty target and RS list, version 2012.
  CmdPingForward();
  CmdPingForward(const CmdPingForward& other);
  ~CmdPingForward() override;

  // "CmdPingForward".
  std::string comments() override;
  uint16_t getChild() override { return 2; }
  void encoded_subclass(XMLProtocolOutput& out) override;
  bool decoded_subclass(NodeIterator& first, NodeIterator& last) override;

  // On the third node: sends the tester a kind-2 result and answers the RS
  // OK, or {20, 20} when the tester cannot be reached (or is a refused
  // target). 1, or -1 without a transport to the tester.
  int do_request(TransportLayer* transport, ACE_INET_Addr* addr) override;
  // On the RS: reports kind 3 to the tester for an OK answer, kind 5 for any
  // other. -1 for a null answer, else 1.
  int do_response(Command* answer, TransportLayer* transport, ACE_INET_Addr* addr) override;
  // On the RS: reports kind 5 and logs. 1.
  int do_error(unsigned int error, TransportLayer* transport, ACE_INET_Addr* addr) override;

  uint32_t getTestID() const { return m_testID; }
  void setTestID(uint32_t id) { m_testID = id; }
  const ACE_INET_Addr& getTargetAddr() const { return m_targetAddr; }
  void setTargetAddr(const ACE_INET_Addr& addr) { m_targetAddr = addr; }
  std::vector<Proto_Addr>& getRSList() { return m_rsList; }
  void setRSList(const std::vector<Proto_Addr>& rs) { m_rsList = rs; }

 private:
  // A CmdPingResult of kind to the target over a UDP command transport:
  // sendCommand's result, -1 without a transport or for a refused target.
  int sendPingResultToRequestPeer(uint8_t kind);

  ACE_INET_Addr m_targetAddr;
  uint32_t m_testID;
  std::vector<Proto_Addr> m_rsList;
};

}  // namespace Network
}  // namespace P2P

#endif
