#ifndef ZV_SWITCH_NODEMANAGER_H
#define ZV_SWITCH_NODEMANAGER_H

#include <ace/INET_Addr.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>
#include <ace/Time_Value.h>

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Network/Reference.h"
#include "Private_Switch/SourceController/RegistryRef.h"
#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace Switch {

class FloodSourcePoint;
struct CmdLinkInfo;

// The peer nodes of one source: AC nodes (with a command link) and OC nodes
// (candidates), the tracker list, the OC order, the check queue and the
// addresses of nodes dropped lately. Reference counted: created with one
// reference, the release() that reaches 0 deletes it. Every operation takes the
// table lock itself and calls nothing outside under it except
// SwitchController::checkOCValid (through RegistrySeam). Any thread.
class SrcNodeManager : public P2P::Network::Reference {
 public:
  static const unsigned int MAX_NODES = 120;

  explicit SrcNodeManager(const std::string& uuid);

  const std::string& getUUID() const { return uuid_; }

  // Stores node (one reference taken) as AC or as OC with role. 0 added,
  // 1 already known (updated) or the drop walk met an AC node, -1 refused.
  // isNew tells whether a node record was made and is still in the table.
  int addNode0(P2P::Network::NodeInformation* node, uint8_t role, bool ac, bool* isNew = nullptr);
  // addNode0 for each, under one hold of the lock; newOC gets the nodes stored
  // as new OC nodes, acOut those stored as AC (both with a reference).
  void addNodeVec(std::vector<P2P::Network::NodeSmartPt>& nodes, std::vector<uint8_t>& roles,
                  const std::set<std::string>& acUuids, std::vector<P2P::Network::NodeSmartPt>& newOC);
  int removeNode(const std::string& nodeUuid, bool keep);
  int oc2ac(const std::string& nodeUuid);
  void updateOcTryPri(const std::string& nodeUuid, uint8_t role);
  void clearLastTryTime();
  int getNode(const std::string& nodeUuid, P2P::Network::NodeSmartPt& out);
  void getNode(const std::vector<std::string>& uuids, const std::map<P2P::Network::Proto_Addr, uint8_t>& skip,
               std::vector<P2P::Network::NodeSmartPt>& out);
  uint32_t getNodeSize();
  uint32_t getNodeNotBeenACSize();
  void getSomeNode(uint32_t count, bool withoutUDPFirewall, const std::unordered_map<std::string, uint8_t>* skip,
                   std::unordered_map<std::string, P2P::Network::NodeSmartPt>& out);
  void getTracker(uint32_t count, bool respectTime, std::vector<P2P::Network::NodeSmartPt>& out);
  void getOcToCheckValid(uint32_t count, std::vector<P2P::Network::NodeSmartPt>& out);
  // freeCapability, the two skip kinds and keepCds come from the caller
  // (NodeManager), which reads them without the lock.
  void getOcToTryAc(uint32_t count, const std::set<std::string>& skip, bool useTries, uint8_t freeCapability,
                    const std::set<std::string>& dedicatedCds, bool skipAllCds, bool skipCdsForPlay,
                    std::vector<P2P::Network::NodeSmartPt>& out);
  void setKeepCds(bool keep);
  // Steps 1 to 3 of answering an OC request; the caller makes step 4.
  void allocateOC0(std::vector<P2P::Network::Proto_Addr>& rs, P2P::Network::NodeInformation* requester, uint8_t reqRole,
                   uint8_t reqFC, uint64_t reqPos, uint32_t step, uint8_t localRole, uint64_t localPos,
                   const std::set<uint32_t>& excluded, std::unordered_map<std::string, CmdLinkInfo*>& links,
                   std::multimap<uint32_t, P2P::Network::NodeSmartPt>& out,
                   std::unordered_map<std::string, uint8_t>& roles);
  void getFirewallTester(std::list<P2P::Network::NodeInformation>& out, std::set<ACE_INET_Addr>& seen);
  void getExistedIP(std::vector<uint32_t>& out);
  void getExistedIP(const std::vector<std::string>& uuids, std::vector<uint32_t>& out);
  void getCdsNodeUUID(std::vector<std::string>& out);
  // Each node's own address behind the local outside IP (or otherIP, when
  // not 0), else its outside address.
  void getAllNodeAddr(std::vector<P2P::Network::Proto_Addr>& out, uint32_t otherIP = 0);
  uint8_t getMtnRegionPRI(const std::string& nodeUuid);
  // A stored copy whose outside IP differs from info's takes info's
  // addresses, firewall, NAT, maintainer and region.
  void nodeInfoChanged(std::vector<P2P::Network::Proto_Addr>& rs, P2P::Network::NodeInformation* info);
  void saveRemoteUDPPort(std::vector<P2P::Network::Proto_Addr>& rs, const std::string& nodeUuid, uint16_t port);
  bool hasNode(const std::string& nodeUuid);
  // The role an OC node is kept with (its try priority), for tests; -1 for
  // an unknown node or one that is not OC.
  int getOcTryPriForTesting(const std::string& nodeUuid);

