#ifndef ZV_SWITCH_DISTSEED_H
#define ZV_SWITCH_DISTSEED_H

#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Time_Value.h>

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <ace/INET_Addr.h>
#include <ace/Thread_Mutex.h>

#include "Private_Network/IndexTandem.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Network/Source.h"
#include "Private_Switch/Ground/TandemSet.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/ThreadPool.h"

class MetaData;

namespace P2P {
namespace Network {
class Command;
class P2PLink;
class TransportLayer;
}  // namespace Network
}  // namespace P2P

namespace P2P {
namespace Switch {

// The seeding side of the distribution engine: which distributed files this
// node holds whole ("integrated"), where their data lies, the seed source
// points started here and their idle and expiry retirement. The distribution
// controller owns the one instance (DistController::initSeed creates it,
// fini stops it, its destructor deletes it); once init has succeeded the
// switch's source-point pool runs it as a periodic task.
//
// Threads: run and the scans on one thread of the source-point pool; the
// accessors and the start requests on command and message threads; init and
// fini on the host's start and stop thread. The main mutex (re-entrant:
// accessors run inside locked operations) guards every table. It is held
// while the switch controller's source lookup runs and seed files load; it
// is released before the task list or the start/stop manager is called.
class DistSeed : public P2P::System::ThreadTask {
 public:
  // Report period of the full seed report, in milliseconds.
  static const uint32_t REPORT_PERIOD_MS = 600000;

  DistSeed();
  // The task must have left the pool (fini) before the object goes.
  ~DistSeed() override;

  // ---- start, periodic body, stop ----------------------------------------

  // Keeps the dynamic-seed flag. 1 and nothing else on a node without the
  // CDS bit and without the flag; else moves finished product downloads
  // into the share folders, adds the background task, scans the seed
  // folders once and starts the periodic task: 0, or -1 when the task
  // cannot be started.
  int init(bool dynamicSeed);
  // One step: each check whose period has passed since its last call. 0.
  int run() override;
  std::wstring getTaskName() override { return L"DistSeed"; }
  // Stops the periodic task, stops and forgets every started seed source
  // point, clears the integrated sources and the expiry schedule. 0.
  int fini();
  bool isActive();

  // ---- accessors (main mutex) --------------------------------------------

  bool isIntegratedSrc(const char* uuid);
  int getIntegratedSrcSize();
  bool isSPStartedSeed(const char* uuid);
  // The start kind of the uuid's seed source point; -1 when none.
  int getStartTaskType(const char* uuid);
  void removeStartedSP(const char* uuid);
  void getStartedSP(std::list<std::string>& out);
  void getAllSrc(std::list<std::string>& out);
  // (uuid, full name) of every integrated uuid that has a full name.
  void getSeedIntegratedSrc(std::list<std::pair<std::string, std::wstring> >& out);
  bool spStarted();
  // "Dist"/"MAXUPLOADTASK" less the started seed source points, never below 0.
  int getFreeCapability(int kind, int ignored = 0);
  // A CDS node, or the dynamic-seed flag with at least one integrated source.
  bool beSeed();
  // Copies the slice piece set of an integrated uuid: 0; else -1.
  int getZvSlicePIS(const std::string& uuid, TandemSet& out);
  // Tests: a uuid integrated with the slice piece set held, as the scan and
  // loadZvSlice leave one.
  void setZvSlicePIS(const std::string& uuid, const TandemSet& held);
  // Tests: the seeding side answers as a running one without its periodic
  // task (a node without the switch's source-point pool); dynamicSeed sets
  // the flag init keeps.
  void setRunningForTesting(bool dynamicSeed = false);

  // ---- start requests and stops ------------------------------------------

  // Starts a seed source point of a source held whole here. kind 0: a
  // peer's request (refused with 3228 within 15 s of a stop, 4216 after a
  // finished multi-server task); 1: a local request; 2: the multi-server
  // upload's own seed. Code 0 when the start was taken. Any thread.
  P2P::System::ErrorCode receiveStartRequest(const char* uuid, uint16_t kind);
  // The task list removed the uuid's task: its seed source point stops.
  void stopCalledByTaskManager(const char* uuid);
  // A multi-server upload of the uuid ended; with remove, later kind-0
  // starts are refused and its task leaves the task list.
  void multiCDSTaskFini(const char* uuid, bool remove);
  // Forgets the ended seed start requests of the start/stop manager.
  void checkSPStart();
  // Seed source points idle for 120 s leave the task list; those idle for
  // 60 s are noted as near their time-out.
  void checkUploadTimeout();
  // The near-time-out uuids idle 120 s or more, by their last upload
  // (oldest first) and as a set; either may be null.
  void getUploadTimeout(std::multimap<ACE_Time_Value, std::string>* byTime, std::set<std::string>* uuids);

