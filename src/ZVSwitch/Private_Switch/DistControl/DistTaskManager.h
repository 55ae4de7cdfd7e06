#ifndef ZV_SWITCH_DISTTASKMANAGER_H
#define ZV_SWITCH_DISTTASKMANAGER_H

#include <ace/Functor_T.h>
#include <ace/Hash_Map_Manager_T.h>
#include <ace/Null_Mutex.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>
#include <ace/Time_Value.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "Private_System/MessageHandler.h"
#include "Private_System/P2P_Singleton.h"
#include "ZVSwitchExport.h"

namespace P2P {
namespace Switch {

// The statistics of one task as the source point's stream shows them. Plain
// value; any thread.
class BasicTaskInfo {
 public:
  BasicTaskInfo() : received(0), downSpeed(0), upSpeed(0), links(0), fileLenWithoutMeta(0), roleValue(0) {}

  uint64_t received;            // bytes of the pieces the buffer holds
  uint32_t downSpeed;           // bytes per second
  uint32_t upSpeed;             // bytes per second
  uint16_t links;               // connected links of the stream
  uint64_t fileLenWithoutMeta;  // only once the stream is ready
  uint8_t roleValue;            // the role part's role code
};

// One task of the list. Of the statistics it keeps received, the speeds and
// links; its own length and role follow. Plain value: copies copy every
// field. Any thread.
class DistTaskInfo : public BasicTaskInfo {
 public:
  // States.
  static constexpr int STATE_ADDED = 0;
  static constexpr int STATE_RUNNING = 1;
  static constexpr int STATE_DOWNLOADED = 2;
  static constexpr int STATE_REMOVED = 3;

  DistTaskInfo() : state(0), code(0), fileLen(0), role(0) {}

  std::string uuid;
  std::wstring name;
  int state;
  std::string owner;  // shown as "By"
  ACE_Time_Value added;
  ACE_Time_Value started;  // the first progress report
  int code;                // the last progress or result code
  ACE_Time_Value finished;
  std::wstring message;  // the last progress or result text
  uint64_t fileLen;
  int role;

  // The summary lines of the task on standard output, under the console
  // lock, with "  ***note***" when note is not null; nothing while the core
  // runs in console mode. Reads the source-point, node and piece-store
  // counts, so callers hold none of their own locks.
  void dump(const char* note) const;
};

// The node's distribution tasks by source uuid, and the message handlers
// that hear of failed ones. Any thread may call it; the task lock guards the
// table and the listeners and is never held while statistics are read, a
// record is dumped or another manager is called. Stopping a removed task in
// the seeding and relay objects runs on a message-manager thread.
class DistTaskManager : public P2P::System::MessageHandler {
 public:
  // The seeding side's own background task: never stopped, never removed.
  static const char* const BACKGROUND_UUID;

  // Message types this manager posts.
  static constexpr unsigned int MSG_STOP_TASK = 1;          // to itself
  static constexpr unsigned int MSG_TASK_FAILED = 0x3EC;    // removal with 3275
  static constexpr unsigned int MSG_TASK_STOPPED = 0x3ED;   // 3311, 4208, 4209, 4210, 4212

  // The object of MSG_TASK_FAILED and MSG_TASK_STOPPED: the receiver owns it
  // and deletes it.
  struct ErrHookMsg {
    std::string uuid;
    std::wstring text;
  };

  DistTaskManager();
  // Frees every remaining record under the task lock.
  virtual ~DistTaskManager();
  ZVSWITCH_EXPORT static DistTaskManager* instance();

  void onMessage(P2P::System::Message* msg) override;
  // Registers with the message manager; 0, or -1 when that fails. The
  // switch controller's start.
  virtual int init();
  // Deregisters and drops the stop requests not yet delivered; never from a
  // message-manager thread of this handler.
  virtual void fini();

  // Keeps a copy of task under task.uuid (filled by the caller with the
  // added time and state 0): 0 added, 1 the uuid has a task already (the
  // first record stays), -1 failure. Dumps task with "add task" either way.
  int addTask(const DistTaskInfo& task);
  // A progress report: 0, or -1 for an unknown uuid. text may be null.
  int setTaskProgress(const char* uuid, uint32_t code, const wchar_t* text);
  // 0, or -1 for an unknown uuid. A length of 0 keeps the stored one.
  int setFileInfo(const char* uuid, const wchar_t* name, uint64_t length);
  // A copy of the task with fresh statistics: 0, or -1 for an unknown uuid.
  ZVSWITCH_EXPORT int getTaskInfo(const char* uuid, DistTaskInfo& out, bool dump);
  // Ends the task: 0 when it had a record, -1 otherwise (0 always for the
  // background task, which stays). text may be null.
  int removeTask(const char* uuid, uint32_t code, const wchar_t* text);
  // Adds a message handler id that hears of failed tasks.
  ZVSWITCH_EXPORT void addErrHookMsgH(uint32_t handle);
  void getErrHookMsgH(std::set<uint32_t>& out);

 private:
  struct StopRequest {
    std::string uuid;
    bool stop;
  };

  // Outside the task lock.
  void fillStatInfo(const char* uuid, BasicTaskInfo& out);
  // Callers hold lock_.
  static void saveStatInfo(const BasicTaskInfo& stats, DistTaskInfo* task);
  void stopTask(const std::string& uuid, bool stop);

  DistTaskManager(const DistTaskManager&) = delete;
  DistTaskManager& operator=(const DistTaskManager&) = delete;

  struct UuidHash {
    unsigned long operator()(const std::string& uuid) const {
      return static_cast<unsigned long>(std::hash<std::string>()(uuid));
    }
  };
  typedef ACE_Hash_Map_Manager_Ex<std::string, DistTaskInfo*, UuidHash, ACE_Equal_To<std::string>, ACE_Null_Mutex>
      TaskMap;

  TaskMap tasks_;
  std::set<uint32_t> listeners_;
  ACE_Thread_Mutex lock_;
  std::atomic<bool> registered_;
  // Stop requests posted and not yet delivered, by the number the message
  // carries: a message left queued across fini finds nothing and does nothing.
  ACE_Thread_Mutex stopLock_;
  std::map<uintptr_t, StopRequest> stops_;
  uintptr_t nextStop_;
};

typedef P2P::System::P2P_Singleton<DistTaskManager, ACE_Recursive_Thread_Mutex> DistTaskManagerSingleton;

}  // namespace Switch
}  // namespace P2P

#endif
