#ifndef ZV_STANDINS_NETSERVERINTERFACEDOUBLE_H
#define ZV_STANDINS_NETSERVERINTERFACEDOUBLE_H

#include <ace/Thread_Manager.h>

#include <memory>
#include <string>
#include <vector>

#include "Private_NetServer/NetServerInterface.h"

namespace P2P {
namespace NetServer {

// The server roles before they exist: every operation answers as a node
// that plays no role would, except that isRS and isRDC (for any source)
// follow the node-type bits, reloadConfig answers 0, and the web fetch and
// the address lookup answer from tables a test fills (testing::setWebSource and
// setIPInfo; empty tables answer -1). On a node with the RS bit, getRDC,
// isDomainAllowed and getIPInfo answer as the root server does (RDC list and
// domain-limit list set by the test); on one with the RDC bit removeDC drops
// a DC from the test's per-source DC table. Any thread; the tables lock
// themselves.
//
// A node with the RDC bit is also the least RDC and DC of every source it is
// asked about: allocateDC names the node itself as the source's DC and
// records the requester; relays register (addRelay), report (relayReport)
// and leave (relayExit); their other-clients requests queue in one pending
// list per source that the stand-in's own thread answers at most once a
// second with the source's registered relays. The thread starts with the
// first source and stops at the destruction, which rejects what is still
// pending (20/3217).
class NetServerInterfaceDouble : public NetServerInterface {
 public:
  NetServerInterfaceDouble();
  ~NetServerInterfaceDouble() override;
  NetServerInterfaceDouble(const NetServerInterfaceDouble&) = delete;
  // Ends the answering thread and starts none after: the server roles'
  // stop, before the host waits for its threads. What is pending stays
  // until the destruction rejects it. Idempotent; the host's thread.
  void stopAnswering();
  // The roles' next start: the next source starts the thread again.
  void resumeAnswering();
  NetServerInterfaceDouble& operator=(const NetServerInterfaceDouble&) = delete;

  // RS bit: the test's RDC list, else this node's own address when it has
  // the RDC bit too; -1 otherwise.
  int getRDC(const char* uuid, AddrList& rdc) override;
  // RDC bit: this node's own address as the only DC, role 2 answered 4 and 1
  // answered 3 (others as sent), piece index and index base 0, the requester
  // recorded as a node of the source and up to 15 other recorded nodes as
  // relay candidates (UDP without a UDP firewall, else TCP); 0. Without the
  // bit "not rdc,uuid:%C" and -3006.
  int allocateDC(const char* uuid, const char* nodeUUID, uint8_t dcMode, uint8_t role, const char* tag,
                 const P2P::Network::Proto_Addr& node, const char* mtnBy, uint32_t region, uint8_t firewall,
                 uint8_t natType, uint8_t& answerRole, uint64_t& pieceIndex, uint64_t& indexBase, AddrList& dcs,
                 AddrList& udpRelays, AddrList& tcpRelays, AddrList& otherRDC) override;
  int createDC(const char* uuid, AddrList& rs, AddrList& rdc, const P2P::Network::Proto_Addr& sourceRS,
               uint32_t byteRate) override {
    return -1;
  }
  // RDC bit: forgets failed for uuid and answers up to 2 of the DCs left.
  void removeDC(const char* uuid, const P2P::Network::Proto_Addr& failed, AddrList& dcs) override;
  // A source this node is DC of: registers relay (a reference kept) with its
  // state as its role value; 0 new, 1 known (values renewed). -3005 for any
  // other source, -1 for a null relay.
  int addRelay(const char* uuid, P2P::Network::NodeInformation* relay, uint8_t state, uint8_t dcoPriority,
               uint8_t weight, uint64_t reportValue) override;
  // 0 with nothing to change for a registered relay (its state renewed),
  // -3008 for another, -3005 for a source this node is no DC of.
  int relayReport(const char* uuid, const char* relayUUID, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* from, uint8_t state, uint8_t dcoPriority, uint8_t weight, uint64_t reportValue,
                  P2P::Network::Proto_Addr& newDC, AddrList& addedDCs, AddrList& removedDCs,
                  std::vector<uint8_t>& tcpStates, std::vector<uint64_t>& tcpValues,
                  std::vector<P2P::Network::NodeInformation*>& tcpPeers, std::vector<std::string>& natUUIDs,
                  std::vector<ACE_INET_Addr>& natAddrs, bool& chosen) override;
  // A source this node is DC of: the first root server of its list (on the
  // single stand-in node its own address); -1 otherwise.
  int getSourceRSAddr(const char* uuid, P2P::Network::Proto_Addr& out) override;
  // RDC bit: the node's root-server list for uuid (the network controller's,
  // else this node's own address); nothing otherwise.
  void getRSList(const char* uuid, AddrList& rs) override;
  // The test-information command comes with the role commands.
  P2P::Network::CmdCodedBase* createTestInfoCmd(int kind, const char* text) override { return nullptr; }
  // An empty uuid is answered 20/3289, a source this node is no active DC
  // of 20/3217; else the request is queued in the source's pending list
  // (peerValue as its two 32-bit halves, high first) and a refusal answered
  // 110/minus the result (110/3304 when full). Always answered or queued.
  void addOCRequest(const char* uuid, P2P::Network::NodeInformation* peer, uint8_t peerState, uint8_t second,
                    uint64_t peerValue, std::list<uint32_t>& excluded, bool relayRequest, uint32_t requestID,
                    P2P::Network::TransportLayer* transport, ACE_INET_Addr* from) override;
  // Drops the relay of the source.
  void relayExit(const char* uuid, const char* relayUUID) override;
  bool isRS() override;
  // "CDS" always; any domain without a domain-limit list; else a domain
  // that contains one of the list's patterns (an empty one never does).
  bool isDomainAllowed(const std::wstring& domain) override;
  bool isRDC(const char* uuid) override;
  // RDC bit: true for the sources allocateDC named this node DC of (always
  // active), or for null when there is any.
  bool isDC(const char* uuid, bool activeOnly) override;
  bool isDCO(const char* uuid, bool flag) override { return false; }
  int reloadConfig() override { return 0; }
  // The test's table: 0 and the entry's region and maintainer; else on an
  // RS 0, 2000 and "UNK" (an address outside the range table); else -1.
  int getIPInfo(uint32_t ip, uint32_t& region, std::string& mtnBy) override;
  // No web client yet.
  int setSourceToWeb(const std::wstring& url, P2P::Network::Source& source) override { return -1; }
  // The test's table: 0 and a copy of the entry, else -1; waits first while
  // the test holds fetches.
  int getSourceFromWeb(const char* uuid, const std::wstring& queryBase, const std::wstring& postURL,
                       P2P::Network::Source& source) override;
  // No RDC holds a source here, so nothing is sent.
  int saveSource(P2P::Network::Source& source) override { return 0; }
  void resetReportTimers() override {}
  // The start-seed command comes with the role commands.
  int startSeed(AddrList& rs, const char* uuid, uint8_t startType, const P2P::Network::Proto_Addr& seedNode) override {
    return -1;
  }