  // ---- local data -----------------------------------------------------

  // The folder scan: loads every seed file of every seed folder, renames
  // failing ones to ".err", integrates those whose data is here.
  void checkSrc();
  // Re-checks one source's seed file and data: 0, or a negative code.
  int checkSrc(const char* uuid);
  // The content check of integrated packages whose link file asks for it:
  // one hash job for each not checked since it was integrated. A mismatch
  // takes the source out of the integrated sources (onSHAChecked), and the
  // scans do not integrate it again.
  void checkSHAPush();
  // The hash thread's answer (a message thread).
  void onSHAChecked(const std::string& uuid, int verdict);
  // The message handler that receives the answers.
  unsigned int getSHACheckHandle() const;

  // The expiry check of CDS nodes (while the schedule is not empty).
  void checkTimeoutSHA();
  // Rebuilds the full names of loaded sources from the share folders.
  void updateSHAFileMap();
  // Drops the uuid from the tables of the seeding side.
  void removeSHAFromSeed(const char* uuid, bool flag);
  void removeBindSP(const char* uuid);
  void removeFailedSrcFromAllMap(const std::string& uuid);

  // Loads the seed file at path (downloading: the uuids the relay is
  // downloading). Code 0 when loaded or known; 3274 cannot be examined,
  // 3272 empty, 3285 no uuid in the name, 126 unreadable, 3251 the data did
  // not come. uuid is set from 126 on.
  P2P::System::ErrorCode checkSeedFileLoad(const std::wstring& path, const std::set<std::string>& downloading,
                                           P2P::Network::Source& out, std::string& uuid);
  // Under the main mutex: integrates the loaded uuids whose data is here.
  void getNewIntegratedSrc0(const std::list<std::string>& loaded, const std::set<std::string>& downloading,
                            std::list<std::string>& added);
  // The data path of an integrated, known uuid with a full name: 0; else -1.
  int getFullNameBySHA(const char* uuid, std::wstring& out);
  void addToExpireMap(const std::string& uuid, const P2P::Network::Source* source);
  void removeFromExpireMap(const std::string& uuid, const P2P::Network::Source* source);
  // Moves every finished product download out of the temporary folders.
  void moveAllTmpToShare();
  // One finished download in folder (of share's temporary product folder):
  // its seed file and ".zvmet" into the uuid's seed folder, then the folder
  // to share + uuid + "/". 0; -1 with what could not be moved and the
  // system error (the rest is left where it is).
  static int moveDownloadToShare(const std::wstring& share, const std::wstring& folder, const std::string& uuid,
                                 std::wstring& failed, int& error);
  // Moves (BACKUPEXPIRED) or deletes the uuid's seed, index map and data:
  // 0; -1 while a source point of the uuid exists.
  int moveAllFileToBackup(const std::string& uuid, const std::wstring& dataPath, const std::wstring& backupDir);
  // Whether the link file names a known package of the right length; a bad
  // one is deleted with the package's seed file. uuid gets what was read.
  bool checkZVlinkValid(const std::wstring& linkPath, std::string& uuid);
  // The same against known, the package's source when the caller holds it
  // (null: the switch controller's lookup).
  bool checkZVlinkValid(const std::wstring& linkPath, std::string& uuid, const P2P::Network::Source* known);
  // The head of a meta file against the source's meta blocks and uuid.
  static bool checkSavedMetaList(P2P::Network::Source& source, const std::wstring& metaPath, const std::wstring& folder,
                                 std::vector<MetaData>& metas, uint32_t& rawMetaLen);
  // The slice files of a package in folder (named by the uuid): 0 loaded,
  // 1 no lock needed or not taken, -1 failure.
  int loadZvSlice(const P2P::Network::Source& source, const std::wstring& folder);
  // A finished download becomes a dynamic seed: 0, or -1.
  int addSPStartedSHA(const char* uuid, const std::wstring& fullName);
  // Every downloadable file of the share folders: path -> file name, and in
  // byName mode name -> paths (a slice folder counts as one entry).
  void getAllDownloadableFiles(int ignored, bool byName, std::map<std::wstring, std::wstring>& pathToName,
                               std::map<std::wstring, std::set<std::wstring> >& nameToPaths);
  int getAllDownloadableFiles0(const std::wstring& shareRoot, const std::wstring& folder, bool byName, bool recurse,
                               std::map<std::wstring, std::wstring>& pathToName,
                               std::map<std::wstring, std::set<std::wstring> >& nameToPaths);
  // Deletes the backup files of share folders short of space.
  void checkDiscSpace();

