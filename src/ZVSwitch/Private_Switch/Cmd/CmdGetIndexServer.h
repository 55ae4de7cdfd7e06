#ifndef ZV_SWITCH_CMDGETINDEXSERVER_H
#define ZV_SWITCH_CMDGETINDEXSERVER_H

// Asks a root server for seed index servers (id 110): the number wanted; the
// answer two address lists.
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

class CmdGetIndexServer : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 110, a request, the version of its rows.
  CmdGetIndexServer();
  ~CmdGetIndexServer() override;

  void setCount(uint8_t v);
  uint8_t getCount();
  void setAddrList(const std::vector<P2P::Network::Proto_Addr>& v);
  int getAddrList(std::vector<P2P::Network::Proto_Addr>& out);
  void setIndexServerList(const std::vector<P2P::Network::Proto_Addr>& v);
  int getIndexServerList(std::vector<P2P::Network::Proto_Addr>& out);

  // At a root server: both index-server lists of the seed server interface
  // for the count asked. 20/3296 without a server interface, 20/3000 on a
  // node that is no RS, 20/3302 without a seed server interface.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
  // Both lists to the seed server interface, the second to the seeding side.
  int do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* addr) override;
  int do_error(unsigned int error, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
};

}  // namespace Switch
}  // namespace P2P

#endif
