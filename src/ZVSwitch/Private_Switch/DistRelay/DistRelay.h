#ifndef ZV_SWITCH_DISTRELAY_H
#define ZV_SWITCH_DISTRELAY_H

#include <ace/INET_Addr.h>
#include <ace/Thread_Mutex.h>
#include <ace/Time_Value.h>

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Private_Network/IndexTandem.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Switch/SourceController/MetaData.h"
#include "Private_System/ThreadPool.h"

namespace P2P {
namespace Switch {

// The relay side of the distribution engine, owned by the distribution
// controller (DistController::getDistRelay): download requests for sources
// this node fetches from other CDS nodes or peers, their scheduling within
// the node's download capacity, retries with back-off, registration with the
// synchronising CDS nodes, and what the other parts ask about a source's CDS
// nodes. Once init has run, the switch's source-point pool runs it as a
// periodic task.
//
// Threads: run on one pool thread; the requests and queries on command and
// message threads. The main mutex guards every table but the product
// requests, which have their own; neither is held while the seeding side,
// the start/stop manager, the task list or the network is called.
class DistRelay : public P2P::System::ThreadTask {
 public:
  // Kinds of request, by the requests that carry them.
  enum REQUEST_TYPE {
    REQUEST_MULTI_TASK = 0,  // a multi-server download task of this node
    REQUEST_PUSH = 1,        // a pushed uuid list, or another local process
    REQUEST_DOWNLOAD = 2,    // a multi-server download request
    REQUEST_RELAY = 3        // a multi-server relay request; overrides
  };

  // Periods of run's steps, in ms.
  static const unsigned int CHECK_REGISTERED_MS = 2000;
  static const unsigned int CHECK_SP_START_MS = 2000;
  static const unsigned int CDS_REGISTER_MS = 10000;
  static const unsigned int PV_CHECK_MS = 30000;
  static const unsigned int PV_TIMEOUT_MS = 60000;
  static const unsigned int SYNC_LINK_MS = 1000;
  // Push downloads running at once.
  static const unsigned int MAX_PUSH_DOWNLOADS = 3;
  // Back-off per ended start, and its ceiling (ms).
  static const unsigned int RETRY_STEP_MS = 5000;
  static const unsigned int RETRY_MAX_MS = 60000;

  DistRelay();
  ~DistRelay() override;

  // Sets the timers to now, starts the periodic task, sets the running
  // flag: 0, or the pool's error. Host thread.
  int init();
  // Clears the running flag, stops the task, forgets the ended relay starts
  // and every downloading uuid, and stops their source points. 0.
  int fini();
  bool isActive();

  int run() override;
  std::wstring getTaskName() override { return L"DistRelay"; }

  // A download request: -1 while stopped or for the task list's seed
  // pseudo-uuid; -3274 for a source held here as a file; -3228 for a source
  // point that is stopping; 1 when the source is always seeded here, or is
  // downloading already; 2 for a repeated request that is no relay request;
  // 0 registered and scheduled. The lists may be null.
  int registerDownloadRequest(const char* uuid, uint16_t type, const std::vector<ACE_INET_Addr>* startingCDS,
                              const std::vector<std::string>* syncCDS, const std::vector<ACE_INET_Addr>* syncAddrs,
                              const std::vector<std::string>* outDirs);
  // Ends the uuid's download (completed: it finished; dropData: its
  // temporary data goes too).
  void downloadFinished(const char* uuid, bool completed, bool dropData);

  // ---- queries --------------------------------------------------------

  // MAXUPLOADTASK / 5 less the downloading sources, never below 0.
  uint32_t getFreeCapability(int kind, int ignored);
  bool isDownloadingSrc(const std::string& uuid);
  void getDownloadingSrc(std::set<std::string>& out);
  // The type of the uuid's latest request; -1 when none.
  int getRequestType(const std::string& uuid);
  void getStartingCDS(const std::string& uuid, std::set<ACE_INET_Addr>& out);
  void getSyncCDSAddr(const std::string& uuid, std::set<ACE_INET_Addr>& out);
  void getDedicatedSyncCDS(const std::string& uuid, std::set<std::string>& out);
  void getDedicatedOutDir(const std::string& uuid, std::set<std::string>& out);
  void clearDedicatedSyncCDS(const std::string& uuid);
  void addNotDispNode(const std::string& uuid, const std::string& node);
  void removeNotDispNode(const std::string& uuid, const std::string& node);
  // With a non-empty dedicated-out-dir set the node joins it and the
  // not-dispatched nodes.
  void checkDedicatedOutDir(const std::string& uuid, const std::string& node);
  // link id -> 0 of the uuid's sync CDS links and not-dispatched links.
  void getSyncCDSCmdLink(const std::string& uuid, std::map<uint32_t, uint8_t>& sync,
                         std::map<uint32_t, uint8_t>& notDispatched);
  void receivedFailedSHA(const std::string& uuid, const P2P::Network::Proto_Addr& from);
  void addRegisteredSyncCDS(const P2P::Network::Proto_Addr& addr, const std::string& nodeUuid);
  void getRegisterSyncCDS(std::map<P2P::Network::Proto_Addr, std::string>& out);
  void registeredCDSTimeout(const P2P::Network::Proto_Addr& addr);
  // The uuid's product-request pieces; false when there is no request.
  bool isPvRequest(const std::string& uuid, std::set<P2P::Network::IndexTandem>& out);
  void refreshPvRequestTime(const std::string& uuid, const std::set<P2P::Network::IndexTandem>& pieces);
  void saveHookMetaList(const std::string& uuid, const std::list<MetaData>& metas);
  // 0 and the parked list; -1 when none is parked.
  int getHookMetaDataList(const std::string& uuid, std::list<MetaData>& out);

