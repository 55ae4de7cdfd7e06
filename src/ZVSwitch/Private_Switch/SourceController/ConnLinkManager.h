#ifndef ZV_SWITCH_CONNLINKMANAGER_H
#define ZV_SWITCH_CONNLINKMANAGER_H

#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>
#include <ace/Time_Value.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Network/Reference.h"
#include "Private_Switch/SourceController/RegistryRef.h"
#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace Switch {

class FloodSourcePoint;
class PartnerManager;
struct DispatchInfo;

// The record of one command link, copied out whole by the queries.
struct CmdLinkInfo {
  uint32_t linkId;
  uint32_t reserved1;          // not used by the switch
  uint64_t peerPosition;       // the peer's piece position as it last reported
  uint8_t peerFreeCapability;  // more command links the peer accepts
  uint32_t timeAdded;          // seconds of SystemTimer::gettimeofday
  uint8_t openedHere;          // this node opened the link
  uint8_t peerRoleState;       // the peer's ROLE_STATE
  uint8_t regionPriority;      // NodeManager::getMtnRegionPRI, 255 unknown
  uint8_t peerIsPortalOrCdsChild;
  uint32_t reserved2;
  uint8_t peerBufferedSec;  // at most 255
  uint8_t peerPartnersAtPosition;
};
static_assert(sizeof(CmdLinkInfo) == 40, "CmdLinkInfo is a 40-byte record");

// The transfer state of one data link; the data-download part owns the
// meaning of the last three fields.
struct ACTransferStatus {
  uint32_t cmdLinkId;
  uint32_t timeMs;  // 1000 at creation
  uint32_t value;   // 0 at creation
  uint16_t cwnd;    // 1 at creation
  uint16_t srttp;   // 300 with "Test"/TESTSRTTP, else 0
};
static_assert(sizeof(ACTransferStatus) == 16, "ACTransferStatus is a 16-byte record");

// The links of one source: command links with what each peer reported, the
// data links under them, the kick list and the FixPoS list. Reference
// counted: created with one reference; the release() that reaches 0 deletes it.
// Lock A guards the tables; calls into NodeManager and the partner manager
// are made without it. Any thread.
class SrcConnLinkManager : public P2P::Network::Reference {
 public:
  static const uint32_t MAX_CMD_LINKS = 45;

  explicit SrcConnLinkManager(const std::string& uuid);
  const std::string& getUUID() const { return uuid_; }

  // The free command-link count for sp (null: role state 4, limit 45).
  uint8_t getFreeCapability(FloodSourcePoint* sp, bool flag);
  // 0 added, 1 known already, -3201 no capability, -169 not stored.
  int addCmdLink(FloodSourcePoint* sp, uint32_t link, const char* nodeUuid, bool openedHere, uint32_t linkVer,
                 uint8_t freeCapability);
  // nodeUuid gets the peer's uuid when the link had one.
  void removeCmdLink(uint32_t link, std::string& nodeUuid);
  // All or none: 0, 1 (a data link already known, nothing undone) or -3205.
  int addDataLink(const std::vector<uint32_t>& links, uint32_t cmdLink, P2P::Network::NodeInformation* peer,
                  uint32_t linkVer);
  void removeDataLink(uint32_t link, uint32_t cmdLink, P2P::Network::NodeSmartPt& node, uint32_t& linkType);
  void removeDataLink(const std::vector<uint32_t>& links);

