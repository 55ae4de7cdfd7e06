#ifndef ZV_SWITCH_CMDSEEDREPORT_H
#define ZV_SWITCH_CMDSEEDREPORT_H

// Tells a seed index server which packages this node seeds (id 106). The
// request carries up to 20 source uuids, the firewall value, the NAT type,
// an operation byte and the outside address; the answer the reporter's
// socket address as the server sees it.
//
// Threads and references as for every command: built and filled by one
// thread, then owned by the command manager until its answer or time-out.

#include <cstdint>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdCodedBase.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace Switch {

class CmdSeedReport : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 106, a request, the version of its rows.
  CmdSeedReport();
  ~CmdSeedReport() override;
  // The field setter below hides the send's peer-address setter; senders reach
  // that one through P2P::Network::Command.
  using P2P::Network::Command::getInetAddr;

  void setUUIDList(const std::vector<std::string>& v);
  int getUUIDList(std::vector<std::string>& out);
  void setFirewall(uint8_t v);
  uint8_t getFirewall();
  void setNATType(uint8_t v);
  uint8_t getNATType();
  void setOP(uint8_t v);
  uint8_t getOP();
  void setNodeAddr(const P2P::Network::Proto_Addr& v);
  P2P::Network::Proto_Addr getNodeAddr();
  void setInetAddr(const ACE_INET_Addr& v);
  bool getInetAddr(ACE_INET_Addr& out);
  // The index server reported to (kept, not sent).
  void setServerAddr(const P2P::Network::Proto_Addr& v) { m_serverAddr = v; }
  P2P::Network::Proto_Addr getServerAddr() const { return m_serverAddr; }

  // At a seed index server: records the reporter's seeds with the address
  // corrected by where the report came from, and answers that socket
  // address; 20/3255 on a node without a seed index server. Reactor thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
  // Only the class is checked: 0, the response state left as it is; any
  // other answer -1 and response state 3.
  int do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* addr) override;
  // A request that timed out makes the seeding part forget the server it
  // went to. Response state 3.
  int do_error(unsigned int error, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;

 private:
  // Kept for the time-out, which forgets that server.
  P2P::Network::Proto_Addr m_serverAddr;
};

}  // namespace Switch
}  // namespace P2P

#endif
