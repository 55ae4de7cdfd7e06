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


  // At a CDS: records the registration with the seeding side and answers
  // the listed uuids it lacks, the sender's socket address and this node.
  // 20/3258 without a ready seeding side, 20/3309 on a node without the CDS
  // bit, 20/3289 for a sender's node that does not decode. Reactor thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
  // At the relay of a CDS node: the CDS counts as registered and as a node
  // of the downloading sources it does not lack; the lacking ones are
  // reported to the relay.
  int do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* addr) override;
  // The relay forgets the CDS, so that it registers again.
  int do_error(unsigned int error, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
 private:
  // The CDS the request went to.
  P2P::Network::Proto_Addr m_cdsAddr;
};

}  // namespace Switch
}  // namespace P2P

#endif
