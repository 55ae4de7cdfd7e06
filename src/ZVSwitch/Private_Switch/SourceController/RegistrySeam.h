#ifndef ZV_SWITCH_REGISTRYSEAM_H
#define ZV_SWITCH_REGISTRYSEAM_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Switch/SourceController/DataFlowManager.h"
#include "Private_Switch/Ground/TandemSet.h"

namespace P2P {
namespace Switch {

class FloodSourcePoint;

// What the node and link registries read of a source point.
struct RegistrySPFacts {
  bool sourceValid = false;  // the source point's source is valid
  bool mediaPlay = false;    // Source::forMediaPlay
  int roleState = 4;         // ROLE_STATE of the role part
  uint32_t fixPortalChildNum = 0;
  int bufferKind = 0;  // 0 file, 1 live, 2 and 3 on demand
  uint32_t bufferedMs = 0;
  uint32_t byteRate = 0;
  uint32_t downSpeed = 0;   // SourceStream::getStatDownSpeed
  bool playActive = false;  // the play part runs
  uint32_t step = 0;        // FloodSPBuffer::getStep, bytes
  uint64_t position = 0;    // FloodSPBuffer::getPosition (kind 1)
  uint64_t position2 = 0;   // FloodSPBuffer::getPosition (kind 2)
  uint32_t upSpeed = 0;     // SourceStream::getStatUpSpeed
  bool streamReady = false;     // SourceStream::isReady
  bool encrypted = false;       // Source::getBEncry: each piece carries a 4-byte CRC
  uint64_t curBufferIndex = 0;  // FloodSPBuffer::getCurBufferIndex
  uint64_t requestPosition = 0;           // FloodSPDataDownloadBase::getCurRequestPos
  uint64_t requestFirst = 0, requestLast = 0;  // bounds of its current request set
};

// The registries' calls into parts of the switch that other pieces own: the
// source points, the controller's OC check and NAT pass-through, the link
// versions and the link manager. The OC check and NAT pass-through are
// SwitchController's, link versions go to LinkVerManager and links are
// looked up in the link manager; a peer's role change reaches the upload
// part of the source point FloodSPManager holds. The facts and the held
// ranges come from the source point's role, play and buffer parts (a part
// it lacks leaves its defaults). Tests put in their own answers with
// setHooks. Any thread; hooks must be thread safe and take no registry lock.
class RegistrySeam {
 public:
  struct Hooks {
    // sp may be null: then the source point of uuid. False when there is none.
    bool (*spFacts)(const std::string& uuid, FloodSourcePoint* sp, RegistrySPFacts& out) = nullptr;
    int (*checkOCValid)(std::vector<P2P::Network::Proto_Addr>& rs, uint32_t step, uint8_t roleA, uint64_t indexA,
                        uint8_t roleB, uint8_t capacityB, uint64_t indexB, P2P::Network::NodeInformation* nodeA,
                        P2P::Network::NodeInformation* nodeB) = nullptr;
    void (*addNATPass)(std::vector<P2P::Network::Proto_Addr>& rs, const std::string& nodeUuid,
                       const ACE_INET_Addr& udp) = nullptr;
    void (*addLinkVer)(uint32_t link, uint32_t version) = nullptr;
    void (*removeLinkVer)(uint32_t link) = nullptr;
    // True when link is in the link manager and not closed; type is its LINKTYPE.
    bool (*linkAlive)(uint32_t link, uint32_t& type) = nullptr;
    // The root servers through which uuid was reached (NetworkController::getRSByUUID).
    void (*rsOf)(const std::string& uuid, std::vector<P2P::Network::Proto_Addr>& out) = nullptr;
    // FloodSPBuffer::getSavedPI of sp (null: the source point of uuid): the held ranges.
    void (*savedPI)(const std::string& uuid, FloodSourcePoint* sp, TandemSet& out) = nullptr;
    // FloodSPUploadBase::onPeerRoleChanged of uuid's source point, when it has an upload part.
    void (*peerRoleChanged)(const std::string& uuid) = nullptr;
    // Link kicking: FloodLinkRelation::kickCmdLink(link, false, false).
    void (*kickLink)(uint32_t link) = nullptr;
    // A CmdKickLink of kind with a fresh request id on link, when it exists.
    void (*sendKickLink)(uint32_t link, uint8_t kind) = nullptr;
    // DataFlowManager::getCmdLinkStatSpeed; takes only the data-flow lock.
    InOutSpeedKB (*cmdLinkSpeed)(uint32_t link) = nullptr;
    // The sync-CDS command links of uuid when this node has a relay object
    // (DistRelay::getSyncCDSCmdLink); false without one.
    bool (*syncCDSLinks)(const std::string& uuid, std::map<uint32_t, uint8_t>& out) = nullptr;
    // The node uuids of the seed's outside CDS nodes (DistSeed::getOutCDSNodeUUID).
    void (*outCDSNodes)(std::set<std::string>& out) = nullptr;
  };

  static bool spFacts(const std::string& uuid, FloodSourcePoint* sp, RegistrySPFacts& out);
  static int checkOCValid(std::vector<P2P::Network::Proto_Addr>& rs, uint32_t step, uint8_t roleA, uint64_t indexA,
                          uint8_t roleB, uint8_t capacityB, uint64_t indexB, P2P::Network::NodeInformation* nodeA,
                          P2P::Network::NodeInformation* nodeB);
  static void addNATPass(std::vector<P2P::Network::Proto_Addr>& rs, const std::string& nodeUuid,
                         const ACE_INET_Addr& udp);
  static void addLinkVer(uint32_t link, uint32_t version);
  static void removeLinkVer(uint32_t link);
  static bool linkAlive(uint32_t link, uint32_t& type);
  static void rsOf(const std::string& uuid, std::vector<P2P::Network::Proto_Addr>& out);
  static void savedPI(const std::string& uuid, FloodSourcePoint* sp, TandemSet& out);
  static void peerRoleChanged(const std::string& uuid);
  static void kickLink(uint32_t link);
  static void sendKickLink(uint32_t link, uint8_t kind);
  static InOutSpeedKB cmdLinkSpeed(uint32_t link);
  static bool syncCDSLinks(const std::string& uuid, std::map<uint32_t, uint8_t>& out);
  static void outCDSNodes(std::set<std::string>& out);

  // Test seam: replaces every answer; a null member gives that answer back to
  // the default, so setHooks(Hooks()) restores them all. A test that changes
  // one answer on top of others passes them all again. Call while nothing
  // else reads the seam.
  static void setHooks(const Hooks& hooks);
};

}  // namespace Switch
}  // namespace P2P

#endif
