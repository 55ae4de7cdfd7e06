#ifndef ZV_NETWORK_CMDCODEDBASE_H
#define ZV_NETWORK_CMDCODEDBASE_H

// Table-driven base of every command whose body is a parameter table: the
// groups written and read are those the schema registry holds for the
// command's prefix, id and direction (response groups for types 2 and 3,
// request groups otherwise). Threads and references as for Command.

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "Private_Network/Cmd/Command.h"
#include "Private_Network/ProtoTable.h"
#include "Private_Network/ProtoUtil.h"
#include "Private_Network/Proto_Addr.h"

namespace P2P {
namespace Network {

// Which table of a command is meant; a coded command has one for all.
enum PROTO_PARA_POS { PROTO_PARA_REQUEST = 0, PROTO_PARA_RESPONSE = 1 };

class CmdCodedBase : public Command {
 public:
  // Fills out with the node's latest RS list (the network controller's
  // getLatestRS); the controller installs it. 0, or -1 without a list.
  typedef int (*LatestRSProvider)(std::vector<Proto_Addr>& out);

  CmdCodedBase();
  // Also copies the table (values shared by data block, not by object).
  CmdCodedBase(const CmdCodedBase& other);
  ~CmdCodedBase() override;

  // "IDPre:%u ID:%u Type:%u".
  std::string comments() override;
  // Keeps answer (adding a reference) and sets the response state to its type. 1.
  int do_response(Command* answer, TransportLayer* transport, ACE_INET_Addr* addr) override;
  // Logs the failure and sets the response state to error. 1.
  int do_error(unsigned int error, TransportLayer* transport, ACE_INET_Addr* addr) override;
  // Number of groups of the command's direction plus 1; 0 without groups.
  uint16_t getChild() override;
  // Reads a list of RS addresses from the text field fieldId ("ip:tcp:udp"
  // separated by ';' or ' ', numbers only; tokens that do not parse or give
  // ip 0 are skipped) and appends them to out. A command older than minVer,
  // an absent field or one that yields no address fill out with the latest
  // RS list instead (out is left alone while no provider is installed).
  virtual void getRSVec(uint16_t fieldId, uint16_t minVer, std::vector<Proto_Addr>& out);
  // Stores the addresses "ip:tcp:udp" joined by ';' as a text field.
  virtual void setRSVec(uint16_t fieldId, std::vector<Proto_Addr>& rs);
  void encoded_subclass(XMLProtocolOutput& out) override;
  bool decoded_subclass(NodeIterator& first, NodeIterator& last) override;

  // Installs the latest-RS provider (null removes it). Any thread.
  static void setLatestRSProvider(LatestRSProvider provider);

 protected:
  // As Command's, then the table takes version, prefix and id.
  void setCommandID(CmdID_Prefix prefix, uint16_t id);
  // The command's one table, whatever position is asked.
  ProtoTable& getProtoTable(PROTO_PARA_POS pos = PROTO_PARA_REQUEST);

 private:
  bool decodedData(const ProtoParaList& groups, NodeIterator& first, NodeIterator& last);
  const ProtoParaList* groups();
  void fillLatestRS(std::vector<Proto_Addr>& out);

  ProtoTable m_table;
};

}  // namespace Network
}  // namespace P2P

#endif
