#ifndef ZV_NETSERVER_COMMANDSERVERFACTORY_H
#define ZV_NETSERVER_COMMANDSERVERFACTORY_H

// The factory of the server-role command family (prefix 4): turns a received
// command of the family into an object of its class, with its header and
// parameter table decoded.
//
// Ownership: once registerToFactory has entered it, the command layer's
// registry owns the factory (CommandFactory::destroyFactory deletes it).
//
// Threads: decoded keeps no state and runs on whatever thread delivers the
// command; registerToFactory runs at the role controller's start, before
// commands of the family flow.

#include <cstdint>
#include <vector>

#include "Private_Network/Cmd/CommandFactory.h"

namespace P2P {
namespace NetServer {

class CommandServerFactory : public P2P::Network::CommandFactory {
 public:
  CommandServerFactory() {}
  ~CommandServerFactory() override {}

  // A new command of the class of id (one reference, the caller's) that has
  // read nodes, or null: for a prefix other than 4 (nothing logged), for an id
  // without a class ("Don't support this command pre %d id %d", last error
  // {20, 35}), or when the read fails (the object destroyed, the codec logs why).
  P2P::Network::Command* decoded(std::vector<P2P::Network::XMLNode*>& nodes, P2P::Network::CmdID_Prefix prefix,
                                 uint16_t id) override;

  // Files the family's field types and parameter rows with the schema
  // registry (once per process), then enters this factory for ids 223 and
  // 228, which have no rows, and for the id of every row. 1. The caller
  // checks registered() first: a key already held keeps its factory.
  int registerToFactory();

  // Whether a family-4 factory is in the registry.
  static bool registered();

  // A new, empty command of the class of id (one reference, the caller's),
  // or null for an id without a class: for a sender that picks the class by id.
  static P2P::Network::Command* newCommand(uint16_t id);
};

}  // namespace NetServer
}  // namespace P2P

#endif
