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
#include "Private_System/P2P_Singleton.h"
#include "Private_Switch/DistControl/TandemSet.h"
#include "Private_Switch/SwitchControl/PIChangedInfo.h"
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

  // The pushed piece-index block ("PP" body), the link-information block
  // ("LI" body) and the piece-index set block. Piece indexes are 1-based
  // piece starts and ranges are inclusive (TandemSet.h); packed indexes are
  // scaled by stepKB x 1024 (PackedIndex.h). The writers empty block and
  // leave exactly the encoded bytes in it; the readers look only at
  // [rd_ptr, wr_ptr) of block, move rd_ptr past what they read and, on
  // failure, leave block, the sets and every out value as they were. No
  // state of their own: the caller owns and locks the sets. Any thread.

  // Writes the ranges of current that the peer lacks by what was pushed to
  // it last: the range holding or preceding peerPosition and those after it,
  // at most 30, less those equal to a range of lastPushed; lastPushed then
  // becomes those (at most 30) ranges. The span announced is current's
  // first start and its largest end. flag is not used.
  static void wrapPIToPush(bool flag, bool mediaPlay, uint8_t stepKB, bool portalChild, uint8_t freeCapability,
                           uint8_t roleState, uint8_t v1, uint8_t v2, uint8_t v3, uint8_t v4, uint64_t position,
                           uint64_t peerPosition, uint8_t g1, uint8_t g2, const TandemSet& current,
                           TandemSet& lastPushed, ACE_Message_Block& block);
  // Reads a block of wrapPIToPush into peerSet, the set kept for linkID.
  // changes may be null; otherwise each change of peerSet is appended. 1
  // when peerSet was empty (it takes the ranges as they are) or no range
  // came; 0 when the ranges were merged in after peerSet was cut to
  // [firstIndex, lastEnd]; -1 when byte 0 is not 5, a field or packed index
  // runs past the block, a width is not 0, 1, 2, 4 or 8, a range is empty
  // (reversed, or starting at 0) or ranges come under an empty span.
  // Reading stops at the first pair that takes no byte or that leaves 1024
  // bytes or more behind it.
  static int parsePeerPushedPI(uint32_t linkID, TandemSet& peerSet, ACE_Message_Block& block,
                               std::vector<PIChangedInfo>* changes, bool& mediaPlay, bool& portalChild,
                               uint8_t& freeCapability, uint8_t& roleState, uint8_t& v1, uint8_t& v2, uint8_t& v3,
                               uint8_t& v4, uint64_t& firstIndex, uint64_t& position, uint64_t& lastEnd,
                               uint8_t& g1, uint8_t& g2);
  // Writes the link-information block with set as a piece-index set block
  // of stepBytes (wrapPISet: set keeps at most its 100 longest ranges).
  static void wrapLinkInfoToPush(uint8_t stepKB, uint64_t firstIndex, uint64_t position, uint8_t gapA,
                                 uint8_t gapB, uint8_t freeCapability, uint8_t roleState, uint8_t dcoPri,
                                 bool flagL, uint8_t bufferValue, uint8_t partnerValue, uint32_t stepBytes,
                                 TandemSet& set, ACE_Message_Block& block);
  // Reads a block of wrapLinkInfoToPush; the ranges of its set block are
  // added to set. 0; -1 when byte 0 is not 0 or the block, its set block
  // included, is cut short or names a bad width.
  static int parsePushedLinkInfo(ACE_Message_Block& block, uint8_t& stepKB, uint64_t& firstIndex,
                                 uint64_t& position, uint8_t& gapA, uint8_t& gapB, uint8_t& freeCapability,
                                 uint8_t& roleState, uint8_t& dcoPri, bool& flagL, uint8_t& bufferValue,
                                 uint8_t& partnerValue, TandemSet& set);

  // Writes set as a piece-index set block: u16 count, then (count > 0) u32
  // step, the first start as two u32 words, and per range a u32 gap from
  // the range before (not for the first) and a u32 length, both in steps,
  // all big-endian. Above 100 ranges the shortest are first taken out of
  // set (ties: the earlier start goes first). A step of 0 writes count 0,
  // logged, and leaves set alone.
  static void wrapPISet(TandemSet& set, uint32_t step, ACE_Message_Block& block);
  // Reads a piece-index set block, adding its ranges to set and its step to
  // step. 0; 1 for count 0 (step untouched); -1 when the block is shorter
  // than its count says or a range runs past 64 bits.
  static int parsePISet(ACE_Message_Block& block, TandemSet& set, uint32_t& step);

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