  // What the stand-in's DC holds of a source, for tests.
  struct DCRecord {
    // The requesters allocateDC recorded, by node uuid.
    std::vector<std::string> nodes;
    // The registered relays, by node uuid, with their role values.
    std::vector<std::string> relays;
    std::vector<uint8_t> relayRoles;
    // Requests pending, hand-overs of the pending list (the first comes at
    // once) and requests answered so far.
    size_t pending = 0;
    unsigned handOvers = 0;
    unsigned answered = 0;
    unsigned reports = 0;
  };
  // False when this node is no DC of uuid.
  bool getDCRecord(const char* uuid, DCRecord& out);

 private:
  struct DCSide;
  // Answers the pending lists, once a second each, until stopped.
  static ACE_THR_FUNC_RETURN answerTask(void* arg);
  void answerPending();

  std::unique_ptr<DCSide> dc_;
};

namespace testing {
// The web server's descriptor of uuid (a copy is kept); null removes it.
void setWebSource(const char* uuid, const P2P::Network::Source* source);
// While held, getSourceFromWeb waits (at most 30 s of real time) before it answers.
void holdWebFetches(bool hold);
// Fetches waiting while held; fetches asked so far.
int webFetchesWaiting();
int webFetchCalls();
// What getIPInfo answers for ip (host order).
void setIPInfo(uint32_t ip, uint32_t region, const char* mtnBy);
// The root server's RDC list for every source (empty: none set).
void setRDCList(const std::vector<P2P::Network::Proto_Addr>& rdc);
// The root server's domain-limit list; empty: no list.
void setDomainLimits(const std::vector<std::wstring>& patterns);
// The RDC's DCs of uuid.
void setSourceDCs(const char* uuid, const std::vector<P2P::Network::Proto_Addr>& dcs);
std::vector<P2P::Network::Proto_Addr> sourceDCs(const char* uuid);
// Empties the tables (also the role lists above), releases held fetches and
// zeroes the count.
void clearWebTables();
}  // namespace testing

}  // namespace NetServer
}  // namespace P2P

#endif
