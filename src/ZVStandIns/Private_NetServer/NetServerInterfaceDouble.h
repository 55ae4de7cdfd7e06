#ifndef ZV_STANDINS_NETSERVERINTERFACEDOUBLE_H
#define ZV_STANDINS_NETSERVERINTERFACEDOUBLE_H

#include <string>
#include <vector>

#include "Private_NetServer/NetServerInterface.h"

namespace P2P {
namespace NetServer {

// The server roles before they exist: every operation answers as a node
// that plays no role would, except that isRS and isRDC(null) follow the
// node-type bits, reloadConfig answers 0, and the web fetch and the address
// lookup answer from tables a test fills (testing::setWebSource and
// setIPInfo; empty tables answer -1). On a node with the RS bit, getRDC,
// isDomainAllowed and getIPInfo answer as the root server does (RDC list and
// domain-limit list set by the test); on one with the RDC bit removeDC drops
// a DC from the test's per-source DC table. Any thread; the tables lock
// themselves.
class NetServerInterfaceDouble : public NetServerInterface {
 public:
  // RS bit: the test's RDC list, else this node's own address when it has
  // the RDC bit too; -1 otherwise.
  int getRDC(const char* uuid, AddrList& rdc) override;
  int allocateDC(const char* uuid, const char* nodeUUID, uint8_t dcMode, uint8_t role, const char* tag,
                 const P2P::Network::Proto_Addr& node, const char* mtnBy, uint32_t region, uint8_t firewall,
                 uint8_t natType, uint8_t& answerRole, uint32_t& pieceIndex, uint32_t& indexBase, AddrList& dcs,
                 AddrList& udpRelays, AddrList& tcpRelays, AddrList& otherRDC) override;
  int createDC(const char* uuid, AddrList& rs, AddrList& rdc, const P2P::Network::Proto_Addr& sourceRS,
               uint32_t byteRate) override {
    return -1;
  }
  // RDC bit: forgets failed for uuid and answers up to 2 of the DCs left.
  void removeDC(const char* uuid, const P2P::Network::Proto_Addr& failed, AddrList& dcs) override;
  int addRelay(const char* uuid, P2P::Network::NodeInformation* relay, uint8_t state, uint8_t dcoPriority,
               uint8_t weight, uint64_t reportValue) override {
    return -3005;
  }
  int relayReport(const char* uuid, const char* relayUUID, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* from, uint8_t state, uint8_t dcoPriority, uint8_t weight, uint64_t reportValue,
                  P2P::Network::Proto_Addr& newDC, AddrList& addedDCs, AddrList& removedDCs,
                  std::vector<uint8_t>& tcpStates, std::vector<uint64_t>& tcpValues,
                  std::vector<P2P::Network::NodeInformation*>& tcpPeers, std::vector<std::string>& natUUIDs,
                  std::vector<ACE_INET_Addr>& natAddrs, bool& chosen) override {
    return -3005;
  }
  int getSourceRSAddr(const char* uuid, P2P::Network::Proto_Addr& out) override { return -1; }
  void getRSList(const char* uuid, AddrList& rs) override {}
  // The test-information command comes with the role commands.
  P2P::Network::CmdCodedBase* createTestInfoCmd(int kind, const char* text) override { return nullptr; }
  // No DC is ever active here; the DC's answer comes with the DC role.
  void addOCRequest(const char* uuid, P2P::Network::NodeInformation* peer, uint8_t peerState, uint8_t second,
                    uint64_t peerValue, std::list<uint32_t>& excluded, bool relayRequest, uint32_t requestID,
                    P2P::Network::TransportLayer* transport, ACE_INET_Addr* from) override {}
  void relayExit(const char* uuid, const char* relayUUID) override {}
  bool isRS() override;
  // "CDS" always; any domain without a domain-limit list; else a domain
  // that contains one of the list's patterns (an empty one never does).
  bool isDomainAllowed(const std::wstring& domain) override;
  bool isRDC(const char* uuid) override;
  bool isDC(const char* uuid, bool activeOnly) override { return false; }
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
