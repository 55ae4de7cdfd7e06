#ifndef ZV_SWITCH_CMDEXCHANGENODEINFO_H
#define ZV_SWITCH_CMDEXCHANGENODEINFO_H

// Exchanges nodes with a CDS for a source (id 154): the request carries the
// source and the sender's node, the answer the answering node.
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

class CmdExchangeNodeInfo : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 154, a request, the version of its rows.
  CmdExchangeNodeInfo();
  ~CmdExchangeNodeInfo() override;

  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setNode(const RSVec& rs, P2P::Network::NodeInformation* node);
  int getNode(const RSVec& rs, P2P::Network::NodeSmartPt& out);
  // Adds the sender as a node of the source (role 0) and answers this node
  // seen through the source's root servers: (20, 3290) for an empty source,
  // (20, 3289) for a node that does not decode. 1, -1 when not sent.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
  // Adds the answering node to the kept source (role 0): state 2, 0.
  // Another answer or a node that does not decode: logged, state 3, -1.
  int do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* addr) override;

  // The copy the setter kept.
  std::string keptSourceUUID() const { return m_sourceUUID; }

 private:
  // The copy setSourceUUID keeps.
  std::string m_sourceUUID;
};

}  // namespace Switch
}  // namespace P2P

#endif
