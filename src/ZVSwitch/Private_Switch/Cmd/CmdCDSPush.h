#ifndef ZV_SWITCH_CMDCDSPUSH_H
#define ZV_SWITCH_CMDCDSPUSH_H

// Asks a node to fetch the listed sources from its registered sync CDS nodes
// (id 135): a uuid list.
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

class CmdCDSPush : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 135, a request, the version of its rows.
  CmdCDSPush();
  ~CmdCDSPush() override;

  void setUUIDList(const std::vector<std::string>& v);
  int getUUIDList(std::vector<std::string>& out);
  // The copy the setter kept.
  std::vector<std::string> keptUUIDList() const { return m_uuidList; }


  // A relay download (type 1) of each listed uuid from the registered sync
  // CDS nodes, then OK. 20/3259 on a node without the CDS bit or a ready
  // relay side (an ordinary client would fetch whatever a peer lists),
  // 20/3258 without a ready seeding side.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
  int do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* addr) override;
 private:
  // The copy setUUIDList keeps.
  std::vector<std::string> m_uuidList;
};

}  // namespace Switch
}  // namespace P2P

#endif
