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

#include "Private_Network/IndexTandem.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Network/Reference.h"
#include "Private_Switch/Ground/PIChangedInfo.h"
#include "Private_Switch/Ground/TandemSet.h"
#include "Private_Switch/SourceController/RegistryRef.h"
#include "Private_Switch/SourceController/RegistrySeam.h"
#include "Private_System/P2P_Singleton.h"

class ACE_Message_Block;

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

// What this node pushes in one round: filled by the first link's
// getPIToPushForOneLink (filled then set) and reused for the round's other
// links. The caller owns it; one thread.
struct SPInfoToPush {
  uint8_t liveBuffer = 0;
  uint8_t mediaPlay = 0;
  uint8_t stepKB = 0;
  uint8_t portalOrCdsChild = 0;
  uint8_t freeCapability = 0;
  uint8_t roleState = 0;
  uint8_t bufferedSec = 0;         // at most 255
  uint8_t partnersAtPosition = 0;  // partners holding the position
  uint8_t upDownRatio = 0;         // upload / download speed x 10, at most 255
  TandemSet held;
  uint64_t position = 0;
  uint8_t partnersBehind = 0;
  uint8_t partnersAhead = 0;
  uint8_t filled = 0;
};

// Kick kinds, the values of a registry's kick list. A link's kind only rises.
enum KickKind : uint8_t {
  KICK_CHOSEN = 0,      // chosen here; the data-download part decides later
  KICK_TELL_PEER = 1,   // drop the link, telling the peer
  KICK_PEER_ASKED = 2,  // the peer asked this node to drop the link
  KICK_CLOSE_NOW = 3,   // drop the link now
};

// CDS kick candidates: score to (source uuid, command link), read from the
// highest score down.
typedef std::multimap<uint64_t, std::pair<std::string, uint32_t>> SeedKickOptions;

// getAllAvailCwnd's windows per key, and its order of use of data links.
typedef std::map<std::pair<uint8_t, uint8_t>, std::set<P2P::Network::IndexTandem>> WindowMap;
typedef std::multimap<std::pair<uint32_t, uint64_t>, uint32_t> CwndOrder;

