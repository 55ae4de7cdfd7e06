#ifndef ZV_NETWORK_LINKMANAGER_H
#define ZV_NETWORK_LINKMANAGER_H

// The registry of every peer link of the node. It makes links of the three
// kinds, keeps them in a table by link id with one reference each, hands them
// out with a reference for the caller, closes them on request, runs every
// link's svc about once a second, and drops a link from the table when the
// link reports that it closed (2001).
//
// The clock (2002) runs at most 30 links inline and spreads a bigger table
// over up to 9 batch messages (2003) of 30 each, on several message-loop
// threads; it keeps a cycle going in 333 ms steps while a remainder is left.
//
// References: every link handed out carries one reference for the caller, who
// drops it with release_ref; the maps of getSomeLink and getLinkByID hold one
// per entry.
//
// Threads: one re-entrant lock guards the table, the work list and the
// counts; it is never held while a link's svc, close_tl or createLink runs,
// so links may call back into the manager. Create operations run on the
// caller's thread; clock, batch, close and closed messages on message-loop
// threads. The first instance() call must not race (start-up makes it).

#include <ace/Hash_Map_Manager_T.h>
#include <ace/INET_Addr.h>
#include <ace/Null_Mutex.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Time_Value.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "Private_Network/P2PLink.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_System/MessageHandler.h"
#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace Network {

class NodeInformation;
class TransportLayer;
class TransportLayerCallBack;

typedef ACE_Hash_Map_Manager_Ex<unsigned int, P2PLink*, ACE_Hash<unsigned int>, ACE_Equal_To<unsigned int>,
                                ACE_Null_Mutex>
    LinkMap;

class LinkManager : public P2P::System::MessageHandler {
 public:
  // Messages of this handler; the parameter of 2001 and 2004 is a link id.
  static constexpr unsigned int MSG_LINK_CLOSED = 2001;
  static constexpr unsigned int MSG_CLOCK = 2002;
  static constexpr unsigned int MSG_BATCH = 2003;
  static constexpr unsigned int MSG_CLOSE_LINK = 2004;

  static constexpr unsigned int BATCH_LINKS = 30;
  static constexpr unsigned int MAX_BATCH_POSTS = 9;
  static constexpr unsigned int CLOCK_MS = 1000;
  static constexpr unsigned int CLOCK_SHORT_MS = 333;
  static constexpr unsigned int STATISTICS_MS = 10000;
  static constexpr unsigned int MAX_TCP_LINKS = 255;

  // Makes a link of one kind; the kinds' modules plug theirs in.
  typedef P2PLink* (*LinkMaker)(std::vector<Proto_Addr>& rs, P2PLink::CREATEMODEL model, LinkManager* manager,
                                TransportLayerCallBack* callBack);

  // Empty table (1024 buckets), health flag on, no TCP link limit.
  LinkManager();
  ~LinkManager();
  LinkManager(const LinkManager&) = delete;
  LinkManager& operator=(const LinkManager&) = delete;

  static LinkManager* instance();

  // Registers with the message manager and posts the first clock (1000 ms). 1.
  int ini();
  // Refuses every create from now on, leaves the message manager, then closes
  // and releases every link of the table. 1. Never from a message-loop thread.
  int fini();

  // An active link of type to peer, started with its createLink. The link
  // with the creator's reference for the caller, or null (nothing left
  // registered) when stopping, for a type without a maker, or when the start fails.
  P2PLink* createLink(std::vector<Proto_Addr>& rs, NodeInformation& peer, P2PLink::LINKTYPE type,
                      TransportLayerCallBack* callBack);
  // The same with the kind chosen from the firewall and NAT facts (chooseLinkType).
  P2PLink* createLink(std::vector<Proto_Addr>& rs, NodeInformation& peer, TransportLayerCallBack* callBack,
                      bool unused);
  // To an address: the peer is described by its ip, the port (TCP port for
  // type 1, else UDP port), firewall and NAT type.
  P2PLink* createLink(std::vector<Proto_Addr>& rs, const ACE_INET_Addr& address, P2PLink::LINKTYPE type,
                      unsigned char firewall, unsigned char natType, TransportLayerCallBack* callBack);
  // A TCP link over an existing TCP connection (P2PTCPLink::setTCPHandler),
  // registered; answered even when attaching fails (it then stays in
  // STATE_INIT). Null when stopping or without a TCP link maker.
  P2PLink* createLink(std::vector<Proto_Addr>& rs, TransportLayer* transport, TransportLayerCallBack* callBack);

