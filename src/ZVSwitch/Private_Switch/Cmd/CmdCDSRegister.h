#ifndef ZV_SWITCH_CMDCDSREGISTER_H
#define ZV_SWITCH_CMDCDSREGISTER_H

// Registers a relay with a CDS it synchronises with (id 134). The request
// carries the sender's node, source uuids and synchronisation tag; the answer
// the uuids the CDS lacks, the sender's socket address as seen and the CDS's
// node.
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

class CmdCDSRegister : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 134, a request, the version of its rows.
  CmdCDSRegister();
  ~CmdCDSRegister() override;
  // The field setter below hides the send's peer-address setter; senders reach
  // that one through P2P::Network::Command.
  using P2P::Network::Command::getInetAddr;

  void setNode(const RSVec& rs, P2P::Network::NodeInformation* node);
  int getNode(const RSVec& rs, P2P::Network::NodeSmartPt& out);
  void setUUIDList(const std::vector<std::string>& v);
  int getUUIDList(std::vector<std::string>& out);
  void setInetAddr(const ACE_INET_Addr& v);
  bool getInetAddr(ACE_INET_Addr& out);
  void setName(const char* v);
  std::string getName();
  void setCDSAddr(const P2P::Network::Proto_Addr& v);
  P2P::Network::Proto_Addr getCDSAddr() const { return m_cdsAddr; }

 private:
  // The CDS the request went to.
  P2P::Network::Proto_Addr m_cdsAddr;
};

}  // namespace Switch
}  // namespace P2P

#endif
