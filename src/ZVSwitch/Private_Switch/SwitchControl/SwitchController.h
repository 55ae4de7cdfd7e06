#ifndef ZV_SWITCH_SWITCHCONTROLLER_H
#define ZV_SWITCH_SWITCHCONTROLLER_H

#include <ace/Event_Handler.h>
#include <ace/INET_Addr.h>
#include <ace/Message_Block.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>
#include <ace/Time_Value.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSrcInterface.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Switch/Ground/OCCheck.h"
#include "Private_Switch/Ground/PushedPICodec.h"
#include "Private_Switch/Ground/SwitchServices.h"
#include "Private_System/P2P_Singleton.h"
#include "Private_System/ThreadPool.h"
#include "Private_Util/ZVApp.h"

namespace P2P {
namespace Network {
class Command;
class Source;
class TransportLayer;
}  // namespace Network

namespace Switch {

class FloodSourcePoint;
class GetSourceTask;
class Persistence;

// The switch's centre: brings the switch up on the started network layer and
// takes it down again, reads the switch parameters, runs the 0.1 s timer,
// offers the console keys 'L' and 'P' and owns the pool every source-point
// task runs on.
//
// Threads: ini, fini and reloadConfig run on the core's start-up and shut-down
// thread (reloadConfig and run_cmd on the console thread); handle_timeout on
// the system timer thread; the source-store operations from the network
// layer's threads. Each mutex guards only the members named beside it, and no
// two are held at once.
class SwitchController : public P2P::Network::NodeSrcInterface,
                         public SwitchServices,
                         public PushedPICodec,
                         public OCCheck,
                         public ACE_Event_Handler,
                         public P2P::Util::ConsoleCmd {
 public:
  // Source modes of "Switch"/"MODEOFSOURCE".
  enum { SOURCE_MODE_WEB = 1, SOURCE_MODE_LOCAL = 2 };
  // Bounds of "Switch"/"BUFFERSIZEMB", in MB.
  static const unsigned int MIN_BUFFER_MB = 20;
  static const unsigned int MAX_BUFFER_MB = 1024;

  SwitchController();
  // Releases every queued command and the transport reference it holds.
  ~SwitchController() override;
  static SwitchController* instance();

  // The network layer's questions about sources, answered from the store
  // of initPersistence under the persistence lock. addSource: 1 updated, 0
  // added, -1 without a store (source stays the caller's); saveSource and
  // removeSource do nothing without one.
  //
  // Testers for firewall probing toward rsList: at most once per 10 s,
  // gathered from the source points of that group (none exist yet, so the
  // list stays as it is). Any thread.
  void getFirewallTestingNode(std::vector<P2P::Network::Proto_Addr>& rsList,
                              std::list<P2P::Network::NodeInformation>& nodes) override;
  int addSource(P2P::Network::Source* source) override;
  void saveSource(P2P::Network::Source& source) override;
  void removeSource(const char* id) override;
  int findSourceInformation(const char* id, bool flag, P2P::Network::Source& out) override;
  // The store holds id, or (on portal and CDS nodes) a seed file of it exists.
  bool isSourceInLocal(const char* id) override;

  // Starts the switch: 0; 1 when the timer is already scheduled (the
  // parameters, the persistence and the factory are taken again first); the
  // failing step's negative result, with the earlier steps left in place.
  // RS, RDC and SIS nodes stop after the seed locks.
  virtual int ini();
  // Stops what ini started, in reverse; waits at most 60 s for the source
  // points to go. 0.
  virtual int fini();
  // Console 'L': saves the preferences, reloads the settings files and the
  // distribution, switch and server-role parameters, one console line each.
  void reloadConfig() override;
  // Fills out with the descriptor of id: 0 or more when filled, 4005 when a
  // background fetch or the root servers' answer is awaited (ask again
  // later), -1 on failure (logged). sp may be null; flag: local only (the
  // store and the seed file, no question to the root servers). -1 for an id
  // without a source uuid's shape (isSourceUuidShape), before anything else.
  //
  // The waiting form: on a portal node that lacks the source it asks every
  // root server of the group and waits, polling every 5 ms, until an answer
  // fills the store, every request was answered, or 15 000 ms passed (core
  // clock). Called on a delivering thread (reactor, message loop, command
  // timer: ThreadRole) it acts as the non-waiting form, logged once per
  // process.
  int findSourceInformation(FloodSourcePoint* sp, const char* id, bool flag, P2P::Network::Source& out) override;
  // noWait: instead of waiting, the requests for id go out once (none while
  // one for id is still unanswered) and 4005 comes back at once; the
  // answer's addSource makes a later call succeed. Command handlers and
  // every caller on a delivering thread use this form. Any thread.
  int findSourceInformation(FloodSourcePoint* sp, const char* id, bool flag, P2P::Network::Source& out,
                            bool noWait) override;
  // Reads "Switch"/"MODEOFSOURCE" and "Test"/"TESTSRTTP": 1, or -1 when the
  // "Switch" section cannot be opened.
  virtual int initParameter();
  // Makes the source store after finiPersistence: the in-memory one off an
  // RS node, on an RS the web store (source mode 1) or the local source
  // file's (mode 2); then its ini, whose result is answered (negative:
  // logged). Start-up thread.
  virtual int initPersistence();
  // Waits for and deletes every pending background fetch, drops the
  // requests of the non-waiting lookups, empties the store. 1.
  virtual int finiPersistence();
  // The store's kind, for tests: 0 none, 1 in memory, 2 web, 3 local file.
  int getPersistenceKind();
  // Background fetches not yet found finished.
  int getPendingLookupCount();

  // The 0.1 s tick, on the system timer thread: NAT pass-through, the DCO
  // priority of each root-server group, the queued commands. 0.
  int handle_timeout(const ACE_Time_Value& now, const void* arg) override;
  // 'L' reloads; 'P' runs the portal console in console mode; others nothing.
  void run_cmd(char key) override;

  // The buffer limit of the source points' data buffers in MB: the cached
  // value, else "Switch"/"BUFFERSIZEMB" clamped to 20..1024, else the
  // physical-memory table; cached. Any thread.
  unsigned int getMaxBufferSizeMB();
  // Clamps n to 20..1024, caches it and writes it to the preferences.
  void setMaxBufferSizeMB(unsigned int n);
  bool testSrttp() const override { return testFlag_; }
  int getSourceMode() const { return sourceMode_; }
  // The scheduled timer's id; -1 when none.
  int getTimerId() const { return timerId_; }

  // Registers the one family-3 command factory of the process: 0, 1 when
  // registered already, negative when the registration failed.
  int initCommandFactory();

  // The pool's own answers (ThreadPool::startTask, ThreadPool::stopTask).
  // task stays the caller's; it must leave the pool before it goes.
  int startSPTask(P2P::System::ThreadTask* task) override;
  void stopSPTask(P2P::System::ThreadTask* task) override;

  // Buffer size in MB for physical memory in MB (the fallback table).
  static unsigned int bufferSizeForMemory(unsigned int memoryMB);
  // Threads of the source-point pool for the node-type bits and the
  // processor figure.
  static unsigned int spPoolSize(unsigned char nodeType, unsigned int cpuFrequency);


  // ---- Commands queued until their transport connects.
  // cmd passes to the controller when it is queued (and is released when
  // no transport can be had). node form: the transport the network
  // controller picks toward node (the command stays the caller's for a null
  // node); address form: toward addr over UDP when udp, else a new TCP
  // connection. The transport's type, or -1. Any thread.
  int addAsyncCmdInMap(std::vector<P2P::Network::Proto_Addr>& rs, P2P::Network::NodeInformation* node,
                       P2P::Network::Command* cmd) override;
  int addAsyncCmdInMap(std::vector<P2P::Network::Proto_Addr>& rs, const ACE_INET_Addr& addr, bool udp,
                       P2P::Network::Command* cmd) override;
  // Every tick (timer thread): a connected transport's commands are sent
  // with a fresh request id, a closed one's get do_error(20); both leave the
  // queue and are released, outside the lock.
  void sendAsyncCmdInMap();
  // Commands waiting in the queue.
  size_t getAsyncCmdCount();
  // At stop, after the timer: sends what can go, closes the connections
  // still connecting and gives their commands do_error(20); the queue is
  // then empty.
  void finishAsyncCmds();

  // ---- NAT pass-through: this node probes a peer's outside UDP address
  // with CmdCheckAlive so that the peer's NAT lets the peer's datagrams in.
  // Takes a request for nodeUuid of group rs: renewed at most once per
  // 60 000 ms; none for this node's own uuid or own outside UDP address.
  // Any thread.
  void addNATPass(std::vector<P2P::Network::Proto_Addr>& rs, const std::string& nodeUuid,
                  const ACE_INET_Addr& udp) override;
  // A round at most every 20 000 ms: each entry is probed, at most 4 times
  // in all, then dropped. Timer thread.
  void OCNatPassthough();
  // Drops the entry; when one went and port is not 0 the registries learn
  // port as the node's outside UDP port.
  void removeNATPass(std::vector<P2P::Network::Proto_Addr>& rs, const char* nodeUuid, uint16_t port);
  // A probe's answer says nodeUuid's outside UDP port is port. from is the
  // address the answer came from: the port is stored (in the pending entry
  // and in the registries) only when nodeUuid is the sender's own, i.e. its
  // pending entry was sent to from's ip or the node registry knows it with
  // from's ip as outside ip; otherwise logged and nothing stored.
  void receivedNATPass(std::vector<P2P::Network::Proto_Addr>& rs, const char* nodeUuid, uint16_t port,
                       const ACE_INET_Addr& from);
  // Pending entries, for tests: the send count of key group~uuid, -1 when
  // there is none.
  int getNATPassCount(std::vector<P2P::Network::Proto_Addr>& rs, const std::string& nodeUuid);

  // ---- DCO priority (willingness to stand by as DC; lower is better).
  // 255 when this node is no candidate for rs, else the stored value.
  uint8_t getDCOPri(std::vector<P2P::Network::Proto_Addr>& rs) override;
  // Every tick for each group, at most once per 2000 ms across all groups
  // (timer thread).
  void computeDCOPri(std::vector<P2P::Network::Proto_Addr>& rs);
  void saveDCOPri(std::vector<P2P::Network::Proto_Addr>& rs, uint8_t value);
  // 255 for a group not computed yet.
  uint8_t findDCOPri(std::vector<P2P::Network::Proto_Addr>& rs);
  // 8 x (2a + t) + 7 - s with a = 3 - min(minutes / 30, 3) for the whole
  // minutes elapsed, t 1 with a TCP firewall, s = min(speed / 51200, 7).
  static uint8_t dcoFormula(uint64_t elapsedSeconds, bool tcpFirewall, uint32_t speed);

  // ---- A root server reports how it sees this node (any thread): the
  // outside address, maintainer and region for rs, the firewall and NAT
  // flags; a changed address restarts probing (outside private ranges) and
  // is told to the peers that knew the old one. mtnBy and region may be null.
  void checkRemoteIPChange(std::vector<P2P::Network::Proto_Addr>& rs, P2P::Network::TransportLayer* transport,
                           const ACE_INET_Addr& reported, const char* mtnBy, uint32_t* region) override;

  // ---- Speed limits (per second; 0 means none) under the speed lock.
  // Download: requested pieces, upload: bytes. Any thread.
  void setDownloadSpeedLimit(uint32_t limit);
  void setUploadSpeedLimit(uint32_t limit);
  bool isDownloadLimited(uint32_t second);
  bool isDownloadLimited();
  bool isUploadLimited(uint32_t second) override;
  void checkSecChange(uint32_t second);
  void addDispedStep(uint32_t count);
  void addSentBytes(uint32_t second, uint32_t count) override;

  // ---- The most frequent bit rate per stream kind (kind 1, and all others
  // together); rates of 20 479 or less are ignored, ties go to the smaller
  // rate; 51 200 before any rate or when valid is false. Any thread.
  void saveReadyBR(int kind, bool valid, uint32_t bitRate);
  uint32_t getMostlySavedBR(int kind, bool valid);

 private:
  struct NatPassInfo {
    int count;
    ACE_INET_Addr addr;
    std::vector<P2P::Network::Proto_Addr> rs;
  };
  struct AsyncCmd {
    P2P::Network::TransportLayer* transport;  // one reference held
    P2P::Network::Command* command;           // owned
    ACE_INET_Addr addr;
  };
  struct BitRateTally {
    BitRateTally() : mostly(51200) {}
    ACE_Thread_Mutex lock;
    std::map<uint32_t, uint32_t> counts;
    uint32_t mostly;
  };

  typedef std::vector<P2P::Network::Command*> QueryList;  // one reference each
  // The CmdGetSourceInfo requests of the non-waiting lookups of one uuid.
  struct RSQuery {
    QueryList commands;
    bool sending = false;  // a caller is sending them now
  };

  SwitchController(const SwitchController&) = delete;
  SwitchController& operator=(const SwitchController&) = delete;

  // The formula for rs with speed (the whole time since the start).
  uint8_t getDCOPri(std::vector<P2P::Network::Proto_Addr>& rs, uint32_t speed);
  // False when this node cannot stand by as DC for rs (getDCOPri's 255).
  bool isDCOCandidate(std::vector<P2P::Network::Proto_Addr>& rs);
  // The store's answer for id, or the web store's background fetch (4005);
  // -1 without a store or before the timer runs. Takes the persistence lock.
  int findInStore(const char* id, P2P::Network::Source& out, bool& answered);
  // The seed file of id on portal and CDS nodes: 1 loaded, 0 none, -1 failed.
  int findInSeedFile(const char* id, P2P::Network::Source& out);
  // The root-server group to ask for id; empty when none is known.
  void groupToAsk(FloodSourcePoint* sp, const char* id, std::vector<P2P::Network::Proto_Addr>& rs);
  // Sends one CmdGetSourceInfo for id to every address of rs; the commands
  // sent are appended to sent, one reference each.
  void askRootServers(std::vector<P2P::Network::Proto_Addr>& rs, const char* id, QueryList& sent);
  // Polls until an answer fills the store, every request in sent is
  // answered, or 15 000 ms passed since start (monotonic ms); releases sent.
  int waitRootServers(const char* id, QueryList& sent, uint64_t start, P2P::Network::Source& out);
  int askRootServersOnce(std::vector<P2P::Network::Proto_Addr>& rs, const char* id);
  static void releaseQueries(QueryList& list);
  // Queues {transport (its reference passes here), cmd, addr}; a null
  // transport releases cmd: -1. The transport's type.
  int queueAsyncCmd(P2P::Network::TransportLayer* transport, P2P::Network::Command* cmd, const ACE_INET_Addr& addr);

  Persistence* persistence_;                  // owned; null before initPersistence
  std::list<GetSourceTask*> pendingLookups_;  // owned
  std::atomic<int> sourceMode_;
  std::atomic<bool> testFlag_;
  ACE_Time_Value startTime_;
  std::atomic<unsigned int> bufferSizeMB_;  // 0: not computed yet
  ACE_Time_Value firewallTesterStamp_;
  ACE_Time_Value natPassStamp_;
  // Per group key: the stamp of the last DCO computation.
  std::map<std::string, ACE_Time_Value> dcoStamps_;
  P2P::System::ThreadPool spPool_;
  std::map<std::string, NatPassInfo> natPassTable_;
  std::map<std::string, ACE_Time_Value> lastNatRequest_;
  std::atomic<int> timerId_;  // -1: none
  ACE_Thread_Mutex natLock_;          // the two NAT tables and natPassStamp_
  ACE_Thread_Mutex persistenceLock_;  // persistence_ and pendingLookups_
  bool factoryRegistered_;
  // ini started the client parts (the pool and the tasks on it): fini stops
  // them then, whatever the node type has become meanwhile.
  bool clientPartsStarted_;
  std::map<std::string, uint8_t> dcoPriority_;
  std::list<AsyncCmd> asyncCmds_;
  ACE_Thread_Mutex asyncCmdLock_;
  BitRateTally liveBitRate_;
  BitRateTally otherBitRate_;
  uint32_t downloadLimit_;
  uint32_t downloadCount_;
  uint32_t downloadSecond_;
  uint32_t uploadSecond_;
  uint32_t uploadBytes_;
  uint32_t uploadLimit_;
  ACE_Thread_Mutex speedLock_;  // the six values above
  ACE_Thread_Mutex dcoLock_;    // dcoPriority_
  int persistenceKind_;         // under persistenceLock_
  std::map<std::string, RSQuery> rsQueries_;
  ACE_Thread_Mutex queryLock_;     // rsQueries_
  ACE_Thread_Mutex stampLock_;     // firewallTesterStamp_, dcoStamps_
};

typedef P2P::System::P2P_Singleton<SwitchController, ACE_Recursive_Thread_Mutex> SwitchControllerSingleton;

// Hands step to the test's step recorder, when one is set. Any thread.
void noteSwitchStep(const char* step);

namespace testing {
// Makes ini answer result (0: its own answer again).
void setSwitchIniResult(int result);
// Called (on the calling thread, the timer's for the tick) with each step
// ini, fini and the tick take: "tick" opens a tick. Null stops the calls.
typedef void (*StepRecorder)(const std::string& step);
void setStepRecorder(StepRecorder recorder);
// Physical memory in MB and the processor figure the controller sees
// (0: the machine's own).
void setMachineFigures(unsigned int memoryMB, unsigned int cpuFrequency);
// The scheduled timer's id, -1 when none.
int switchTimerId();
// The seed folder of a uuid in place of the seed-folder manager (null:
// none, so no seed file is found). Set while nothing looks sources up.
typedef std::wstring (*SeedFolderOf)(const std::string& uuid);
void setSeedFolderOf(SeedFolderOf fn);
}  // namespace testing

}  // namespace Switch
}  // namespace P2P

#endif