  // The root servers of the source.
  void getRS(std::vector<P2P::Network::Proto_Addr>& rs);

 private:
  typedef std::list<std::pair<std::string, uint32_t> > StampList;
  typedef std::multimap<uint32_t, std::string> OCOrder;

  struct NodeRecord {
    P2P::Network::NodeInformation* node;  // one reference
    uint32_t lastTry;
    uint32_t tries;
    uint8_t role;
    StampList::iterator tracker;
    bool inOC;
    OCOrder::iterator oc;
    bool inCheck;
    StampList::iterator check;
  };
  typedef std::unordered_map<std::string, NodeRecord> NodeTable;

  // Releases every node's reference.
  ~SrcNodeManager() override;
  SrcNodeManager(const SrcNodeManager&) = delete;
  SrcNodeManager& operator=(const SrcNodeManager&) = delete;

  int addNode0Locked(std::vector<P2P::Network::Proto_Addr>& rs, P2P::Network::NodeInformation* node, uint8_t role,
                     bool ac, bool* isNew);
  void enterOC(std::vector<P2P::Network::Proto_Addr>& rs, NodeTable::iterator it, uint8_t role, uint8_t tried,
               bool checkAtFront);
  void leaveOC(NodeRecord& rec);
  void leaveCheck(NodeRecord& rec);
  // Address remembered, reference released, gone from every list.
  void dropNode(std::vector<P2P::Network::Proto_Addr>& rs, NodeTable::iterator it);
  // The drop walks of the 120-node cap; 1 when the first met an AC node.
  int capTable(std::vector<P2P::Network::Proto_Addr>& rs);
  void pruneRemoved(const ACE_Time_Value& now);

  StampList trackers_;
  OCOrder ocOrder_;
  StampList checkQueue_;
  NodeTable nodes_;
  std::set<std::string> acSet_;
  std::unordered_map<std::string, uint8_t> acMap_;
  std::deque<std::pair<P2P::Network::Proto_Addr, ACE_Time_Value> > removed_;
  ACE_Thread_Mutex lock_;
  std::string uuid_;
  bool keepCds_;
};

// The node registries of all sources by source uuid ("NA" when none is
// given). Only addNode, addNodeVec and allocateOC create a table; the other
// calls answer -1, 0 or 255 for an unknown source. The map's mutex is held
// only to find, bind or unbind a table; each call holds a reference on its
// table while it works. Any thread.
class NodeManager {
 public:
  NodeManager() {}
  virtual ~NodeManager() {}
  static NodeManager* instance();

