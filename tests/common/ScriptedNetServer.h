#ifndef ZV_TESTS_SCRIPTEDNETSERVER_H
#define ZV_TESTS_SCRIPTEDNETSERVER_H

// A NetServerInterface whose DC and RDC answers the test scripts, recording
// what the switch's handlers ask of it. Handed to the switch's connector like
// the stand-in by giveServerRoles (one per process: the connector keeps the
// first it is given).

#include <mutex>
#include <set>
#include <string>
#include <vector>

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

// The test hands it over with giveServerRoles<ScriptedNetServer>().

}  // namespace zvtest

#endif
