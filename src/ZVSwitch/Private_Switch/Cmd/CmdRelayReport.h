#ifndef ZV_SWITCH_CMDRELAYREPORT_H
#define ZV_SWITCH_CMDRELAYREPORT_H

// A relay's periodic report to the DC of a source (id 129). The request
// carries the relay's node uuid, its link-information block and the source;
// the answer the DC's steering block (same field 60087), the NAT
// pass-through node uuids, the peers to connect to and the relay's socket
// address as the DC sees it.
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

class CmdRelayReport : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 129, a request, the version of its rows.
  CmdRelayReport();
  ~CmdRelayReport() override;
  // The field setter below hides the send's peer-address setter; senders reach
  // that one through P2P::Network::Command.
  using P2P::Network::Command::getInetAddr;

  void setNodeUUID(const char* v);
  std::string getNodeUUID();
  // Field 60087: the link-information block, or the answer block.
  void setPISet(ACE_Message_Block* block);
  int getPISet(ACE_Message_Block& out);
  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setUUIDList(const std::vector<std::string>& v);
  int getUUIDList(std::vector<std::string>& out);
  void setNodeList(const RSVec& rs, const std::vector<P2P::Network::NodeSmartPt>& nodes);
  int getNodeList(const RSVec& rs, std::vector<P2P::Network::NodeSmartPt>& out);
  void setInetAddr(const ACE_INET_Addr& v);
  bool getInetAddr(ACE_INET_Addr& out);
  // The copy the setter kept.
  std::string keptSourceUUID() const { return m_sourceUUID; }

  // At the DC: hands the report to the DC role and answers its steering
  // block, the NAT pass-through uuids, the peers (seen through the source's
  // root-server list) and the relay's address as seen. Errors 20/3296 (no
  // server roles), 20/3289 (no link information), 20/3221 (it does not
  // parse), 20/-result (the DC role refused), 90/3289 (its lists disagree).
  // Reactor thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
  // At the relay: 20/3008 registers with that DC again, 20/3005 drops it
  // (state 2, 0); any other answer not of this class: state 3, 1. An answer
  // steers the source point (designated flag, DC change, other DCs, DCs to
  // drop, peers to try, at most those the block has entries for) and starts
  // NAT pass-through toward its peers, also without a source point; state
  // 2, 0. A block that does not decode: logged, state 3, -1. Reactor thread.
  int do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* addr) override;
  // The DC did not answer: the designated relay of that DC also removes it
  // at the RDCs; every relay drops it. Logged; state 3, 0.
  int do_error(unsigned int error, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;

  // The DC's steering block of the answer (field 60087), big-endian.
  struct AnswerBlock {
    bool hasDC = false;
    P2P::Network::Proto_Addr dcAddr;
    std::vector<P2P::Network::Proto_Addr> otherDCs;
    std::vector<P2P::Network::Proto_Addr> dropDCs;
    std::vector<uint8_t> roles;
    std::vector<uint64_t> positions;
    std::vector<ACE_INET_Addr> natAddrs;
    uint8_t designated = 0;
  };
  // The answer block for root-server list rs: the DC address goes in only
  // when it has an IPv4 address and is not this node's own outside address
  // for rs; lists beyond 7, 15, 7 and 31 entries are cut. -1 and out empty
  // when roles and positions differ in length, else 0.
  static int encodeAnswerBlock(const RSVec& rs, const P2P::Network::Proto_Addr& dc,
                               const std::vector<P2P::Network::Proto_Addr>& otherDCs,
                               const std::vector<P2P::Network::Proto_Addr>& dropDCs, const std::vector<uint8_t>& roles,
                               const std::vector<uint64_t>& positions, const std::vector<ACE_INET_Addr>& natAddrs,
                               bool designated, std::string& out);
  // The same with this node's outside address given.
  static int encodeAnswerBlock(const P2P::Network::Proto_Addr& ownAddr, const P2P::Network::Proto_Addr& dc,
                               const std::vector<P2P::Network::Proto_Addr>& otherDCs,
                               const std::vector<P2P::Network::Proto_Addr>& dropDCs, const std::vector<uint8_t>& roles,
                               const std::vector<uint64_t>& positions, const std::vector<ACE_INET_Addr>& natAddrs,
                               bool designated, std::string& out);
  // Reads only data[0..size-1]. A block that ends before the designated byte
  // reads designated 0; one that ends inside an entry is refused (-1, out
  // cleared). 0 on success; bytes after the designated byte are ignored.
  static int decodeAnswerBlock(const uint8_t* data, size_t size, AnswerBlock& out);
  // The DC reported to (kept, not sent).
  void setDCAddr(const P2P::Network::Proto_Addr& v) { m_dcAddr = v; }
  P2P::Network::Proto_Addr getDCAddr() const { return m_dcAddr; }

 private:
  // Kept for the answer and the time-out: the source and the DC.
  std::string m_sourceUUID;
  P2P::Network::Proto_Addr m_dcAddr;
};

}  // namespace Switch
}  // namespace P2P

#endif