  uint32_t getCmdLinkSize(bool includeKicked);
  uint32_t getDataLinkSize();
  uint32_t getKickLinkSize();
  int getCmdLinkInfo(uint32_t link, bool includeKicked, CmdLinkInfo& out);
  // New copies; the caller frees them.
  void getAllCmdLinkInfo(bool includeKicked, std::map<uint32_t, CmdLinkInfo*>& out);
  void getAllNodeLinkInfo(bool includeKicked, std::unordered_map<std::string, CmdLinkInfo*>& out,
                          std::vector<uint32_t>* links);
  void getAllCmdLink(bool includeKicked, std::vector<uint32_t>& out);
  void getAllActiveLink(std::vector<uint32_t>& links, std::vector<std::string>& nodes);
  int getCmdLinkNodeUUID(uint32_t link, std::string& out);
  int getCmdLinkByNodeUUID(const std::string& nodeUuid, uint32_t& link);
  void getCmdLinkByNodeUUID(const std::vector<std::string>& nodes, std::map<uint32_t, uint8_t>& out);
  void getCmdLinkByNodeVec(const std::vector<P2P::Network::NodeSmartPt>& nodes,
                           std::unordered_map<std::string, uint32_t>& out);
  void getAllCmdFixPoSLink(std::map<uint32_t, uint8_t>& out);
  void getFixPoSNodeLink(std::unordered_map<std::string, uint32_t>& out);
  bool isPortalOrCdsChild(FloodSourcePoint* sp);
  void updateNodeMtnRegionPri(const std::string& nodeUuid, uint8_t priority);
  int getDataLinkStatus(uint32_t link, ACTransferStatus& out);
  void saveDataLinkStatus(uint32_t link, const ACTransferStatus& status);
  // Frees every status of changed and empties it.
  void saveChangedDataLinkStatus(const std::set<uint32_t>& links,
                                 std::unordered_map<uint32_t, ACTransferStatus*>& changed);
  // New copies; the caller frees them.
  void getDispedDataLinkStatus(const std::unordered_map<uint32_t, DispatchInfo*>& disped,
                               std::unordered_map<uint32_t, ACTransferStatus*>& out);
  // One reference for the caller.
  PartnerManager* getPartnerManager();

  // Test seam until the kicking and the peer reports fill these lists: the
  // kick list takes kind for link; link joins the FixPoS list.
  void setKickForTesting(uint32_t link, uint8_t kind);
  void setFixPoSForTesting(uint32_t link);

 private:
  struct DataPeer {
    P2P::Network::NodeSmartPt node;
    uint32_t linkType;
  };

  // Frees every record and releases the partner manager.
  ~SrcConnLinkManager() override;
  SrcConnLinkManager(const SrcConnLinkManager&) = delete;
  SrcConnLinkManager& operator=(const SrcConnLinkManager&) = delete;

  void removeDataLinksLocked(const std::vector<uint32_t>& links);
  uint32_t cmdLinkSizeLocked(bool includeKicked) const;

  std::unordered_map<uint32_t, ACTransferStatus*> status_;  // owned
  std::unordered_map<uint32_t, CmdLinkInfo*> cmdLinks_;     // owned
  std::unordered_map<uint32_t, std::string> linkToNode_;
  std::unordered_map<std::string, uint32_t> nodeToLink_;
  ACE_Thread_Mutex lockA_;
  std::string uuid_;
  std::unordered_map<uint32_t, DataPeer> dataPeers_;
  std::map<uint32_t, uint8_t> kickList_;
  std::map<uint32_t, uint8_t> fixPoS_;
  PartnerManager* partners_;  // one reference
};

// The link registries of all sources by source uuid. Only addCmdLink,
// addDataLink and getFreeCapability create a registry; other calls on an
// unknown source answer -1, 0 or false and create nothing. The map's mutex
// is held only to find, bind or unbind; each call holds a reference on its
// registry while it works. Any thread.
class ConnLinkManager {
 public:
  ConnLinkManager() : cdsFC_(0) {}
  virtual ~ConnLinkManager() {}
  static ConnLinkManager* instance();

