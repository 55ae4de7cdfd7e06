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

  std::mutex lock;
  std::set<std::string> activeDCOf, rdcOf;
  AddrList left;
  std::vector<std::string> dcAsks, removed, exits;
};

// The test hands it over with giveServerRoles<ScriptedNetServer>().

}  // namespace zvtest

#endif