  // node stays the caller's (the table takes its own reference). When the
  // node has a command link on the source it is stored as AC; a new OC node
  // that needs NAT pass-through starts it (SwitchController::addNATPass).
  int addNode(const char* uuid, P2P::Network::NodeInformation* node, uint8_t role);
  // Missing roles mean 255.
  void addNodeVec(const char* uuid, std::vector<P2P::Network::NodeSmartPt>& nodes, std::vector<uint8_t>& roles);
  int removeNode(const char* uuid, const char* nodeUuid, bool keep);
  int oc2ac(const char* uuid, const char* nodeUuid);
  void updateOcTryPri(const char* uuid, const char* nodeUuid, uint8_t role);
  void clearLastTryTime(const char* uuid);
  int getNode(const char* uuid, const char* nodeUuid, P2P::Network::NodeSmartPt& out);
  void getNode(const char* uuid, const std::vector<std::string>& uuids,
               const std::map<P2P::Network::Proto_Addr, uint8_t>& skip, std::vector<P2P::Network::NodeSmartPt>& out);
  uint32_t getNodeSize(const char* uuid);
  uint32_t getNodeNotBeenACSize(const char* uuid);
  void getSomeNode(const char* uuid, uint32_t count, bool withoutUDPFirewall,
                   const std::unordered_map<std::string, uint8_t>* skip,
                   std::unordered_map<std::string, P2P::Network::NodeSmartPt>& out);
  void getTracker(const char* uuid, uint32_t count, bool respectTime, std::vector<P2P::Network::NodeSmartPt>& out);
  void getOcToCheckValid(const char* uuid, uint32_t count, std::vector<P2P::Network::NodeSmartPt>& out);
  // The source uuid is the source point's; sp is only read through the seam.
  void getOcToTryAc(const char* uuid, FloodSourcePoint* sp, uint32_t count, const std::set<std::string>& skip,
                    bool useTries, std::vector<P2P::Network::NodeSmartPt>& out);
  // out keys: g × 65536 + ((255 − free capability) / 10, or / 5 for the local
  // node) × 256 + region priority against the requester.
  void allocateOC(const char* uuid, P2P::Network::NodeInformation* requester, uint8_t reqRole, uint8_t reqFC,
                  uint64_t reqPos, uint32_t step, uint8_t localRole, uint8_t localFC, uint64_t localPos,
                  const std::vector<uint32_t>& excludedIPs, std::unordered_map<std::string, CmdLinkInfo*>& links,
                  std::multimap<uint32_t, P2P::Network::NodeSmartPt>& out,
                  std::unordered_map<std::string, uint8_t>& roles);
  void getFirewallTester(const char* uuid, std::list<P2P::Network::NodeInformation>& out,
                         std::set<ACE_INET_Addr>& seen);
  void getExistedIP(const char* uuid, std::vector<uint32_t>& out);
  void getExistedIP(const char* uuid, const std::vector<std::string>& uuids, std::vector<uint32_t>& out);
  void getCdsNodeUUID(const char* uuid, std::vector<std::string>& out);
  void getAllNodeAddr(const char* uuid, std::vector<P2P::Network::Proto_Addr>& out);
  void getOtherNodeAddr(uint32_t ip, std::vector<P2P::Network::Proto_Addr>& out);
  uint8_t getMtnRegionPRI(const char* uuid, const char* nodeUuid);
  void nodeInfoChanged(std::vector<P2P::Network::Proto_Addr>& rs, P2P::Network::NodeInformation* info);
  void saveRemoteUDPPort(std::vector<P2P::Network::Proto_Addr>& rs, const char* nodeUuid, uint16_t port);
  // True when a table of any source holds nodeUuid with ip (host order) as
  // its outside ip for rs.
  bool isNodeAtIP(std::vector<P2P::Network::Proto_Addr>& rs, const char* nodeUuid, uint32_t ip);
  void removeSP(const char* uuid);
  // SrcNodeManager::getOcTryPriForTesting; -1 for an unknown source.
  int getOcTryPriForTesting(const char* uuid, const char* nodeUuid);

  // OC priority key and its parts.
  static uint32_t getOCPri(uint8_t role, uint8_t tried, uint8_t region) {
    return static_cast<uint32_t>(role) * 65536u + static_cast<uint32_t>(tried) * 256u + region;
  }
  static void parseOCPri(uint32_t key, uint8_t& role, uint8_t& tried, uint8_t& region) {
    role = static_cast<uint8_t>(key >> 16);
    tried = static_cast<uint8_t>((key >> 8) & 0xFF);
    region = static_cast<uint8_t>(key & 0xFF);
  }
  // 0 same outside IP or same region and maintainer, 1 same maintainer, 2
  // same region, 3 neither; as seen by rs.
  static uint8_t regionPriority(std::vector<P2P::Network::Proto_Addr>& rs, P2P::Network::NodeInformation* a,
                                P2P::Network::NodeInformation* b);
  // Both nodes need NAT pass-through to meet.
  static bool needNATPass(std::vector<P2P::Network::Proto_Addr>& rs, P2P::Network::NodeInformation* node,
                          P2P::Network::NodeInformation* local);

 private:
  NodeManager(const NodeManager&) = delete;
  NodeManager& operator=(const NodeManager&) = delete;

  // One reference for the caller, or null (create: make the table).
  SrcNodeManager* getSNM(const char* uuid, bool create);
  void allTables(std::vector<SrcNodeManager*>& out);

  RegistryMap<SrcNodeManager> tables_;
};

typedef P2P::System::P2P_Singleton<NodeManager, ACE_Recursive_Thread_Mutex> NodeManagerSingleton;

}  // namespace Switch
}  // namespace P2P

#endif
