#ifndef ZV_SWITCH_CMDPORTALUNREGISTER_H
#define ZV_SWITCH_CMDPORTALUNREGISTER_H

// One-way notice that a portal leaves an RDC (id 112): the source, the
// portal's node uuid, a tag, and a 32-bit list and a socket address list
// that senders leave empty.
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

class CmdPortalUnregister : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 112, one-way, the version of its rows.
  CmdPortalUnregister();
  ~CmdPortalUnregister() override;

  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setNodeUUID(const char* v);
  std::string getNodeUUID();
  void setTag(const char* v);
  std::string getTag();
  void setU32List(const std::vector<uint32_t>& v);
  int getU32List(std::vector<uint32_t>& out);
  void setInetAddrList(const std::vector<ACE_INET_Addr>& v);
  int getInetAddrList(std::vector<ACE_INET_Addr>& out);
};

}  // namespace Switch
}  // namespace P2P

#endif
