#ifndef ZV_NETWORK_COMMANDBASICFACTORY_H
#define ZV_NETWORK_COMMANDBASICFACTORY_H

// The decoder of family 1 (the transport's own commands): ids 1 to 9, the
// reachability commands 5 to 7 among them. Stateless; any thread.

#include <cstdint>
#include <vector>

#include "Private_Network/Cmd/CommandFactory.h"

namespace P2P {
namespace Network {

class CommandBasicFactory : public CommandFactory {
 public:
  CommandBasicFactory() {}
  ~CommandBasicFactory() override {}

  // Null for another prefix; null with {20, 35} (logged) for an id without a
  // class; null when the command refuses the nodes. Else the command with
  // one reference for the caller.
  Command* decoded(std::vector<XMLNode*>& nodes, CmdID_Prefix prefix, uint16_t id) override;

  // Makes the family's factory and enters it for ids 1, 3, 4, 2, 5, 6, 7, 8,
  // then with the family-1 schema (which enters 9). The registry owns it from
  // then on (destroyFactory deletes it); when every key was taken already it
  // is deleted again. 1. Start-up only.
  static int registerFamily();
};

}  // namespace Network
}  // namespace P2P

#endif
