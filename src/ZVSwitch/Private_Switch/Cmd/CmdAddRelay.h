#ifndef ZV_SWITCH_CMDADDRELAY_H
#define ZV_SWITCH_CMDADDRELAY_H

// Registers a relay with the DC of a source (id 127). The request carries the
// requester's node, link information, known addresses and token; the answer a
// node list with one byte per node.
//
// Threads and references as for every command: built and filled by one
// thread, then owned by the command manager until its answer or time-out.

#include <cstdint>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdCodedBase.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

class ACE_Message_Block;

namespace P2P {
namespace Switch {

class CmdAddRelay : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 127, a request, the version of its rows.
  CmdAddRelay();
  ~CmdAddRelay() override;

  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setLinkInfo(ACE_Message_Block* block);
  int getLinkInfo(ACE_Message_Block& out);
  void setNode(const RSVec& rs, P2P::Network::NodeInformation* node);
  int getNode(const RSVec& rs, P2P::Network::NodeSmartPt& out);
  void setHasToken(uint8_t v);
  uint8_t getHasToken();
  void setToken(ACE_Message_Block* block);
  int getToken(ACE_Message_Block& out);
  void setNodeList(const RSVec& rs, const std::vector<P2P::Network::NodeSmartPt>& nodes);
  int getNodeList(const RSVec& rs, std::vector<P2P::Network::NodeSmartPt>& out);
  void setByteList(const std::vector<uint8_t>& v);
  int getByteList(std::vector<uint8_t>& out);
  void setU32List(const std::vector<uint32_t>& v);
  int getU32List(std::vector<uint32_t>& out);
  // The copy the setter kept.
  std::string keptSourceUUID() const { return m_sourceUUID; }
  void setDCAddr(const P2P::Network::Proto_Addr& v);
  P2P::Network::Proto_Addr getDCAddr() const { return m_dcAddr; }

  // At the DC: checks roles, root servers, node, token and link
  // information, registers the relay and files its other-clients request
  // (answered later by the pending list), or for known addresses [0]
  // answers at once with empty lists. Errors of type 20 and 90/4001; no
  // answer when this node has just stopped being the active DC. A command
  // thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
  // At the requester: the DC is adopted (or, answered 20/3005, removed) and
  // the answered nodes stored with their bytes; state 2 or 3, 0.
  int do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* addr) override;
  // No answer: the DC leaves the other-DC list; state 3, 0.
  int do_error(unsigned int error, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;

 private:
  // Kept for the answer: the source and the DC the request went to.
  std::string m_sourceUUID;
  P2P::Network::Proto_Addr m_dcAddr;
};

}  // namespace Switch
}  // namespace P2P

#endif