  int addCmdLink(const char* uuid, FloodSourcePoint* sp, uint32_t link, const char* nodeUuid, bool openedHere,
                 bool capabilityFlag, uint32_t linkVer);
  int removeCmdLink(const char* uuid, uint32_t link, std::string& nodeUuid, bool unused = false);
  int addDataLink(const char* uuid, const std::vector<uint32_t>& links, uint32_t cmdLink,
                  P2P::Network::NodeInformation* peer, uint32_t linkVer);
  int removeDataLink(const char* uuid, uint32_t link, uint32_t cmdLink, P2P::Network::NodeSmartPt& node,
                     uint32_t& linkType);
  int removeDataLink(const char* uuid, const std::vector<uint32_t>& links);
  // On a CDS node 255 for role states 2 and 4, else getCDSFC.
  uint8_t getFreeCapability(const char* uuid, FloodSourcePoint* sp, bool flag);
  // The CDS node's free capability over all sources, cached for 1000 ms.
  uint8_t getCDSFC();
  uint32_t getCmdLinkSize(const char* uuid, bool includeKicked);
  uint32_t getDataLinkSize(const char* uuid);
  uint32_t getKickLinkSize(const char* uuid);
  int getCmdLinkInfo(const char* uuid, uint32_t link, bool includeKicked, CmdLinkInfo& out);
  void getAllCmdLinkInfo(const char* uuid, bool includeKicked, std::map<uint32_t, CmdLinkInfo*>& out);
  void getAllNodeLinkInfo(const char* uuid, bool includeKicked, std::unordered_map<std::string, CmdLinkInfo*>& out,
                          std::vector<uint32_t>* links = nullptr);
  void getAllCmdLink(const char* uuid, bool includeKicked, std::vector<uint32_t>& out);
  void getAllActiveLink(const char* uuid, std::vector<uint32_t>& links, std::vector<std::string>& nodes);
  int getCmdLinkNodeUUID(const char* uuid, uint32_t link, std::string& out);
  int getCmdLinkByNodeUUID(const char* uuid, const char* nodeUuid, uint32_t& link);
  void getCmdLinkByNodeUUID(const char* uuid, const std::vector<std::string>& nodes, std::map<uint32_t, uint8_t>& out);
  void getCmdLinkByNodeVec(const char* uuid, const std::vector<P2P::Network::NodeSmartPt>& nodes,
                           std::unordered_map<std::string, uint32_t>& out);
  void getAllCmdFixPoSLink(const char* uuid, std::map<uint32_t, uint8_t>& out);
  void getFixPoSNodeLink(const char* uuid, std::unordered_map<std::string, uint32_t>& out);
  bool isPortalOrCdsChild(const char* uuid, FloodSourcePoint* sp);
  void updateNodeMtnRegionPri(const char* uuid, const char* nodeUuid, uint8_t priority);
  int getDataLinkStatus(const char* uuid, uint32_t link, ACTransferStatus& out);
  void saveDataLinkStatus(const char* uuid, uint32_t link, const ACTransferStatus& status);
  void saveChangedDataLinkStatus(const char* uuid, const std::set<uint32_t>& links,
                                 std::unordered_map<uint32_t, ACTransferStatus*>& changed);
  void getDispedDataLinkStatus(const char* uuid, const std::unordered_map<uint32_t, DispatchInfo*>& disped,
                               std::unordered_map<uint32_t, ACTransferStatus*>& out);
  // One reference for the caller, who releases it; null without a registry.
  PartnerManager* getPartnerManager(const char* uuid);
  // Test seams of SrcConnLinkManager; nothing for an unknown source.
  void setKickForTesting(const char* uuid, uint32_t link, uint8_t kind);
  void setFixPoSForTesting(const char* uuid, uint32_t link);
  void removeSP(const char* uuid);

 private:
  ConnLinkManager(const ConnLinkManager&) = delete;
  ConnLinkManager& operator=(const ConnLinkManager&) = delete;

  // One reference for the caller, or null (create: make the registry).
  SrcConnLinkManager* getSLSM(const char* uuid, bool create);

  RegistryMap<SrcConnLinkManager> registries_;
  ACE_Time_Value cdsTime_;  // the two under registries_.mutex()
  uint8_t cdsFC_;
};

typedef P2P::System::P2P_Singleton<ConnLinkManager, ACE_Recursive_Thread_Mutex> ConnLinkManagerSingleton;

}  // namespace Switch
}  // namespace P2P

#endif
