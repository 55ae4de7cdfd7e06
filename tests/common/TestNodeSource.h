#ifndef ZV_TESTS_TESTNODESOURCE_H
#define ZV_TESTS_TESTNODESOURCE_H

// The switch layer's node source as the firewall probing relies on it, for
// tests: getFirewallTestingNode works at most once every 10 seconds of the
// core's clock (a call sooner leaves the list as it was), appends the nodes
// fed for the same RS list (by key) that carry an outside address for it,
// and stops once the list holds three or more nodes. The other operations
// do nothing.
//
// Threads: feed and calls from any thread; one lock guards everything.

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSrcInterface.h"
#include "Private_Network/Proto_Addr.h"
#include "platform/Clock.h"

namespace zvtest {

class TestNodeSource : public P2P::Network::NodeSrcInterface {
 public:
  static constexpr uint64_t THROTTLE_MS = 10000;

  // Offers node (copied) to callers asking for rsList.
  void feed(const std::vector<P2P::Network::Proto_Addr>& rsList, const P2P::Network::NodeInformation& node) {
    std::lock_guard<std::mutex> guard(lock_);
    entries_.push_back(Entry{P2P::Network::rsVecToKey(rsList), node});
  }
  // A node with id and outside address ip:tcp:udp for rsList.
  static P2P::Network::NodeInformation node(const std::vector<P2P::Network::Proto_Addr>& rsList, const char* id,
                                            const char* outside) {
    P2P::Network::NodeInformation n;
    n.setUUID(id);
    P2P::Network::Proto_Addr addr;
    addr.setAddr(outside);
    n.setRemoteAddr(rsList, addr);
    return n;
  }

  void getFirewallTestingNode(std::vector<P2P::Network::Proto_Addr>& rsList,
                              std::list<P2P::Network::NodeInformation>& nodes) override {
    std::lock_guard<std::mutex> guard(lock_);
    ++calls_;
    const uint64_t now = zv::platform::monotonicMs();
    if (worked_ && now - lastWork_ < THROTTLE_MS) return;
    worked_ = true;
    lastWork_ = now;
    ++workingCalls_;
    const std::string key = P2P::Network::rsVecToKey(rsList);
    for (const Entry& e : entries_) {
      if (nodes.size() >= 3) break;
      if (e.key == key && e.node.isRemoteAddrSaved(rsList)) nodes.push_back(e.node);
    }
  }
  int addSource(P2P::Network::Source*) override { return -1; }
  void saveSource(P2P::Network::Source&) override {}
  void removeSource(const char*) override {}
  int findSourceInformation(const char*, bool, P2P::Network::Source&) override { return -1; }
  bool isSourceInLocal(const char*) override { return false; }

  int calls() {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }
  int workingCalls() {
    std::lock_guard<std::mutex> guard(lock_);
    return workingCalls_;
  }

 private:
  struct Entry {
    std::string key;
    P2P::Network::NodeInformation node;
  };
  std::mutex lock_;
  std::list<Entry> entries_;
  bool worked_ = false;
  uint64_t lastWork_ = 0;
  int calls_ = 0;
  int workingCalls_ = 0;
};

}  // namespace zvtest

#endif