// The links of one source: command links with what each peer reported, the
// data links under them, the kick list and the FixPoS list, and the pushed
// piece-index records with the tandem map. Reference counted: created with
// one reference; the release() that reaches 0 deletes it. Lock A guards the
// link tables, lock B the pushed piece-index data; B is taken under A only
// by getFixPoSChildFromTo, A never under B. Calls into NodeManager and the
// partner manager are made with neither held. Any thread.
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

  // ---- Pushed piece-index bookkeeping: what each peer pushed and what was
  // pushed to it, under lock B, and the tandem map from piece ranges
  // (inclusive, TandemSet.h) to the command links whose peers hold them.
  // Lock A is never taken while lock B is held; getFixPoSChildFromTo is the
  // one call that takes B while it holds A. The partner manager, the
  // controller's lookup and the command manager are called with neither.

  // Stores what the peer on link reported; each pointer may be null (not
  // reported). Nothing without a CmdLinkInfo. A role-6 peer that pushes the
  // same set again gets CmdStopInfoPush while the play part is active; a
  // peer going from role 6 to 4 is told to the upload part.
  void saveCmdLinkInfo(uint32_t link, bool resetPush, const uint64_t* peerPosition, const uint64_t* peerFirstIndex,
                       const uint64_t* peerLastEnd, const TandemSet* peerPI, const uint64_t* lowestIndex,
                       const std::vector<PIChangedInfo>* changes, const uint8_t* partnersBehind,
                       const uint8_t* partnersAhead, const uint8_t* peerIsPortalOrCdsChild,
                       const uint8_t* peerFreeCapability, const uint8_t* peerRoleState,
                       const uint8_t* peerBufferedSec, const uint8_t* peerPartnersAtPosition);
  // An "LI" body and a "PP" body from the peer on link; a block that does
  // not parse stores nothing. The block's read pointer moves.
  void savePeerPushedLinkInfo(uint32_t link, ACE_Message_Block& block);
  void savePeerPushedPI(uint32_t link, uint64_t lowestIndex, ACE_Message_Block& block);
  // The store of savePeerPushedPI without telling the partner manager
  // (lowestIndex may be null: none): 0 and the block's V1, V2 and position,
  // or -1 (nothing stored) for a block that does not parse.
  int applyPeerPushedPI(uint32_t link, const uint64_t* lowestIndex, ACE_Message_Block& block, uint8_t& v1,
                        uint8_t& v2, uint64_t& position);
  // 0 and the wanted values (null: not wanted; the set is copied), or -1
  // without a record.
  int getPeerPIInfo(uint32_t link, uint64_t* peerPosition, uint64_t* peerFirstIndex, uint64_t* peerLastEnd,
                    TandemSet* peerPI, uint8_t* partnersBehind, uint8_t* partnersAhead);
  // The peer on link failed to deliver range: it leaves the tandem map for
  // link and link's peer set. Asks for the descriptor without waiting (a
  // command thread); while it is being fetched nothing changes.
  void receivedPeerPIFailed(uint32_t link, const P2P::Network::IndexTandem& range);
  // range was dropped here: it leaves every link's pushed set, so it is
  // pushed as new later. Nothing while the descriptor is being fetched.
  void removePIFromPushedPI(const P2P::Network::IndexTandem& range);
  // Every range of link's peer set enters the tandem map for link.
  void addPartnerToTandemLink(uint32_t link);
  // link leaves every set of the tandem map; dropRecord frees its record.
  void removePartnerFromTandemLink(uint32_t link, bool dropRecord);
  // Each FixPoS link with a position and a first index gets [first, position].
  void updateCdsTandemLink();
  // Some link's peer holds index. links is not read nor changed.
  bool checkIndexInPeerPI(uint64_t index, std::unordered_map<uint32_t, uint8_t>& links);
  // The tandem map starts at piece 1, has no gap of more than one step and
  // reaches index.
  bool isAllIndexDispatchable(uint64_t index, uint32_t step);
  // link has a record and seconds is 0 or more than seconds have passed
  // since the last push to it.
  bool needPushPI(uint32_t link, uint32_t seconds);
  // Writes the "PP" body for link into block: 0; -1 a portal or CDS child
  // asked each second, this node in role 6, or too early; -2 not due; -3
  // role state 6 here; -4 no CmdLinkInfo; -5 the peer is in role state 6.
  // info is filled on its first use. sp: the source point (null: uuid's).
  int getPIToPushForOneLink(FloodSourcePoint* sp, uint32_t link, bool force, uint32_t seconds, SPInfoToPush& info,
                            ACE_Message_Block& block);
  // The push step of getPIToPushForOneLink: 0 written; -1 role state 6 or
  // too early. A pushed set older than 30 000 ms is emptied first.
  int wrapPIToPush(uint32_t link, bool force, uint32_t seconds, uint64_t peerPosition, SPInfoToPush& info,
                   ACE_Message_Block& block);
  // Each link goes into out under the second of its last push (0: never).
  void sortCmdLinkByPushTime(const std::vector<uint32_t>& links, std::multimap<uint32_t, uint32_t>& out);
  // The partners' average lag behind position and lead ahead of it, in
  // seconds at byteRate (each at most 255 a peer); 0 for no peers.
  void getPartnerAPIEGap(uint64_t position, uint32_t byteRate, uint8_t& behind, uint8_t& ahead);
  // [first index, position] of each FixPoS peer (partnersOnly: partners
  // and candidates, from at most 75 s of byteRate behind the position).
  void getFixPoSChildFromTo(bool partnersOnly, bool includeKicked, uint32_t byteRate,
                            std::map<uint32_t, P2P::Network::IndexTandem>& out);
  // The tandem map's entries, for tests.
  void getTandemMapForTesting(std::map<P2P::Network::IndexTandem, std::set<uint32_t>>& out);
  bool isPITimeoutForTesting(uint32_t link) { return isPITimeout(link); }

  // ---- Data-link window allocation, for the data-download part (its one
  // caller). Offers the data links of the partners and, unless
  // withoutFixed, of the FixPoS links, less the kicked ones, those not in
  // allowed (when it is not empty), those in refused and, with
  // skipPITimeout, those (FixPoS links excepted) whose peer's set timed
  // out. A command link's average delay runs over its data links with a
  // window; those not in notOffered are offered: their status is copied
  // into statuses (an entry there is kept; the caller frees them all). The
  // tandem map is walked over the range of needed for at most 30 windows
  // (entries whose links all lack a pushed-PI record go); a link with
  // offered data links whose delay is within 10 x the entry's best (at
  // least 100 ms, any from 60000 ms) gets the entry's windows in windows
  // under (class, holders) with classFirst, else (holders, class), holders
  // being the entry's links up to 3 (maps made as needed, the caller's).
  // Each offered data link of a command link in windows goes into dataToCmd
  // and into order under (delay / 100, (peer position / step / 10) x 2^32 +
  // delay). The sum of their windows. Lock A, then (released) lock B; the
  // partner manager and the link relation before either.
  uint32_t getAllAvailCwnd(bool withoutFixed, bool skipPITimeout, bool classFirst, const std::set<uint64_t>& needed,
                           uint32_t step, uint32_t unit, const std::unordered_map<uint32_t, uint8_t>& allowed,
                           const std::unordered_map<uint32_t, uint8_t>& refused,
                           const std::unordered_map<uint32_t, uint8_t>& notOffered,
                           std::unordered_map<uint32_t, uint32_t>& dataToCmd,
                           std::unordered_map<uint32_t, ACTransferStatus*>& statuses, CwndOrder& order,
                           std::unordered_map<uint32_t, WindowMap*>& windows);
  // The urgency windows of range (clipped to the needed range) by class:
  // width w = unit x floor(30 x step / unit) (at least one unit), the class
  // of x min((x - n) / w, 4) for the smallest needed index n; windows run
  // from range.first, each starting one unit after the last, the one of the
  // range end's class ending at range.second. Only windows holding a needed
  // index are appended. needed must not be empty; a unit of 0 counts as 1.
  static void cutWindows(const P2P::Network::IndexTandem& range, uint32_t step, uint32_t unit,
                         const std::set<uint64_t>& needed, std::vector<std::pair<uint8_t, P2P::Network::IndexTandem>>& out);

  // ---- Link kicking (ConnLinkManagerKick.cpp). Scores are made under lock
  // A; the partner manager, the seed and relay lookups come before it, and
  // links are kicked and commands sent after it.

  // Chooses links to kick by sp's role state (4 the relay rules unless this
  // is a CDS node, 3 the fixed-portal rule, 6 nothing at all, returning at
  // once), adds them, then copies the kick-list entries of kind 0 or 2 into
  // out.
  void saveCmdLinkToKick(FloodSourcePoint* sp, std::map<uint32_t, uint8_t>& out);
  // Each entry of kicks whose link is a command link here and whose kind is
  // above the stored one enters the kick list; the others leave kicks. Then
  // kind 1 closes a fixed-portal or seed peer's link (role state 3, 5 or 6)
  // and asks any other peer with CmdKickLink kind 2; kind 3 closes.
  void addKickCmdLink(std::map<uint32_t, uint8_t>& kicks);
  // The CDS kick candidates of this source at position (kind 2) and
  // byteRate go into out.
  void getSeedKickOption(uint64_t position, uint32_t byteRate, SeedKickOptions& out);

  // Test seam until the peer reports fill this list: link joins the FixPoS
  // list. setKickForTesting stores kind whatever was stored.
  void setKickForTesting(uint32_t link, uint8_t kind);
  void setFixPoSForTesting(uint32_t link);

 private:
  // At most one child of a full fixed portal, kind 1.
  void getFixPortalKickLink(FloodSourcePoint* sp, const RegistrySPFacts& facts, std::map<uint32_t, uint8_t>& out);
  // The relay rules: FixPoS links the buffer no longer needs, then the
  // surplus over 35 command links.
  void saveRelayCmdLinkToKick(const RegistrySPFacts& facts, std::map<uint32_t, uint8_t>& out);

  struct DataPeer {
    P2P::Network::NodeSmartPt node;
    uint32_t linkType;
  };
  // What a peer pushed and what was pushed to it (times of
  // SystemTimer::gettimeofday, zero for never).
  struct PushedPIInfo {
    uint64_t peerPosition = 0;
    uint64_t peerFirstIndex = 0;
    uint64_t peerLastEnd = 0;
    TandemSet peerPI;
    TandemSet pushed;
    ACE_Time_Value lastPush = ACE_Time_Value::zero;
    ACE_Time_Value piReceived = ACE_Time_Value::zero;  // zero after an empty set
    ACE_Time_Value pushedReset = ACE_Time_Value::zero;
    uint8_t partnersBehind = 0;
    uint8_t partnersAhead = 0;
  };
  typedef std::map<P2P::Network::IndexTandem, std::set<uint32_t>> TandemMap;

  // Frees every record and releases the partner manager.
  ~SrcConnLinkManager() override;
  SrcConnLinkManager(const SrcConnLinkManager&) = delete;
  SrcConnLinkManager& operator=(const SrcConnLinkManager&) = delete;

  void removeDataLinksLocked(const std::vector<uint32_t>& links);
  uint32_t cmdLinkSizeLocked(bool includeKicked) const;

  // More than 20 000 ms since link's peer set came, or no record.
  bool isPITimeout(uint32_t link);
  // The source point's piece step (0 when unknown), read without a lock.
  uint32_t pieceStep();
  // The descriptor's step of a valid descriptor: false while it is being
  // fetched or when there is none.
  bool sourceStep(uint32_t& step);
  // Under lock B. Empty ranges change nothing.
  void addTandemLinkLocked(const P2P::Network::IndexTandem& range, uint32_t link, uint32_t step);
  void removeTandemLinkLocked(const P2P::Network::IndexTandem& range, uint32_t link, uint32_t step);
  void removeLinkFromTandemLocked(uint32_t link);

  std::unordered_map<uint32_t, ACTransferStatus*> status_;  // owned
  std::unordered_map<uint32_t, CmdLinkInfo*> cmdLinks_;     // owned
  std::unordered_map<uint32_t, std::string> linkToNode_;
  std::unordered_map<std::string, uint32_t> nodeToLink_;
  ACE_Thread_Mutex lockA_;
  std::string uuid_;
  std::unordered_map<uint32_t, DataPeer> dataPeers_;
  std::map<uint32_t, uint8_t> kickList_;
  std::map<uint32_t, uint8_t> fixPoS_;
  // Taken before A and B by the stores of a peer's pushes and by the removal
  // of a command link: a push read against the stored set is applied before
  // another push or the removal of its record can come between.
  ACE_Recursive_Thread_Mutex pushLock_;
  ACE_Thread_Mutex lockB_;
  std::unordered_map<uint32_t, PushedPIInfo> pushedPI_;  // lock B
  TandemMap tandem_;                                     // lock B; keys never overlap
  PartnerManager* partners_;                             // one reference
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
  // The pushed piece-index bookkeeping of SrcConnLinkManager.
  void saveCmdLinkInfo(const char* uuid, uint32_t link, bool resetPush, const uint64_t* peerPosition,
                       const uint64_t* peerFirstIndex, const uint64_t* peerLastEnd, const TandemSet* peerPI,
                       const uint64_t* lowestIndex, const std::vector<PIChangedInfo>* changes,
                       const uint8_t* partnersBehind, const uint8_t* partnersAhead,
                       const uint8_t* peerIsPortalOrCdsChild, const uint8_t* peerFreeCapability,
                       const uint8_t* peerRoleState, const uint8_t* peerBufferedSec,
                       const uint8_t* peerPartnersAtPosition);
  void savePeerPushedLinkInfo(const char* uuid, uint32_t link, ACE_Message_Block& block);
  void savePeerPushedPI(const char* uuid, uint32_t link, uint64_t lowestIndex, ACE_Message_Block& block);
  // A peer's "PP" body stored as savePeerPushedPI stores it, with no lowest
  // index and without the partner manager: 0, -1 when it does not parse or
  // the source is unknown.
  int applyPeerPushedPI(const char* uuid, uint32_t link, ACE_Message_Block& block);
  int getPeerPIInfo(const char* uuid, uint32_t link, uint64_t* peerPosition, uint64_t* peerFirstIndex,
                    uint64_t* peerLastEnd, TandemSet* peerPI, uint8_t* partnersBehind, uint8_t* partnersAhead);
  void receivedPeerPIFailed(const char* uuid, uint32_t link, const P2P::Network::IndexTandem& range);
  void removePIFromPushedPI(const char* uuid, const P2P::Network::IndexTandem& range);
  void addPartnerToTandemLink(const char* uuid, uint32_t link);
  void removePartnerFromTandemLink(const char* uuid, uint32_t link, bool dropRecord);
  void updateCdsTandemLink(const char* uuid);
  bool checkIndexInPeerPI(const char* uuid, uint64_t index, std::unordered_map<uint32_t, uint8_t>& links);
  bool isAllIndexDispatchable(const char* uuid, uint64_t index, uint32_t step);
  bool needPushPI(const char* uuid, uint32_t link, uint32_t seconds);
  // -1 as well for an unknown source.
  int getPIToPushForOneLink(const char* uuid, FloodSourcePoint* sp, uint32_t link, bool force, uint32_t seconds,
                            SPInfoToPush& info, ACE_Message_Block& block);
  int wrapPIToPush(const char* uuid, uint32_t link, bool force, uint32_t seconds, uint64_t peerPosition,
                   SPInfoToPush& info, ACE_Message_Block& block);
  void sortCmdLinkByPushTime(const char* uuid, const std::vector<uint32_t>& links,
                             std::multimap<uint32_t, uint32_t>& out);
  // behind and ahead 0 for an unknown source.
  void getPartnerAPIEGap(const char* uuid, uint64_t position, uint32_t byteRate, uint8_t& behind, uint8_t& ahead);
  void getFixPoSChildFromTo(const char* uuid, bool partnersOnly, bool includeKicked, uint32_t byteRate,
                            std::map<uint32_t, P2P::Network::IndexTandem>& out);
  void getTandemMapForTesting(const char* uuid, std::map<P2P::Network::IndexTandem, std::set<uint32_t>>& out);
  // True for an unknown source, as for a link without a record.
  bool isPITimeoutForTesting(const char* uuid, uint32_t link);

  // SrcConnLinkManager::getAllAvailCwnd of uuid's registry; 0 (nothing
  // changed) for an unknown source.
  uint32_t getAllAvailCwnd(const char* uuid, bool withoutFixed, bool skipPITimeout, bool classFirst,
                           const std::set<uint64_t>& needed, uint32_t step, uint32_t unit,
                           const std::unordered_map<uint32_t, uint8_t>& allowed,
                           const std::unordered_map<uint32_t, uint8_t>& refused,
                           const std::unordered_map<uint32_t, uint8_t>& notOffered,
                           std::unordered_map<uint32_t, uint32_t>& dataToCmd,
                           std::unordered_map<uint32_t, ACTransferStatus*>& statuses, CwndOrder& order,
                           std::unordered_map<uint32_t, WindowMap*>& windows);

  // Link kicking of uuid's registry; nothing (out or kicks left empty) for
  // an unknown source.
  void saveCmdLinkToKick(const char* uuid, FloodSourcePoint* sp, std::map<uint32_t, uint8_t>& out);
  void addKickCmdLink(const char* uuid, std::map<uint32_t, uint8_t>& kicks);
  // A CDS node's links to shed over all sources: with the reserve
  // MAXCONNNODE / 10 bounded to 10..50 and the CDS free capability below it,
  // up to reserve - free capability (source uuid, link) pairs, highest
  // scores first, from the sources whose buffer is not live and whose
  // source is for media play.
  void saveSeedCmdLinkToKick(std::vector<std::pair<std::string, uint32_t>>& out);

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
