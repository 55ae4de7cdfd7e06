#ifndef ZV_NETWORK_CMDPINGRESULT_H
#define ZV_NETWORK_CMDPINGRESULT_H

// Family 1, id 6: the outcome of one probe, reported to the tester. Body,
// three nodes: MDFIR kind (8-bit), test id (32-bit), RS list (narrow,
// optional when reading). Kinds: 1 the other-port probe arrived (sent from
// the RS's fresh port), 2 the other-host probe arrived (from the third
// node), 3 the third node confirmed its probe, 4 the other-port probe was
// impossible, 5 the other-host probe failed.
//
// Threads and references as for Command: do_request runs on the tester on
// the thread that delivered the result.

#include <cstdint>
#include <vector>

#include "Private_Network/Cmd/Command.h"
#include "Private_Network/Proto_Addr.h"

namespace P2P {
namespace Network {

class CmdPingResult : public Command {
 public:
  static constexpr uint16_t COMMAND_ID = 6;
  static constexpr uint8_t KIND_OTHER_PORT = 1;
  static constexpr uint8_t KIND_OTHER_HOST = 2;
  static constexpr uint8_t KIND_FORWARD_CONFIRMED = 3;
  static constexpr uint8_t KIND_OTHER_PORT_IMPOSSIBLE = 4;
  static constexpr uint8_t KIND_OTHER_HOST_FAILED = 5;

  // A request: kind 0, test id 0, empty RS list, version 2012.
  CmdPingResult();
  CmdPingResult(const CmdPingResult& other);
  ~CmdPingResult() override;

  // "CmdPingResult".
  std::string comments() override;
  uint16_t getChild() override { return 2; }
  void encoded_subclass(XMLProtocolOutput& out) override;
  // As CmdIPPing's: a missing or misnamed node rejects it; the RS list is optional.
  bool decoded_subclass(NodeIterator& first, NodeIterator& last) override;

  // On the tester: records the kind with the prober of the RS list (when one
  // exists) and answers OK. Kinds outside 1-5 are acknowledged and ignored.
  // -1 without a transport or an address.
  int do_request(TransportLayer* transport, ACE_INET_Addr* addr) override;
  // Keeps the answer; state 2. -1 without an answer or a transport.
  int do_response(Command* answer, TransportLayer* transport, ACE_INET_Addr* addr) override;
  // Logs; the error becomes the response state. 1.
  int do_error(unsigned int error, TransportLayer* transport, ACE_INET_Addr* addr) override;

  uint8_t getKind() const { return m_kind; }
  void setKind(uint8_t kind) { m_kind = kind; }
  uint32_t getTestID() const { return m_testID; }
  void setTestID(uint32_t id) { m_testID = id; }
  std::vector<Proto_Addr>& getRSList() { return m_rsList; }
  void setRSList(const std::vector<Proto_Addr>& rs) { m_rsList = rs; }

 private:
  uint8_t m_kind;
  uint32_t m_testID;
  std::vector<Proto_Addr> m_rsList;
};

}  // namespace Network
}  // namespace P2P

#endif
