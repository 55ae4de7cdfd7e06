#ifndef ZV_TESTS_SCRIPTEDNETSERVER_H
#define ZV_TESTS_SCRIPTEDNETSERVER_H

// A NetServerInterface whose DC and RDC answers the test scripts, recording
// what the switch's handlers ask of it. Handed to the switch's connector like
// the stand-in by giveServerRoles (one per process: the connector keeps the
// first it is given).

#include <functional>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Private_Network/NodeSmartPt.h"

#include "common/ServerRoles.h"

namespace zvtest {

class ScriptedNetServer : public CountingNetServer {
 public:
  bool isDC(const char* uuid, bool activeOnly) override {
    std::lock_guard<std::mutex> g(lock);
    dcAsks.push_back(std::string(uuid) + (activeOnly ? " active" : ""));
    return activeDCOf.count(uuid) != 0;
  }
  bool isRDC(const char* uuid) override {
    std::lock_guard<std::mutex> g(lock);
    return uuid != nullptr && rdcOf.count(uuid) != 0;
  }
  void removeDC(const char* uuid, const P2P::Network::Proto_Addr& failed, AddrList& dcs) override {
    std::lock_guard<std::mutex> g(lock);
    removed.push_back(std::string(uuid) + " " + failed.getAddrStr());
    dcs = left;
  }
  void relayExit(const char* uuid, const char* relayUUID) override {
    std::lock_guard<std::mutex> g(lock);
    exits.push_back(std::string(uuid) + " " + relayUUID);
  }

  // What relayReport answers: its result and, for 0, these outputs; each
  // peer is a new node of that uuid, with an outside address (127.0.50.110
  // on) for rsList, handed over with its reference.
  struct Report {
    int result = 0;
    P2P::Network::Proto_Addr newDC;
    AddrList added, removed;
    std::vector<uint8_t> roles;
    std::vector<uint64_t> positions;
    std::vector<std::string> peers;
    std::vector<std::string> natUUIDs;
    std::vector<ACE_INET_Addr> natAddrs;
    bool chosen = false;
  };
  // Records "uuid relay state dcoPriority weight reportValue" and answers report.
  int relayReport(const char* uuid, const char* relayUUID, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* from, uint8_t state, uint8_t dcoPriority, uint8_t weight, uint64_t reportValue,
                  P2P::Network::Proto_Addr& newDC, AddrList& addedDCs, AddrList& removedDCs,
                  std::vector<uint8_t>& tcpStates, std::vector<uint64_t>& tcpValues,
                  std::vector<P2P::Network::NodeInformation*>& tcpPeers, std::vector<std::string>& natUUIDs,
                  std::vector<ACE_INET_Addr>& natAddrs, bool& chosen) override {
    std::lock_guard<std::mutex> g(lock);
    reports.push_back(std::string(uuid) + " " + relayUUID + " " + std::to_string(state) + " " +
                      std::to_string(dcoPriority) + " " + std::to_string(weight) + " " + std::to_string(reportValue));
    if (report.result < 0) return report.result;
    newDC = report.newDC;
    addedDCs = report.added;
    removedDCs = report.removed;
    tcpStates = report.roles;
    tcpValues = report.positions;
    unsigned last = 110;
    for (const std::string& peer : report.peers) {
      P2P::Network::NodeInformation* node = new P2P::Network::NodeInformation();
      node->setUUID(peer);
      // An outside address for the RS list, without which no record travels.
      P2P::Network::Proto_Addr outside;
      outside.setIP((127u << 24) | (50u << 8) | last++);
      outside.setTCPPort(6000);
      outside.setUDPPort(6001);
      node->setRemoteAddr(rsList, outside);
      tcpPeers.push_back(node);
    }
    natUUIDs = report.natUUIDs;
    natAddrs = report.natAddrs;
    chosen = report.chosen;
    return 0;
  }
  void getRSList(const char* uuid, AddrList& rs) override {
    std::lock_guard<std::mutex> g(lock);
    rs = rsList;
  }

  std::mutex lock;
  std::set<std::string> activeDCOf, rdcOf;
  AddrList left;
  std::vector<std::string> dcAsks, removed, exits, reports;
  Report report;
  AddrList rsList;
};

// The RDC and DC answers of the lookup commands as the test scripts them:
// allocateDC's result and lists, addRelay's result (onAddRelay runs first),
// the DC's root servers and RS address, which sources it is DC (dcOf: not
// active) or stand-by DCO of; it records what it is asked and the
// other-clients requests filed with it (nothing is answered for them).
class ScriptedDCServer : public ScriptedNetServer {
 public:
  struct Allocation {
    std::string uuid, nodeUUID, tag, mtnBy;
    uint8_t dcMode = 0, role = 0, firewall = 0, natType = 0;
    uint32_t region = 0;
    P2P::Network::Proto_Addr node;
  };
  struct Relay {
    std::string uuid;
    P2P::Network::NodeSmartPt node;
    uint8_t state = 0, dcoPriority = 0, weight = 0;
    uint64_t reportValue = 0;
  };
  struct OCRequest {
    std::string uuid;
    P2P::Network::NodeSmartPt node;
    uint8_t first = 0, second = 0;
    uint64_t value = 0;
    std::list<uint32_t> known;
    bool relay = false;
    uint32_t requestID = 0;
    ACE_INET_Addr from;
  };