  // ---- index servers, seed reports and CDS contacts ----------------------
  // Every sender reads the root servers first and sends nothing without
  // them; behind a UDP firewall toward them a request is queued for TCP
  // (addAsyncCmdInMap), else sent without waiting.

  // A CDS node is its own index server. Elsewhere, while beSeed holds, the
  // root servers are asked for 128 (at most every 300 s). Any thread.
  void getIndexServer();
  // Replaces the index servers; on a node without the CDS bit every
  // integrated source is then reported in full. Command threads.
  void setIndexServer(const std::vector<P2P::Network::Proto_Addr>& servers);
  // Drops the first equal entry (a report to it timed out); an emptied list
  // asks for servers at once.
  void removeIndexServer(const P2P::Network::Proto_Addr& server);
  void backupIndexServer(std::vector<P2P::Network::Proto_Addr>& out);
  // Reports uuids with op (1 new, 2 removed, 3 full) to every index server
  // in CmdSeedReport batches of 20; nothing on a CDS node, without root
  // servers or without index servers.
  void seedReport(const std::list<std::string>& uuids, uint8_t op);
  // The next run sends a full report.
  void toReportAll();
  // Keeps the NAT mapping toward the index servers open (CmdNoPara notices).
  void NATPing();
  // Three CmdSeedExit to every index server (not on CDS nodes, nor behind a
  // UDP firewall).
  void notifyExit();
  // CmdRecCDS to every "RECCDS" address.
  void notifySyncCDS();
  // A CDS node registered (CmdCDSRegister): node is kept with a reference;
  // uuids is "u1;u2 u3;..." (the first ends at ';', later ones at ';' or
  // ' '). A registration of another uuid at the same outside address is
  // replaced: the CDS came back with a new uuid.
  void receivedCDSRegister(P2P::Network::NodeInformation* node, const char* uuids);
  // The uuids of such a text (a peer's): empty pieces are left out; null
  // gives none.
  static void splitRegisteredUuids(const char* text, std::set<std::string>& out);
  void getOutCDSNodeUUID(std::set<std::string>& out);
  // Tests: the uuids of the registration of a CDS node; false when none.
  bool getCDSRegistration(const std::string& nodeUuid, std::set<std::string>& uuids);
  // The confirmed, connected command link to node (one reference for the
  // caller, who releases it), or null: a new link is opened, a connected
  // unconfirmed one is asked to confirm (CmdSimpleOP operation 1), a closed
  // one forgotten. Link mutex.
  P2P::Network::P2PLink* checkOutCdsLink(P2P::Network::NodeInformation* node);
  // The CmdSimpleOP answer came over linkId: that link is the node's,
  // confirmed; another link recorded for the node is closed.
  void saveOutCdsLink(uint32_t linkId, const char* nodeUuid);
  // Tests: the node's link entry; false when none.
  bool getOutCdsLink(const std::string& nodeUuid, uint32_t& linkId, bool& confirmed);
  // CDS nodes: the seed command links that the registries choose to shed
  // (ConnLinkManager::saveSeedCmdLinkToKick) enter their sources' kick
  // lists with kind 0.
  void kickCDSLink();

  // ---- requests parked until a source point can serve -------------------
  // Park a CmdCDSStopDownload (move) or CmdMultiCDSUpload (start) request
  // of uuid: requestId, the transport it came on (referenced while parked)
  // and the peer's address (null: the transport's remote address). The same
  // request again (id and address) changes nothing; another replaces it.
  void hookMoveRequest(const char* uuid, uint32_t requestId, P2P::Network::TransportLayer* transport,
                       ACE_INET_Addr* addr);
  void hookStartRequest(const char* uuid, uint32_t requestId, P2P::Network::TransportLayer* transport,
                        ACE_INET_Addr* addr);
  // Drops parked requests older than 20 s; answers the start requests whose
  // source point now serves (CmdMultiCDSUpload: node uuid, speed in KiB/s,
  // code 0). The main mutex is released before answering.
  void checkHookRequest();
  // Tests: how many requests are parked.
  size_t getHookedCount(bool start);