  // ---- steps of run (tests call them directly) ------------------------

  // The scheduler: starts due sources within the capacity.
  void checkRegisteredSrc();
  // Reschedules the sources whose relay start ended.
  void checkSPStart();
  // CmdCDSRegister to every synchronising CDS: 0, or -1 without targets.
  int cdsRegister();
  void checkPvRequestTimeout();
  void updateSyncCDSCmdLink();

  // Tests: running without the periodic task (the test calls the steps).
  void startForTesting();
  // The ended relay starts as checkSPStart takes them.
  void rescheduleEnded(const std::list<std::string>& ended);
  // Tests: the uuids waiting in the schedule with their due times (ms of
  // wall-clock time), in due order; the attempt count (0 when none).
  std::vector<std::pair<uint64_t, std::string> > getScheduleForTesting();
  uint16_t getAttemptCountForTesting(const std::string& uuid);
  void setAttemptCountForTesting(const std::string& uuid, uint16_t count);
  size_t getPushDownloadCountForTesting();
  // Tests: whether node is kept as not dispatched for uuid.
  bool isNotDispNodeForTesting(const std::string& uuid, const std::string& node);
  // The downloadFinished calls so far, oldest first (tests).
  struct FinishedCall {
    std::string uuid;
    bool completed;
    bool dropData;
    bool onMessageLoop;  // made on a message-manager thread
  };
  std::vector<FinishedCall> finishedCalls();

 private:
  DistRelay(const DistRelay&) = delete;
  DistRelay& operator=(const DistRelay&) = delete;

  struct PvRequest {
    ACE_Time_Value last;
    std::set<P2P::Network::IndexTandem> pieces;
  };
  struct Period {
    ACE_Time_Value last;
    unsigned int ms;
  };
  // One request the scheduler took.
  struct Taken {
    std::string uuid;
    uint16_t type;
  };

  static bool due(Period& period, const ACE_Time_Value& at);
  static uint64_t nowMs();
  // Under lock_.
  void schedule0(const std::string& uuid, uint64_t dueMs);
  void unschedule0(const std::string& uuid);
  void addDedicatedSyncCDS0(const std::string& uuid, const std::vector<std::string>& nodes,
                            const std::vector<ACE_INET_Addr>& addrs);
  void addDedicatedOutDir0(const std::string& uuid, const std::vector<std::string>& dirs);
  void removeSHAFromAllMap0(const std::string& uuid);
  // The uuid with the highest attempt count above 2, whose count goes back
  // to 1; empty when none.
  std::string getMaxPushedSHA0();
  bool alwaysSeed(const std::string& uuid, const std::vector<ACE_INET_Addr>* syncAddrs);
  // Gives up the sources every target reports as failing their digest.
  void checkFailedUUID(const std::vector<P2P::Network::Proto_Addr>& targets);
  // Whether both the seed file and the meta file are in the uuid's seed folder.
  static bool seedFilesExist(const std::string& uuid);
  // One taken request; true when it counts as started, false when it
  // ended (ended set) or waits for another pass (ended clear).
  bool startTaken(const Taken& taken, bool& ended);

  ACE_Thread_Mutex lock_;
  std::multimap<uint64_t, std::string> schedule_;
  std::map<std::string, uint8_t> scheduled_;
  std::map<std::string, uint16_t> requestTypes_;
  std::map<std::string, uint8_t> downloading_;
  std::map<std::string, uint8_t> pushDownloads_;
  std::map<std::string, uint16_t> attempts_;
  std::map<std::string, std::set<std::string> > dedicatedSyncCDS_;
  std::map<std::string, std::set<std::string> > dedicatedOutDirs_;
  std::map<std::string, std::set<std::string> > notDispNodes_;
  std::map<std::string, std::set<ACE_INET_Addr> > startingCDS_;
  std::map<std::string, std::set<ACE_INET_Addr> > syncCDSAddrs_;
  std::map<std::string, std::list<uint32_t> > syncCDSLinks_;
  std::map<std::string, std::list<uint32_t> > notDispLinks_;
  std::map<std::string, std::list<MetaData> > hookMetas_;
  std::multimap<std::string, P2P::Network::Proto_Addr> failedDigests_;
  std::map<P2P::Network::Proto_Addr, std::string> registeredSyncCDS_;
  bool running_;
  bool taskStarted_;
  Period checkRegistered_;
  Period checkStart_;
  Period register_;
  Period pvCheck_;
  Period syncLinks_;

  ACE_Thread_Mutex pvLock_;
  std::map<std::string, PvRequest> pvRequests_;

  ACE_Thread_Mutex finishedLock_;
  std::vector<FinishedCall> finished_;
};

}  // namespace Switch
}  // namespace P2P

#endif
