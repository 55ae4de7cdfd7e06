#ifndef ZV_SWITCH_SWITCHCONTROLLER_H
#define ZV_SWITCH_SWITCHCONTROLLER_H

#include <ace/Event_Handler.h>
#include <ace/INET_Addr.h>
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

  // The network layer's questions about sources. No source store exists
  // yet: nothing is added, found or held locally (-1, -1, false).
  void getFirewallTestingNode(std::vector<P2P::Network::Proto_Addr>& rsList,
                              std::list<P2P::Network::NodeInformation>& nodes) override;
  int addSource(P2P::Network::Source* source) override;
  void saveSource(P2P::Network::Source& source) override;
  void removeSource(const char* id) override;
  int findSourceInformation(const char* id, bool flag, P2P::Network::Source& out) override;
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
  virtual void reloadConfig();
  // sp may be null. -1: no source store yet.
  virtual int findSourceInformation(FloodSourcePoint* sp, const char* id, bool flag, P2P::Network::Source& out);
  // Reads "Switch"/"MODEOFSOURCE" and "Test"/"TESTSRTTP": 1, or -1 when the
  // "Switch" section cannot be opened.
  virtual int initParameter();
  // The source store joins later: 0, nothing created.
  virtual int initPersistence();
  virtual int finiPersistence();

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
  bool testSrttp() const { return testFlag_; }
  int getSourceMode() const { return sourceMode_; }
  // The scheduled timer's id; -1 when none.
  int getTimerId() const { return timerId_; }

  // Registers the one family-3 command factory of the process: 0, 1 when
  // registered already, negative when the registration failed.
  int initCommandFactory();

  // The pool's own answers (ThreadPool::startTask, ThreadPool::stopTask).
  // task stays the caller's; it must leave the pool before it goes.
  int startSPTask(P2P::System::ThreadTask* task);
  void stopSPTask(P2P::System::ThreadTask* task);

  // Buffer size in MB for physical memory in MB (the fallback table).
  static unsigned int bufferSizeForMemory(unsigned int memoryMB);
  // Threads of the source-point pool for the node-type bits and the
  // processor figure.
  static unsigned int spPoolSize(unsigned char nodeType, unsigned int cpuFrequency);

  // Whether node B is a fit other client for asker A, smaller being closer:
  // -3291 the same node, -3292 they cannot reach each other (both checks
  // only with both records, which may be null), -3287 a seed asker and a
  // peer that is not a seed, -3288 two fixed portals, 255 for a seed pair or
  // no capacity left at B, -1 for a pair of roles without a position order,
  // else min(distance / byteRate / 10, 255); 255 for a byte rate of 0. Any
  // thread; reads only its arguments.
  static int checkOCValid(std::vector<P2P::Network::Proto_Addr>& rs, uint32_t byteRate, uint8_t roleA,
                          uint64_t indexA, uint8_t roleB, uint8_t capacityB, uint64_t indexB,
                          P2P::Network::NodeInformation* nodeA, P2P::Network::NodeInformation* nodeB);

  // The timer's services; they join with the controller's services and do
  // nothing until then. Timer thread.
  void OCNatPassthough();
  void computeDCOPri(std::vector<P2P::Network::Proto_Addr>& rs);
  void sendAsyncCmdInMap();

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

  SwitchController(const SwitchController&) = delete;
  SwitchController& operator=(const SwitchController&) = delete;

  Persistence* persistence_;                  // owned; null before initPersistence
  std::list<GetSourceTask*> pendingLookups_;  // owned
  std::atomic<int> sourceMode_;
  std::atomic<bool> testFlag_;
  ACE_Time_Value startTime_;
  std::atomic<unsigned int> bufferSizeMB_;  // 0: not computed yet
  ACE_Time_Value firewallTesterStamp_;
  ACE_Time_Value natPassStamp_;
  ACE_Time_Value dcoStamp_;
  P2P::System::ThreadPool spPool_;
  std::map<std::string, NatPassInfo> natPassTable_;
  std::map<std::string, ACE_Time_Value> lastNatRequest_;
  std::atomic<int> timerId_;  // -1: none
  ACE_Thread_Mutex natLock_;          // the two NAT tables
  ACE_Thread_Mutex persistenceLock_;  // persistence_ and pendingLookups_
  bool factoryRegistered_;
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
};

typedef P2P::System::P2P_Singleton<SwitchController, ACE_Recursive_Thread_Mutex> SwitchControllerSingleton;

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
}  // namespace testing

}  // namespace Switch
}  // namespace P2P

#endif
