#ifndef ZV_NETWORK_PINGBODY_H
#define ZV_NETWORK_PINGBODY_H

// The pieces the three reachability commands (CmdIPPing, CmdPingResult,
// CmdPingForward) share in their bodies and handlers. Stateless; any thread.

#include <ace/INET_Addr.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Private_Network/Cmd/Command.h"
#include "Private_Network/Proto_Addr.h"

namespace P2P {
namespace Network {

class XMLProtocolOutput;

class PingBody {
 public:
  PingBody() = delete;

  static void writeUINT8(XMLProtocolOutput& out, const char* name, uint8_t value);
  static void writeUINT32(XMLProtocolOutput& out, uint32_t value);
  // A wide "a.b.c.d:port" node.
  static void writeAddr(XMLProtocolOutput& out, const char* name, const ACE_INET_Addr& addr);
  // A narrow node of the addresses joined by ';'.
  static void writeRSList(XMLProtocolOutput& out, const std::vector<Proto_Addr>& rs);

  // Each reads the node at first (nameless or named name) and moves past
  // it; false ({20, 10}, logged) when it is missing or named otherwise. An
  // address text that does not parse reads as 0.0.0.0:0.
  static bool readUINT8(const char* name, Command::NodeIterator& first, Command::NodeIterator& last, uint8_t& out);
  static bool readUINT32(Command::NodeIterator& first, Command::NodeIterator& last, uint32_t& out);
  static bool readAddr(const char* name, Command::NodeIterator& first, Command::NodeIterator& last,
                       ACE_INET_Addr& out);
  // The optional last node: read only when one is left. The list that comes
  // out empty is filled with the latest RS list.
  static bool readRSList(Command::NodeIterator& first, Command::NodeIterator& last, std::vector<Proto_Addr>& out);

  // Fills an empty rs with the network controller's latest RS list.
  static void fillEmptyRS(std::vector<Proto_Addr>& rs);
  // The requester of a request: addr, else the transport's remote address.
  // False when neither gives one.
  static bool requester(TransportLayer* transport, ACE_INET_Addr* addr, ACE_INET_Addr& out);
};

}  // namespace Network
}  // namespace P2P

#endif
