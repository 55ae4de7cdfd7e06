#ifndef ZV_SWITCH_CMDGETOC_H
#define ZV_SWITCH_CMDGETOC_H

// Asks a DC (operation 1) or a peer (operation 0) for other clients of a
// source (id 103). The request carries the requester's node, buffer index,
// role, free capability, known addresses and token; the answer a node list,
// one byte per node and the requester's socket address as seen.
//
// Threads and references as for every command: built and filled by one
// thread, then owned by the command manager until its answer or time-out.

#include <ace/INET_Addr.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdCodedBase.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

class ACE_Message_Block;

namespace P2P {
namespace Switch {

class CmdGetOC : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 103, a request, the version of its rows.
  CmdGetOC();
  ~CmdGetOC() override;
  // The field setter below hides the send's peer-address setter; senders reach
  // that one through P2P::Network::Command.
  using P2P::Network::Command::getInetAddr;

  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setOP(uint8_t v);
  uint8_t getOP();
  void setNode(const RSVec& rs, P2P::Network::NodeInformation* node);
  int getNode(const RSVec& rs, P2P::Network::NodeSmartPt& out);
  void setFreeCapability(uint8_t v);
  uint8_t getFreeCapability();
  void setBufIndex(uint64_t v);
  uint64_t getBufIndex();
  void setU32List(const std::vector<uint32_t>& v);
  int getU32List(std::vector<uint32_t>& out);
  void setHasToken(uint8_t v);
  uint8_t getHasToken();
  void setToken(ACE_Message_Block* block);
  int getToken(ACE_Message_Block& out);
  void setRS(uint8_t v);
  uint8_t getRS();
  void setNodeList(const RSVec& rs, const std::vector<P2P::Network::NodeSmartPt>& nodes);
  int getNodeList(const RSVec& rs, std::vector<P2P::Network::NodeSmartPt>& out);
  void setByteList(const std::vector<uint8_t>& v);
  int getByteList(std::vector<uint8_t>& out);
  void setInetAddr(const ACE_INET_Addr& v);
  bool getInetAddr(ACE_INET_Addr& out);
  // The copy the setter kept.
  std::string keptSourceUUID() const { return m_sourceUUID; }
  void setDestAddr(const P2P::Network::Proto_Addr& v);
  P2P::Network::Proto_Addr getDestAddr() const { return m_destAddr; }
  void setCandidateAddr(const ACE_INET_Addr& udp, const ACE_INET_Addr& tcp);
  const ACE_INET_Addr& getCandidateUDPAddr() const { return m_candidateUDP; }
  const ACE_INET_Addr& getCandidateTCPAddr() const { return m_candidateTCP; }

  // Operation 1 at a DC: files the request with the DC (answered later by
  // its pending list). Any other at a peer: hands it to the source point's
  // connection part, or, for a source held whole on disk and a requester in
  // role 4, starts serving it and answers 90/4004. Errors of type 20, 90/4001
  // and the start's own. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
  // The answered nodes are stored with their bytes (state 2, 0); an answer
  // 4004 gives the relay candidate asked back to the source point; else
  // state 3, -1. No do_error of its own.
  int do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* addr) override;

 private:
  // Kept for the answer: the source, the destination and, when a relay candidate
  // is asked, its UDP and TCP socket addresses.
  std::string m_sourceUUID;
  P2P::Network::Proto_Addr m_destAddr;
  ACE_INET_Addr m_candidateUDP;
  ACE_INET_Addr m_candidateTCP;
};

}  // namespace Switch
}  // namespace P2P

#endif