  // With byPeer false the link of that link id; with byPeer true the first
  // link whose peer link id is id and whose peer address equals address. One
  // reference for the caller, or null.
  P2PLink* findLink(unsigned int id, bool byPeer, ACE_INET_Addr* address);
  // Posts 2004: the link closes on a message-loop thread. Unknown ids do nothing.
  void closeLink(unsigned int id);
  // Adds links (table order, one reference each) until out holds at least max
  // entries, so at least one when the table is not empty.
  void getSomeLink(unsigned char max, LinkMap& out);
  // Adds, with a reference, every link of ids that is in the table.
  void getLinkByID(const std::vector<unsigned int>& ids, LinkMap& out);
  // Appends link ids until ids holds at least max.
  void getSomeLinkID(unsigned char max, std::vector<unsigned int>& ids);
  // Prints the table to the console.
  void linkInfo();
  // -1 without a limit (before setPT), 0 at the limit, else the room left.
  int getAvailableTCPLink();
  bool isUDPFirst() const { return m_udpFirst; }
  // For links made from now on.
  void setHealthCheck(bool on) { m_healthCheck = on; }
  bool getHealthCheck() const { return m_healthCheck; }
  // The TCP link limit becomes 255; PT 2 prefers UDP links.
  void setPT(unsigned int pt);

  void onMessage(P2P::System::Message* msg) override;

  // What peers' requests may make: a request costs its sender one datagram
  // and us a link with a slot, so one address (ports are free to choose) and
  // all of them together get a budget of passive links.
  static constexpr int PASSIVE_LINKS_PER_ADDRESS = 32;
  static constexpr int PASSIVE_LINKS_MAX = 1024;
  // Passive links in the table now.
  int getPassiveLinkCount();

  // The kind createLink without a type picks: UDP (2) when neither side has a
  // UDP nibble set; else UDP only from a local UDP firewall of 1 behind NAT
  // type 6 to a peer without UDP firewall behind NAT 0 or 2; else TCP (1).
  static P2PLink::LINKTYPE chooseLinkType(unsigned char localFirewall, unsigned char localNat,
                                          unsigned char peerFirewall, unsigned char peerNat);

  // Plugs in (or with null removes) the maker of a link kind; a type without
  // one makes no link. Type 1 starts with P2PTCPLink's. Before links flow.
  static void setLinkMaker(P2PLink::LINKTYPE type, LinkMaker maker);
  // Test seam: the next bind into a manager's table fails, as one out of memory does.
  static void failNextTableBind();

 protected:
  // The link for a peer's CmdCreateP2PLink request: passive, no callback,
  // registered, then completed by its kind's createPassiveLink, so that it is
  // in the table when it reports NORMAL. The peer's address, and its slot when
  // peerSlot >= 0 (UDP and pseudo-TCP kinds), are set before that. One
  // reference for the caller, or null (the thread's last error as the kind left it).
  // Refused with {20, 168} while the request's ip address already holds
  // PASSIVE_LINKS_PER_ADDRESS passive links, or the node PASSIVE_LINKS_MAX.
  P2PLink* createPassiveLink(std::vector<Proto_Addr>& rs, unsigned int peerLinkID, TransportLayer* transport,
                             ACE_INET_Addr* address, P2PLink::LINKTYPE type, unsigned char firewall,
                             unsigned char natType, int peerSlot = -1);

  friend class CmdCreateP2PLink;

 private:
  P2PLink* factory(std::vector<Proto_Addr>& rs, P2PLink::LINKTYPE type, P2PLink::CREATEMODEL model,
                   TransportLayerCallBack* callBack);
  P2PLink* startActive(P2PLink* link, NodeInformation& peer);
  void addLink(P2PLink* link);
  void removeLink(P2PLink* link);
  void onClock();
  void onLinkSvc();
  void onLinkClose(unsigned int id);
  void onCloseRequest(unsigned int id);
  // REQUIRES: m_lock held. Moves up to 30 links of the work list into batch.
  void takeBatch(std::list<P2PLink*>& batch, bool fromClock);
  // Runs svc on each link, closes those whose connection state is 2, and
  // drops the work list's references.
  void runBatch(std::list<P2PLink*>& batch);
  void statistics();
  void post(unsigned int delay, unsigned int type, unsigned int parameter);
  // REQUIRES: m_lock held. Gives back a passive link's place in the budgets.
  void releasePassive(uint32_t ip);

  bool m_udpFirst;
  int m_maxTCPLinks;
  int m_tcpLinks;
  int m_otherLinks;
  bool m_healthCheck;
  LinkMap m_table;
  std::list<P2PLink*> m_workList;
  int m_uncovered;
  int m_remaining;
  ACE_Recursive_Thread_Mutex m_lock;
  ACE_Time_Value m_statTime;
  std::atomic<bool> m_shuttingDown;
  bool m_registered;
  // Guarded by m_lock: passive links by the ip address that asked for them,
  // the address each registered one counts against, and their number.
  std::map<uint32_t, int> m_passivePerAddress;
  std::map<unsigned int, uint32_t> m_passiveAddressOf;
  int m_passiveLinks;
};

typedef P2P::System::P2P_Singleton<LinkManager, ACE_Null_Mutex> LinkManagerSingleton;

}  // namespace Network
}  // namespace P2P

#endif
