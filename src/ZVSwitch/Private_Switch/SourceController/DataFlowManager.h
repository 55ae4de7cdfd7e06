#ifndef ZV_SWITCH_DATAFLOWMANAGER_H
#define ZV_SWITCH_DATAFLOWMANAGER_H

#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>
#include <ace/Time_Value.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Private_System/P2P_Singleton.h"
#include "Private_System/ThreadPool.h"

class SourceStream;

namespace P2P {
namespace Switch {

class FloodSourcePoint;

// The node's own flow figures; copied whole to callers.
struct NodeStatInfo {
  NodeStatInfo()
      : maxSpeed(0), inSpeed(0), outSpeed(0), inBytes(0), inBytesPrev(0), outBytes(0), outBytesPrev(0),
        prevTime(ACE_Time_Value::zero) {}
  uint32_t maxSpeed;  // largest receive-plus-send sample of any cycle
  uint32_t inSpeed;   // smoothed, bytes per second
  uint32_t outSpeed;
  uint64_t inBytes;
  uint64_t inBytesPrev;
  uint64_t outBytes;
  uint64_t outBytesPrev;
  ACE_Time_Value prevTime;  // of the previous cycle; zero before the first
};

// A command link's speeds in KiB/s, at most 65535 each.
struct InOutSpeedKB {
  uint16_t inSpeed;
  uint16_t outSpeed;
};

// Counts the bytes the switch receives and sends per source, command link,
// data link and for the node, and turns them into speeds at most every
// 2000 ms on a worker of the source-point pool. Reports come from source-point
// and network threads, readers from any thread. Three locks (source, command
// link, data link with the node record), each held alone, never nested, and
// never while calling out (except the cycle writing into the stream objects
// under the source lock).
class DataFlowManager : public P2P::System::ThreadTask {
 public:
  DataFlowManager();
  ~DataFlowManager() override;
  static DataFlowManager* instance();

  // Joins the switch controller's source-point pool: its answer (0, 1 when in
  // it already, negative). fini: run answers -1 from now on, and the task leaves the pool.
  int init();
  void fini();

  // -1 once stopped; else one cycle when more than 2000 ms have passed since
  // the previous one (or the clock went back), then 0 (-1 when stopped meanwhile).
  int run() override;
  std::wstring getTaskName() override { return L"DataFlowManager"; }
  // One statistics cycle, whatever the time since the last.
  void doSpeedStat();

  // A received piece of bytes at pieceIndex (0: bytes of several pieces,
  // counted by the source point's piece step). Link ids of 0 are skipped;
  // leaveOutSource skips the source's figures.
  void saveInFlow(FloodSourcePoint* sp, uint32_t dataLink, uint32_t cmdLink, uint64_t bytes, uint64_t pieceIndex,
                  bool leaveOutSource);
  // The same for a source known by uuid and piece step (the body of the above).
  void saveInFlow(const std::string& uuid, uint32_t step, uint32_t dataLink, uint32_t cmdLink, uint64_t bytes,
                  uint64_t pieceIndex, bool leaveOutSource);
  // Sent bytes; nothing at all for data link 0 or a count not above 0.
  void saveOutFlow(FloodSourcePoint* sp, uint32_t dataLink, uint32_t cmdLink, int64_t bytes);
  void saveOutFlow(const std::string& uuid, uint32_t dataLink, uint32_t cmdLink, int64_t bytes);

  void getNodeFlowInfo(NodeStatInfo& out);
  uint32_t getNodeMaxStatSpeed();
  // 0, or -1 for a source without a record (outputs untouched).
  int getSrcFlowSpeed(const std::string& uuid, uint32_t& in, uint32_t& out);
  int getSrcFlowBytes(const std::string& uuid, uint64_t& in, uint64_t& out);
  int getSrcInFlow(const std::string& uuid, uint32_t& pieces, uint64_t& in);
  // 0 for an unknown source.
  uint32_t getSrcStartSlowInSpeed(const std::string& uuid);

  // KiB/s, a speed above 65535 KiB/s given as 65535; zeros for an unknown link.
  InOutSpeedKB getCmdLinkStatSpeed(uint32_t link);
  // 0 and the time of the first byte sent; -1 when unknown or nothing sent.
  int getCmdLinkFirstOutTime(uint32_t link, ACE_Time_Value& out);
  // Replaces out with the last (at most 10) received piece indexes, oldest first.
  void getCmdLinkRecIndex(uint32_t link, std::vector<uint64_t>& out);
  // Appends (link id, KiB/s) of the links sending (receiving) at 1024 B/s or
  // more, fastest first, until out holds count entries.
  void getFastOutCmdLink(uint32_t count, std::vector<std::pair<uint32_t, uint32_t>>& out);
  void getFastInCmdLink(uint32_t count, std::vector<std::pair<uint32_t, uint32_t>>& out);
  // Resets one direction of a command link's figures, or (link 0) of every
  // command link of the source.
  void clearCmdLinkStatSpeed(const std::string& uuid, bool inDirection, uint32_t link);

  void removeSP(const std::string& uuid);
  void dataLinkRemoved(const std::vector<uint32_t>& links);
  void cmdLinkRemoved(uint32_t link);

  // Most samples kept per direction of a command link, and received indexes.
  static const size_t SAMPLE_COUNT = 15;
  static const size_t RECENT_INDEX_COUNT = 10;
  static const int CYCLE_MS = 2000;

 protected:
  // The stream objects of all source points by uuid, each with a reference
  // for the caller (FloodSPManager::getAllSourceStream). Tests put their own in.
  virtual void getAllSourceStream(std::map<std::string, SourceStream*>& out);

 private:
  struct DataLinkRecord {
    uint32_t cmdLink = 0;
    uint64_t inBytes = 0;
    uint64_t outBytes = 0;
  };
  struct SourceRecord {
    uint32_t pieces = 0;
    uint64_t inBytes = 0, outBytes = 0;
    uint64_t inBytesPrev = 0, outBytesPrev = 0;
    uint32_t inSpeed = 0, outSpeed = 0;
    uint32_t slowInSpeed = 0;
    ACE_Time_Value firstIn = ACE_Time_Value::zero, firstOut = ACE_Time_Value::zero;
  };
  struct CmdLinkRecord {
    uint64_t inBytes = 0, outBytes = 0;
    uint64_t inBytesPrev = 0, outBytesPrev = 0;
    uint32_t inSpeed = 0, outSpeed = 0;
    std::deque<uint32_t> inSamples, outSamples;
    std::deque<uint64_t> recentIndex;
    ACE_Time_Value firstIn = ACE_Time_Value::zero, firstOut = ACE_Time_Value::zero;
  };

  void getFastCmdLink(bool out, uint32_t count, std::vector<std::pair<uint32_t, uint32_t>>& result);

  std::unordered_map<uint32_t, DataLinkRecord> dataLinks_;
  std::unordered_map<std::string, SourceRecord> sources_;
  std::unordered_map<uint32_t, CmdLinkRecord> cmdLinks_;
  NodeStatInfo node_;
  ACE_Thread_Mutex dataLinkLock_;
  ACE_Thread_Mutex cmdLinkLock_;
  ACE_Thread_Mutex sourceLock_;
  std::atomic<bool> stop_;

  DataFlowManager(const DataFlowManager&) = delete;
  DataFlowManager& operator=(const DataFlowManager&) = delete;
};

typedef P2P::System::P2P_Singleton<DataFlowManager, ACE_Recursive_Thread_Mutex> DataFlowManagerSingleton;

}  // namespace Switch
}  // namespace P2P

#endif
