#ifndef ZV_TESTS_REGISTRYFIXTURE_H
#define ZV_TESTS_REGISTRYFIXTURE_H

// Peers, the local node and the seams of the node and link registries for
// tests: one RS list for every source, source points that are plain tags
// whose facts a test sets, NAT pass-through starts recorded, and data links
// that exist while a test says so.

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Switch/SourceController/RegistrySeam.h"

namespace zvtest {

struct RegistryWorld {
  std::mutex lock;
  std::vector<P2P::Network::Proto_Addr> rs;
  std::map<P2P::Switch::FloodSourcePoint*, P2P::Switch::RegistrySPFacts> facts;
  std::map<std::string, P2P::Switch::RegistrySPFacts> factsByUuid;
  std::vector<std::string> natStarts;
  std::set<uint32_t> aliveLinks;
  // checkOCValid answers by the uuid of its second node; -1 when absent.
  std::map<std::string, int> ocAnswers;

  static RegistryWorld& get() {
    static RegistryWorld* w = new RegistryWorld();
    return *w;
  }
};

// A source point is only a tag for the registries.
inline P2P::Switch::FloodSourcePoint* spTag(int n) {
  return reinterpret_cast<P2P::Switch::FloodSourcePoint*>(static_cast<uintptr_t>(0x1000 + n * 16));
}

// The seam's answers from RegistryWorld (a test that changes one of them
// starts from these). realOC: the default checkOCValid answers instead of
// ocAnswers.
inline P2P::Switch::RegistrySeam::Hooks registryWorldHooks(bool realOC = false) {
  P2P::Switch::RegistrySeam::Hooks h;
  h.rsOf = [](const std::string&, std::vector<P2P::Network::Proto_Addr>& out) {
    std::lock_guard<std::mutex> g(RegistryWorld::get().lock);
    out = RegistryWorld::get().rs;
  };
  h.spFacts = [](const std::string& uuid, P2P::Switch::FloodSourcePoint* sp, P2P::Switch::RegistrySPFacts& out) {
    RegistryWorld& world = RegistryWorld::get();
    std::lock_guard<std::mutex> g(world.lock);
    if (sp == nullptr) {
      auto it = world.factsByUuid.find(uuid);
      if (it == world.factsByUuid.end()) return false;
      out = it->second;
      return true;
    }
    auto it = world.facts.find(sp);
    if (it == world.facts.end()) return false;
    out = it->second;
    return true;
  };
  h.addNATPass = [](std::vector<P2P::Network::Proto_Addr>&, const std::string& node, const ACE_INET_Addr&) {
    std::lock_guard<std::mutex> g(RegistryWorld::get().lock);
    RegistryWorld::get().natStarts.push_back(node);
  };
  h.linkAlive = [](uint32_t link, uint32_t& type) {
    std::lock_guard<std::mutex> g(RegistryWorld::get().lock);
    type = 2;
    return RegistryWorld::get().aliveLinks.count(link) != 0;
  };
  if (!realOC) {
    h.checkOCValid = [](std::vector<P2P::Network::Proto_Addr>&, uint32_t, uint8_t, uint64_t, uint8_t, uint8_t, uint64_t,
                        P2P::Network::NodeInformation*, P2P::Network::NodeInformation* b) {
      std::lock_guard<std::mutex> g(RegistryWorld::get().lock);
      auto it = RegistryWorld::get().ocAnswers.find(b->getUUID());
      return it == RegistryWorld::get().ocAnswers.end() ? -1 : it->second;
    };
  }
  return h;
}

// realOC: SwitchController::checkOCValid answers instead of ocAnswers.
inline void installRegistryWorld(bool realOC = false) {
  RegistryWorld& w = RegistryWorld::get();
  P2P::Network::Proto_Addr server;
  server.setIP("127.0.77.1");
  server.setTCPPort(7000);
  server.setUDPPort(7000);
  w.rs.assign(1, server);
  P2P::Switch::RegistrySeam::setHooks(registryWorldHooks(realOC));
}

// What a peer looks like to the servers of RegistryWorld.
struct PeerFacts {
  std::string uuid;
  const char* outsideIP;
  unsigned char type = 0;
  const char* mtn = "mtn";
  unsigned int region = 1;
  unsigned char nat = 2;
  int udpFirewall = 0;
  int tcpFirewall = 0;
  const char* ownIP = nullptr;  // the outside IP when null
  unsigned short udpPort = 5000;
};

// Describes desc on node (the local node or a new peer).
inline void describe(P2P::Network::NodeInformation* node, const PeerFacts& desc) {
  std::vector<P2P::Network::Proto_Addr>& rs = RegistryWorld::get().rs;
  node->setUUID(desc.uuid);
  node->setType(desc.type);
  P2P::Network::Proto_Addr own;
  own.setIP(desc.ownIP != nullptr ? desc.ownIP : desc.outsideIP);
  own.setTCPPort(desc.udpPort);
  own.setUDPPort(desc.udpPort);
  node->setLocalAddr(own);
  P2P::Network::Proto_Addr outside;
  outside.setIP(desc.outsideIP);
  outside.setTCPPort(desc.udpPort);
  outside.setUDPPort(desc.udpPort);
  node->setRemoteAddr(rs, outside);
  node->setMtnBy(rs, desc.mtn);
  node->setRegionCode(rs, desc.region);
  node->setNATType(rs, desc.nat);
  node->setFirewallValue(rs, static_cast<unsigned char>(((desc.udpFirewall & 0x0F) << 4) | (desc.tcpFirewall & 0x0F)));
}

// A new peer with one reference for the caller.
inline P2P::Network::NodeInformation* makePeer(const PeerFacts& desc) {
  P2P::Network::NodeInformation* node = new P2P::Network::NodeInformation();
  describe(node, desc);
  return node;
}

inline std::string peerName(int i) { return "peer-" + std::to_string(i); }

// 127.0.78.x and 127.0.79.x for peer i (0..509).
inline std::string peerIP(int i) { return "127.0." + std::to_string(78 + i / 254) + "." + std::to_string(1 + i % 254); }

}  // namespace zvtest

#endif
