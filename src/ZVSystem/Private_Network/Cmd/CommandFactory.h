#ifndef ZV_NETWORK_COMMANDFACTORY_H
#define ZV_NETWORK_COMMANDFACTORY_H

// Turns received command blocks into commands. Each family has one factory
// that knows its classes; the process-wide registry maps (family prefix,
// command id) to that factory, and the static decoded(block) finds the
// factory from the block's first node.
//
// Ownership: a factory entered under at least one key belongs to the
// registry, which deletes it (once, however many keys share it) in
// destroyFactory. A factory entered under no key stays the caller's.
//
// Threads: every static member may be called from any thread. Registration
// ends at start-up before commands flow; destroyFactory runs at stop, after
// the transports have stopped delivering, since a factory found by a decode
// still running would be deleted under it.

#include <ace/Thread_Mutex.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Private_Network/Cmd/Command.h"

class ACE_Message_Block;

namespace P2P {
namespace Network {

class XMLNode;
struct ProtoField;
struct ProtoPara;

class CommandFactory {
 public:
  CommandFactory() {}
  virtual ~CommandFactory() {}

  // A family's decoder, called with the prefix it was registered for: a new
  // command of the class for id (one reference, the caller's) that has read
  // the whole node list with Command::decoded; null when that read fails (the
  // new command deleted), and null with the last error {20, 35} for an id the
  // family does not know. Never reads past the list.
  virtual Command* decoded(std::vector<XMLNode*>& nodes, CmdID_Prefix prefix, uint16_t id) = 0;

  // Enters factory under prefix x 1024 + id (16 bits). 0 when entered; 1 when
  // the key holds a factory already (the first one stays); -1 for null.
  static int registerFactory(CmdID_Prefix prefix, uint16_t id, CommandFactory* factory);
  // Registers the family's field types and parameter groups with the schema
  // registry, then enters factory for the command id of every group, in table
  // order. 0, or -1 for null factory or tables (nothing registered then).
  static int registerFactory(CmdID_Prefix prefix, const ProtoField* fields, unsigned int fieldCount,
                             const ProtoPara* groups, unsigned int groupCount, CommandFactory* factory);
  // The factory of (prefix, id), or null (logged).
  static CommandFactory* find(CmdID_Prefix prefix, uint16_t id);
  // Decodes one received command block (its whole chain, from the read
  // position; the block stays the caller's and is consumed). The command with
  // one reference for the caller, or null: a malformed package (logged), no
  // node {20, 10}, no factory for the first node's prefix and id {20, 35}, or
  // whatever the family's decoder refused.
  static Command* decoded(ACE_Message_Block* block);
  // Deletes every registered factory once and empties the registry.
  static void destroyFactory();

 private:
  static uint16_t key(CmdID_Prefix prefix, uint16_t id) { return static_cast<uint16_t>(prefix * 1024u + id); }

  static std::unordered_map<uint16_t, CommandFactory*> m_hashCmdFactory;
  // Guards the registry: registration, lookups and destruction.
  static ACE_Thread_Mutex _lock_hash;
};

}  // namespace Network
}  // namespace P2P

#endif
