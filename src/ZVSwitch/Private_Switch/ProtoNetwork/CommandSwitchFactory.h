#ifndef ZV_SWITCH_COMMANDSWITCHFACTORY_H
#define ZV_SWITCH_COMMANDSWITCHFACTORY_H

// The factory of the switch's command family (prefix 3): turns a received
// command of the family into an object of its class, with its header and
// parameter table decoded.
//
// Ownership: registerToFactory enters the factory in the command layer's
// registry, which owns it from then on (CommandFactory::destroyFactory).
//
// Threads: decoded keeps no state and runs on whatever thread delivers the
// command; registerToFactory runs once at the switch's start, before commands
// of the family flow.

#include <cstdint>
#include <vector>

#include "Private_Network/Cmd/CommandFactory.h"

namespace P2P {
namespace Switch {

class CommandSwitchFactory : public P2P::Network::CommandFactory {
 public:
  CommandSwitchFactory() {}
  ~CommandSwitchFactory() override {}

  // A new command of the class of id (one reference, the caller's) that has
  // read nodes, or null: for a prefix other than 3 (nothing logged), for an id
  // without a class ("Don't support this command pre %d id %d", last error
  // {20, 35}), or when the read fails (the codec logs why).
  P2P::Network::Command* decoded(std::vector<P2P::Network::XMLNode*>& nodes, P2P::Network::CmdID_Prefix prefix,
                                 uint16_t id) override;

  // Enters this factory for ids 108, 147, 151 and 142, then registers the
  // family's field types and parameter rows with it (which enters it for the
  // id of every row). 0, or -1 when the rows could not be registered.
  int registerToFactory();
};

}  // namespace Switch
}  // namespace P2P

#endif
