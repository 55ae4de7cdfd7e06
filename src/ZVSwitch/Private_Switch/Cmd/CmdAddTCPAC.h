#ifndef ZV_SWITCH_CMDADDTCPAC_H
#define ZV_SWITCH_CMDADDTCPAC_H

// Asks a peer to open a TCP connection to the requester of an other-clients
// request (id 117): the source, that node, its buffer index and role code.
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

class CmdAddTCPAC : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 117, a request, the version of its rows.
  CmdAddTCPAC();
  ~CmdAddTCPAC() override;

  void setNode(const RSVec& rs, P2P::Network::NodeInformation* node);
  int getNode(const RSVec& rs, P2P::Network::NodeSmartPt& out);
  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setBufIndex(uint64_t v);
  uint64_t getBufIndex();
  void setRS(uint8_t v);
  uint8_t getRS();

  // Hands the node (read through the source's root servers) with its role
  // code and buffer index to the connection part, which opens a TCP
  // connection to it: OK; (20, 3102) without the source point, (20, 10) for
  // a node that does not decode, (20, minus the result) when the connection
  // part refuses. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
};

}  // namespace Switch
}  // namespace P2P

#endif