  // The uuid of a seed file's name (".zvseed": 40 hexadecimal characters;
  // ".seed": after the last '_', else before the first): 0, or -1.
  static int getUUIDFromSeedName(const std::wstring& path, std::string& uuid);

 private:
  DistSeed(const DistSeed&) = delete;
  DistSeed& operator=(const DistSeed&) = delete;

  struct Period {
    ACE_Time_Value last;
    uint32_t ms;
  };

  // The folder of the package whose link file (in share) is link: the
  // link's save-to folder, or without one the package's own folder of that
  // share folder; empty unless every member is there with its length.
  static std::wstring packageFolder(const std::wstring& share, const std::string& uuid, const std::wstring& link);
  // Finds the data of each source in the share folders and records it as
  // the source's full name. Takes lock_ only to record.
  void updateFullNames(const std::map<std::string, P2P::Network::Source>& sources);
  // Callers hold lock_.
  bool due(Period& period, const ACE_Time_Value& now);
  void dropSource(const std::string& uuid);

  ACE_Recursive_Thread_Mutex lock_;
  std::map<std::string, int> integrated_;
  std::map<std::string, uint16_t> startedSP_;
  std::map<std::string, int> finishedMulti_;
  std::multimap<long, std::string> expireMap_;
  std::map<std::wstring, std::set<std::string> > filesLoaded_;
  std::map<std::string, std::wstring> fullNames_;
  std::map<std::string, TandemSet> slicePIS_;
  std::map<std::string, ACE_Time_Value> waitingData_;
  std::map<std::string, ACE_Time_Value> recentRequests_;
  std::map<std::string, ACE_Time_Value> stopTimes_;
  std::list<std::string> nearTimeout_;
  std::map<std::string, ACE_Time_Value> seedFailures_;
  bool dynamicSeed_;
  bool running_;
  uint32_t reportPeriod_;

  class SHACheckHandler;
  SHACheckHandler* shaHandler_;
  // Integrated uuids checked (or found without a check to make) since they
  // were integrated; dropSource forgets them.
  std::set<std::string> shaChecked_;
  // Uuids whose data failed the content check: the scans leave them out
  // until a finished download registers them again (addSPStartedSHA).
  std::set<std::string> shaMismatched_;

  Period scan_, report_, uploadTimeout_, natPing_, spStart_, shaPush_, expiry_, syncNotice_, cdsKick_, hooks_;

  // Sends cmd (one reference, which passes) to server for rs as the
  // senders above do; negative when it could not go.
  static int sendTo(std::vector<P2P::Network::Proto_Addr>& rs, P2P::Network::Command* cmd,
                    const P2P::Network::Proto_Addr& server, bool notice);
  static void rootServers(std::vector<P2P::Network::Proto_Addr>& out);

  struct Registration {
    P2P::Network::NodeSmartPt node;
    ACE_Time_Value time;
    std::set<std::string> uuids;
  };
  struct OutLink {
    uint32_t linkId;
    bool confirmed;
  };
  // A request waiting for its source point; holds one transport reference.
  struct Parked {
    uint32_t requestId;
    P2P::Network::TransportLayer* transport;
    ACE_INET_Addr addr;
    ACE_Time_Value at;
  };
  void hookRequest(std::map<std::string, Parked>& table, const char* uuid, uint32_t requestId,
                   P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr);
  static void releaseParked(std::map<std::string, Parked>& table);
  void closeOutCdsLinks();

  // The index servers (own mutex, never held while sending).
  ACE_Thread_Mutex indexLock_;
  std::vector<P2P::Network::Proto_Addr> indexServers_;
  // When the root servers were last asked for index servers (run thread).
  ACE_Time_Value indexRequest_;
  bool indexRequested_;
  // Main mutex.
  std::map<std::string, Registration> registrations_;
  std::map<std::string, Parked> parkedMoves_;
  std::map<std::string, Parked> parkedStarts_;
  // Outside-CDS command links by node uuid (link mutex).
  ACE_Thread_Mutex linkLock_;
  std::map<std::string, OutLink> outCdsLinks_;
};

}  // namespace Switch
}  // namespace P2P

#endif