  int allocateDC(const char* uuid, const char* nodeUUID, uint8_t dcMode, uint8_t role, const char* tag,
                 const P2P::Network::Proto_Addr& node, const char* mtnBy, uint32_t region, uint8_t firewall,
                 uint8_t natType, uint8_t& answerRole, uint64_t& pieceIndex, uint64_t& indexBase, AddrList& dcs,
                 AddrList& udpRelays, AddrList& tcpRelays, AddrList& otherRDC) override {
    std::lock_guard<std::mutex> g(lock);
    Allocation a;
    a.uuid = uuid;
    a.nodeUUID = nodeUUID;
    a.tag = tag;
    a.mtnBy = mtnBy;
    a.dcMode = dcMode;
    a.role = role;
    a.firewall = firewall;
    a.natType = natType;
    a.region = region;
    a.node = node;
    allocations.push_back(a);
    answerRole = allocRole;
    pieceIndex = allocIndex;
    indexBase = allocBase;
    dcs = allocDCs;
    udpRelays = allocUDP;
    tcpRelays = allocTCP;
    otherRDC = allocRDCs;
    return allocResult;
  }
  bool isDC(const char* uuid, bool activeOnly) override {
    if (ScriptedNetServer::isDC(uuid, activeOnly)) return true;
    std::lock_guard<std::mutex> g(lock);
    return !activeOnly && uuid != nullptr && dcOf.count(uuid) != 0;
  }
  bool isDCO(const char* uuid, bool flag) override {
    std::lock_guard<std::mutex> g(lock);
    return uuid != nullptr && dcoOf.count(uuid) != 0;
  }
  int addRelay(const char* uuid, P2P::Network::NodeInformation* relay, uint8_t state, uint8_t dcoPriority,
               uint8_t weight, uint64_t reportValue) override {
    if (onAddRelay) onAddRelay();
    std::lock_guard<std::mutex> g(lock);
    Relay r;
    r.uuid = uuid;
    r.node = P2P::Network::NodeSmartPt(relay);
    r.state = state;
    r.dcoPriority = dcoPriority;
    r.weight = weight;
    r.reportValue = reportValue;
    relays.push_back(r);
    return addRelayResult;
  }
  int getSourceRSAddr(const char* uuid, P2P::Network::Proto_Addr& out) override {
    std::lock_guard<std::mutex> g(lock);
    out = rsAddr;
    return rsAddrResult;
  }
  void getRSList(const char* uuid, AddrList& rs) override {
    std::lock_guard<std::mutex> g(lock);
    rs = rsList;
  }
  void addOCRequest(const char* uuid, P2P::Network::NodeInformation* peer, uint8_t peerState, uint8_t second,
                    uint64_t peerValue, std::list<uint32_t>& excluded, bool relayRequest, uint32_t requestID,
                    P2P::Network::TransportLayer* transport, ACE_INET_Addr* from) override {
    std::lock_guard<std::mutex> g(lock);
    OCRequest r;
    r.uuid = uuid;
    r.node = P2P::Network::NodeSmartPt(peer);
    r.first = peerState;
    r.second = second;
    r.value = peerValue;
    r.known = excluded;
    r.relay = relayRequest;
    r.requestID = requestID;
    if (from != nullptr) r.from = *from;
    ocRequests.push_back(r);
  }

  int allocResult = 0;
  uint8_t allocRole = 0;
  uint64_t allocIndex = 0, allocBase = 0;
  AddrList allocDCs, allocUDP, allocTCP, allocRDCs;
  int addRelayResult = 0;
  std::function<void()> onAddRelay;
  int rsAddrResult = 0;
  P2P::Network::Proto_Addr rsAddr;
  AddrList rsList;
  std::set<std::string> dcOf, dcoOf;
  std::vector<Allocation> allocations;
  std::vector<Relay> relays;
  std::vector<OCRequest> ocRequests;
};

// The test hands it over with giveServerRoles<ScriptedNetServer>() (or
// ScriptedDCServer).

}  // namespace zvtest

#endif
