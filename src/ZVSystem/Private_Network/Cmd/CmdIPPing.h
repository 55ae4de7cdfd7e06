#ifndef ZV_NETWORK_CMDIPPING_H
#define ZV_NETWORK_CMDIPPING_H

// Family 1, id 5: a node asks an RS how the outside world sees it, and the
// RS's answer. Body, six nodes: MDFIR result (8-bit; 15 when no connect-back
// was tried), test id (32-bit), test flags (8-bit), MDRIP tester address and
// third-node address (wide "a.b.c.d:port"), RS list (narrow, optional when
// reading). Flags: 1 connect back over TCP, 2 probe from another port of
// the RS, 4 have a third node probe the tester.
//
// Threads and references as for Command: do_request runs on the RS on the
// thread that delivered the request; do_response and do_error on the
// tester on the answering or failing thread.

#include <ace/INET_Addr.h>

#include <cstdint>
#include <vector>

#include "Private_Network/Cmd/Command.h"
#include "Private_Network/Proto_Addr.h"

namespace P2P {
namespace Network {

class CmdIPPing : public Command {
 public:
  static constexpr uint16_t COMMAND_ID = 5;
  static constexpr uint16_t PROTO_VERSION = 2012;
  static constexpr uint8_t RESULT_NONE = 15;
  static constexpr uint8_t FLAG_CONNECT_BACK = 1;
  static constexpr uint8_t FLAG_OTHER_PORT = 2;
  static constexpr uint8_t FLAG_OTHER_HOST = 4;

  // A request: result 15, flags 0, test id 0, empty addresses and RS list.
  CmdIPPing();
  CmdIPPing(const CmdIPPing& other);
  ~CmdIPPing() override;

  // "CmdIPPing".
  std::string comments() override;
  uint16_t getChild() override { return 2; }
  void encoded_subclass(XMLProtocolOutput& out) override;
  // A missing node or one of another name rejects it ({20, 10}); the RS list
  // is read only when a node is left, and an empty one becomes the latest.
  bool decoded_subclass(NodeIterator& first, NodeIterator& last) override;

  // On the RS: the outside-address answer (flags 0), or the connect-back
  // task, the other-port probe and the forward, then an OK response unless
  // the connect-back answers. 1, or -1 (logged) for a requester without an
  // address.
  int do_request(TransportLayer* transport, ACE_INET_Addr* addr) override;
  // On the tester: keeps the answer; a CmdIPPing answer feeds the prober of
  // its RS list (when one exists). 1.
  int do_response(Command* answer, TransportLayer* transport, ACE_INET_Addr* addr) override;
  // Logs and keeps the error as the response state. 1.
  int do_error(unsigned int error, TransportLayer* transport, ACE_INET_Addr* addr) override;

  // command as an IP-ping answer (type 2); null for any other command.
  static CmdIPPing* asAnswer(Command* command);

  uint8_t getResult() const { return m_result; }
  void setResult(uint8_t result) { m_result = result; }
  uint32_t getTestID() const { return m_testID; }
  void setTestID(uint32_t id) { m_testID = id; }
  uint8_t getTestFlags() const { return m_testFlags; }
  void setTestFlags(uint8_t flags) { m_testFlags = flags; }
  // The tester address (MDRIP).
  const ACE_INET_Addr& getRemoteTCPAddr() const { return m_remoteTCPAddr; }
  void setRemoteTCPAddr(const ACE_INET_Addr& addr) { m_remoteTCPAddr = addr; }
  // The third node's UDP address.
  const ACE_INET_Addr& getRemoteUDPAddr() const { return m_remoteUDPAddr; }
  void setRemoteUDPAddr(const ACE_INET_Addr& addr) { m_remoteUDPAddr = addr; }
  std::vector<Proto_Addr>& getRSList() { return m_rsList; }
  void setRSList(const std::vector<Proto_Addr>& rs) { m_rsList = rs; }

 private:
  // The answer of flags 0: the requester's address as received.
  int sendRemoteIPInformation(TransportLayer* transport, ACE_INET_Addr* addr);
  void pushTCPPingTask(const ACE_INET_Addr& pingAddr, TransportLayer* transport, ACE_INET_Addr* addr);
  void probeFromOtherPort(TransportLayer* transport, ACE_INET_Addr* addr);
  void forwardToThirdNode(ACE_INET_Addr* addr);

  uint8_t m_result;
  uint32_t m_testID;
  uint8_t m_testFlags;
  ACE_INET_Addr m_remoteTCPAddr;
  ACE_INET_Addr m_remoteUDPAddr;
  std::vector<Proto_Addr> m_rsList;
};

}  // namespace Network
}  // namespace P2P

#endif
