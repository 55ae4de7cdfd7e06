#ifndef ZV_NETWORK_CMDNOPARA_H
#define ZV_NETWORK_CMDNOPARA_H

// Family 1, id 8: the coded command without parameter groups, so with an
// empty body. The switch layer sends it one-way (type 4) to keep NAT
// mappings towards index servers open. Threads and references as for Command.

#include "Private_Network/Cmd/CmdCodedBase.h"

namespace P2P {
namespace Network {

class CmdNoPara : public CmdCodedBase {
 public:
  // Type 4.
  CmdNoPara();
  CmdNoPara(const CmdNoPara& other);
  ~CmdNoPara() override;

  // Nothing to do. 0.
  int do_request(TransportLayer* transport, ACE_INET_Addr* addr) override;
};

}  // namespace Network
}  // namespace P2P

#endif
