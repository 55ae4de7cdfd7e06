#ifndef ZV_SWITCH_CMDCREATEAC_H
#define ZV_SWITCH_CMDCREATEAC_H

// Binds the data links of a new command link to it at the peer (id 113). The
// request carries the source, the requester's uuid and role, the data-link ids
// and its link information; the answer the receiver's role and link
// information.
//
// Threads and references as for every command: built and filled by one
// thread, then owned by the command manager until its answer or time-out.

#include <ace/INET_Addr.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdCodedBase.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

class ACE_Message_Block;

namespace P2P {
namespace Network {
class P2PLink;
}  // namespace Network
}  // namespace P2P

namespace P2P {
namespace Switch {

class CmdCreateAC : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 113, a request, the version of its rows.
  CmdCreateAC();
  ~CmdCreateAC() override;

  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setNodeUUID(const char* v);
  std::string getNodeUUID();
  void setU32List(const std::vector<uint32_t>& v);
  int getU32List(std::vector<uint32_t>& out);
  void setRS(uint8_t v);
  uint8_t getRS();
  void setLinkInfo(ACE_Message_Block* block);
  int getLinkInfo(ACE_Message_Block& out);
  // The copy the setter kept.
  std::string keptSourceUUID() const { return m_sourceUUID; }
  void setCmdLinkID(uint32_t v);
  uint32_t getCmdLinkID() const { return m_cmdLinkID; }
  void setDataLinkIDs(const std::vector<uint32_t>& v);
  std::vector<uint32_t> getDataLinkIDs() const { return m_dataLinkIDs; }
  void setPeerNode(const P2P::Network::NodeSmartPt& v);
  P2P::Network::NodeSmartPt getPeerNode() const { return m_peerNode; }

  // At the peer that accepted the command link (the transport must be that
  // peer link): binds the listed data links under it for the source and
  // attaches the requester to the connection part, then answers with the
  // local role code (100 on a CDS node not in role 6) and link information.
  // Refusals answer errors: (20, 3204) not a peer link, 3207 no data links,
  // 3200 no source point, 3290 two CDS seeding roles or two fixed portals,
  // 3216 another command link to the node, 3205 binding failed, minus the
  // connection part's result. From version 2012 the requester's link
  // information is stored. A command thread (reactor or message loop).
  // When the registry holds another command link of the node that is still
  // open, the request is held (this thread does not wait) while an echo goes
  // over the old link: an answer there gives 3216; silence or a failure of the
  // old link drops it, and the request goes on over the new one, on the
  // thread that ends the echo. A request whose
  // node the registry does not know must then come from the old link's host.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
  // At the requester: works out the number of data links wanted from both
  // role codes, binds and attaches the kept data links and asks the
  // connection part for the missing ones. State 2 and 0, or state 3 and -1
  // (refused, a duplicate command link this side must not replace, enough
  // data links bound, or binding or attaching failed). A command thread.
  int do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* addr) override;
  // An answer that failed: state 3, 0. A request: the peer leaves the
  // source's node table, state 3, then the base handling.
  int do_error(unsigned int error, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;

  // Why two nodes must not link (wantedDataLinks).
  static const int REFUSED_FIXED_PORTALS = -1;
  static const int REFUSED_SEEDS = -2;
  static const int REFUSED_CDS = -3;
  // Data links wanted between a node of role code local and a peer
  // answering role code peer (both as on the wire), or a refusal above.
  // localCds: this node is a CDS node; mediaPlay: the source is for media play.
  static int wantedDataLinks(int peer, int local, bool localCds, bool mediaPlay);

  // How the check of the node's old command link ended (OldCmdLinkProbe).
  static const int OLD_LINK_ANSWERS = 1;
  static const int OLD_LINK_SILENT = 2;   // silent, closed or not writable
  static const int OLD_LINK_STOPPING = 3; // the node stops: nothing answered
  // Ends the hold of a request: answers 3216, or drops the old link and
  // carries on, or only lets go. The probe's thread; once per hold.
  void oldLinkChecked(int outcome);

 private:
  // The request's handling; mayCheckOldLink false once the old link was
  // checked (another command link of the node then gives 3216 at once).
  int handleRequest(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr, bool mayCheckOldLink);
  // Holds the request and probes oldLink, or drops it at once when it is down. 1.
  int checkOldLink(P2P::Network::P2PLink* link, ACE_INET_Addr* addr, const std::string& uuid, uint32_t oldLink);

  // Kept for the answer: the source, the command link, the local ids of its data
  // links and the peer's node.
  std::string m_sourceUUID;
  uint32_t m_cmdLinkID;
  std::vector<uint32_t> m_dataLinkIDs;
  P2P::Network::NodeSmartPt m_peerNode;
  // A held request at the acceptor: its new command link (one reference),
  // the sender's address and the old command link being checked.
  P2P::Network::P2PLink* m_heldLink;
  ACE_INET_Addr m_heldAddr;
  bool m_heldHasAddr;
  uint32_t m_oldCmdLink;
};

}  // namespace Switch
}  // namespace P2P

#endif
