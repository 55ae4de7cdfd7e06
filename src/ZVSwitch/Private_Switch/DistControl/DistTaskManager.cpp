/*
 * Keeps a table of distribution tasks keyed by uuid, prints their progress and, when one is
 * removed, stops its data flow and tells the registered listeners. Methods that update a record
 * read the stream's statistics first, change the record under lock_, and print a copy after
 * letting the lock go. Removal does not stop the transfer itself: it queues a numbered request,
 * which onMessage later picks up on a message-manager thread and hands to the relay and the seed.
 * init must have succeeded for such requests to be queued, and fini discards those still waiting.
 */
#include "Private_Switch/DistControl/DistTaskManager.h"

#include <ace/Guard_T.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Private_Switch/DistControl/BufferLRUManager.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistRelay/DistRelay.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/SourcePointAccess.h"
#include "Private_Switch/SourceController/SourcePointSeam.h"
#include "Private_Switch/SourceController/SourceStream.h"
#include "Private_System/MessageManager.h"
#include "Private_System/SystemTimer.h"
#include "Private_System/ZVIdentity.h"
#include "Private_Util/TimeText.h"
#include "Private_Util/ZVApp.h"
#include "platform/Utf.h"

namespace P2P {
namespace Switch {

// The trailing spaces belong to the key: removeTask compares the whole string, so an unpadded uuid
// would be treated as an ordinary task.
const char* const DistTaskManager::BACKGROUND_UUID = "seed background task                    ";

namespace {

const char* const kBackgroundShort = "seed background task";

// Shortens a uuid for display only: one of 40 characters that starts with "3fa9c" prints as
// "3fa9c...", and other lengths print whole.
std::string shortUuid(const std::string& uuid) {
  if (uuid == DistTaskManager::BACKGROUND_UUID) return kBackgroundShort;
  if (uuid.size() == 40) return uuid.substr(0, 5) + "...";
  return uuid;
}

std::string timeOfDay(const ACE_Time_Value& t) { return timeToText(static_cast<time_t>(t.sec()), true); }

// Codes whose removal is told to the listeners, and which message tells it.
unsigned int noticeFor(uint32_t code) {
  switch (code) {
    case 3275:
      return DistTaskManager::MSG_TASK_FAILED;
    case 3311:
    case 4208:
    case 4209:
    case 4210:
    case 4212:
      return DistTaskManager::MSG_TASK_STOPPED;
    default:
      // 0 means that no listener is told; removeTask tests for it before posting.
      return 0;
  }
}

// The answer travels in the StopRequest to the relay's downloadFinished. None of these codes
// appears in noticeFor, so a removal with one of them posts no notice.
bool stopsData(uint32_t code) { return code == 3274 || code == 3279 || code == 3309; }

}  // namespace

void DistTaskInfo::dump(const char* note) const {
  if (P2P::Util::ZVApp::getConsole()) return;

  FloodSPManager* sps = FloodSPManager::instance();
  const unsigned int spCount = sps != nullptr ? sps->getSPCount() : 0;
  BufferLRUManager* store = BufferLRUManager::instance();
  const uint64_t written = store != nullptr ? store->getWrittenPieces() : 0;
  const uint32_t nodes = SourcePointSeam::nodeSize(uuid);

  // One character can take up to four bytes in UTF-8, hence the factor 4; the 512 covers the fixed
  // text and the numbers.
  std::vector<char> buf(512 + uuid.size() + 4 * (name.size() + message.size() + owner.size()) +
                        (note != nullptr ? std::strlen(note) : 0));
  std::string text = "\n";
  // Sizes are divided before they are narrowed, so the 32-bit value holds up to 4 TiB. The
  // division drops the remainder: 1536 bytes print as 1k.
  std::snprintf(buf.data(), buf.size(), "SP:%d_%d %s %s state:%d/%d got:%u/%uk disc:%d", static_cast<int>(spCount),
                role, shortUuid(uuid).c_str(), zv::platform::toUtf8(name).c_str(), state, code,
                static_cast<unsigned int>(received / 1024), static_cast<unsigned int>(fileLen / 1024),
                static_cast<int>(written));
  text += buf.data();
  std::snprintf(buf.data(), buf.size(), "\n Node:%u DS:%uk US:%uk lnk:%u", nodes, downSpeed / 1024, upSpeed / 1024,
                static_cast<unsigned int>(links));
  text += buf.data();
  text += " add:" + timeOfDay(added);
  // A zero time means that the event has not happened, so a task removed before its first progress
  // report shows "fini:" but no "start:".
  if (started != ACE_Time_Value::zero) text += " start:" + timeOfDay(started);
  if (finished != ACE_Time_Value::zero) text += " fini:" + timeOfDay(finished);
  if (!owner.empty()) text += " By:" + owner;
  if (!message.empty()) text += " " + zv::platform::toUtf8(message);
  if (note != nullptr) text += std::string("  ***") + note + "***";
  text += "\n";

  // The text is complete by now, so the console lock covers just one write and the lines of one
  // task stay together.
  ACE_Guard<ACE_Recursive_Thread_Mutex> console(*P2P::System::SysCoutLock::instance());
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

DistTaskManager* DistTaskManager::instance() { return DistTaskManagerSingleton::getInstance(); }

DistTaskManager::DistTaskManager() : registered_(false), nextStop_(0) {}

DistTaskManager::~DistTaskManager() {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  // The table holds plain pointers and unbind_all drops just the entries, so the records are
  // deleted first.
  for (TaskMap::iterator it = tasks_.begin(); it != tasks_.end(); ++it) delete (*it).int_id_;
  tasks_.unbind_all();
}

int DistTaskManager::init() {
  P2P::System::MessageManager* mm = P2P::System::MessageManager::instance();
  if (mm == nullptr || mm->registerHandler(this) != 0) {
    ACE_ERROR((LM_ERROR, "[DistTaskManager::init]failed to register with the message manager\n"));
    return -1;
  }
  registered_ = true;
  return 0;
}

void DistTaskManager::fini() {
  // The exchange lets one caller through, so a repeated fini does nothing. Clearing the flag first
  // also makes later stopTask calls return before they queue anything.
  if (!registered_.exchange(false)) return;
  P2P::System::MessageManager* mm = P2P::System::MessageManager::instance();
  if (mm != nullptr) mm->deRegisterHandler(getMsgHandle());
  ACE_Guard<ACE_Thread_Mutex> guard(stopLock_);
  stops_.clear();
}

// Fills out as far as the source point allows. Without facts for the uuid, out keeps its zeros,
// and saveStatInfo then writes those over the earlier figures.
void DistTaskManager::fillStatInfo(const char* uuid, BasicTaskInfo& out) {
  SourcePointAccess* access = SourcePointAccess::instance();
  SourcePointAccess::Facts facts;
  if (access == nullptr || uuid == nullptr || !access->getFacts(uuid, facts)) return;
  out.roleValue = static_cast<uint8_t>(facts.roleCode);
  out.received = access->getHeldBytes(uuid);
  SourceStream* stream = access->getStream(uuid);
  if (stream == nullptr) return;
  out.downSpeed = stream->getDownSpeed0();
  out.upSpeed = stream->getUpLoadSpeed();
  out.links = static_cast<uint16_t>(stream->getConnectNum());
  // Until the stream is ready the length stays 0, which saveStatInfo stores as "not known yet".
  if (stream->isReady()) out.fileLenWithoutMeta = stream->getFileLenWithoutMeta();
}

void DistTaskManager::saveStatInfo(const BasicTaskInfo& stats, DistTaskInfo* task) {
  task->received = stats.received;
  task->downSpeed = stats.downSpeed;
  task->upSpeed = stats.upSpeed;
  task->links = stats.links;
  // A length once known is kept: with 0 stored, a reading of 5000 is taken, and a later reading of
  // 6000 changes nothing.
  if (task->fileLen == 0) task->fileLen = stats.fileLenWithoutMeta;
  task->role = stats.roleValue;
}

int DistTaskManager::addTask(const DistTaskInfo& task) {
  int result;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    DistTaskInfo* copy = new DistTaskInfo(task);
    result = tasks_.bind(task.uuid, copy);
    // bind did not take the pointer, either because the uuid is already present or because it
    // failed, so the copy still belongs to this method.
    if (result != 0) delete copy;
  }
  task.dump("add task");
  return result;
}

int DistTaskManager::setTaskProgress(const char* uuid, uint32_t code, const wchar_t* text) {
  if (uuid == nullptr) return -1;
  BasicTaskInfo stats;
  fillStatInfo(uuid, stats);
  DistTaskInfo shown;
  const char* note = nullptr;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    DistTaskInfo* task = nullptr;
    if (tasks_.find(uuid, task) != 0) return -1;
    // removeTask marks the record some time before it unbinds it; a late report arriving in
    // between must not set the task running again.
    if (task->state == DistTaskInfo::STATE_REMOVED) return 0;
    task->state = DistTaskInfo::STATE_RUNNING;
    if (task->started == ACE_Time_Value::zero) task->started = P2P::System::SystemTimer::gettimeofday();
    task->code = static_cast<int>(code);
    task->message = text != nullptr ? text : L"";
    saveStatInfo(stats, task);
    // Code 3280 marks the download as done. The state was set to running just above, so a later
    // report with another code moves it back to running.
    if (code == 3280) {
      task->state = DistTaskInfo::STATE_DOWNLOADED;
      note = "download OK";
    }
    shown = *task;
  }
  shown.dump(note);
  return 0;
}

int DistTaskManager::setFileInfo(const char* uuid, const wchar_t* name, uint64_t length) {
  if (uuid == nullptr) return -1;
  BasicTaskInfo stats;
  fillStatInfo(uuid, stats);
  DistTaskInfo shown;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    DistTaskInfo* task = nullptr;
    if (tasks_.find(uuid, task) != 0) return -1;
    task->name = name != nullptr ? name : L"";
    // With a length of 0 and none stored, saveStatInfo below can still supply the stream's own
    // length.
    if (length != 0) task->fileLen = length;
    saveStatInfo(stats, task);
    shown = *task;
  }
  shown.dump(nullptr);
  return 0;
}

int DistTaskManager::getTaskInfo(const char* uuid, DistTaskInfo& out, bool dump) {
  if (uuid == nullptr) return -1;
  BasicTaskInfo stats;
  fillStatInfo(uuid, stats);
  {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    DistTaskInfo* task = nullptr;
    if (tasks_.find(uuid, task) != 0) return -1;
    // The fresh figures go into the stored record as well as into the caller's copy.
    saveStatInfo(stats, task);
    out = *task;
  }
  if (dump) out.dump(nullptr);
  return 0;
}

// Works in two locked steps with the stop request between them, so that lock_ is free while
// stopTask runs. An unknown uuid still gets its stop request and notices; just the answer is -1.
int DistTaskManager::removeTask(const char* uuid, uint32_t code, const wchar_t* text) {
  if (uuid == nullptr) return -1;
  const std::string key(uuid);
  BasicTaskInfo stats;
  fillStatInfo(uuid, stats);
  {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    DistTaskInfo* task = nullptr;
    if (tasks_.find(key, task) == 0) {
      task->state = DistTaskInfo::STATE_REMOVED;
      task->finished = P2P::System::SystemTimer::gettimeofday();
      task->code = static_cast<int>(code);
      task->message = text != nullptr ? text : L"";
      saveStatInfo(stats, task);
    }
  }
  // The background task's record has been marked and timed but stays in the table, with no stop
  // request and no notice.
  if (key == BACKGROUND_UUID) return 0;

  stopTask(key, stopsData(code));

  DistTaskInfo* removed = nullptr;
  bool existed;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    const unsigned int notice = noticeFor(code);
    // A notice needs a listener, a non-empty text and a listed code: 3275 with a text posts
    // MSG_TASK_FAILED, 3275 without one posts nothing.
    if (!listeners_.empty() && text != nullptr && *text != L'\0' && notice != 0) {
      P2P::System::MessageManager* mm = P2P::System::MessageManager::instance();
      for (uint32_t handle : listeners_) {
        // Each receiver deletes its message, so every listener needs an object of its own.
        ErrHookMsg* msg = new ErrHookMsg;
        msg->uuid = key;
        msg->text = text;
        if (mm == nullptr || mm->postMessage(handle, notice, msg) < 0) delete msg;
      }
    }
    // Looked up again because the lock was released in between. Of two threads removing the same
    // uuid, just one finds the record here and deletes it; the other returns -1.
    existed = tasks_.find(key, removed) == 0;
    if (existed) tasks_.unbind(key);
  }
  if (!existed) return -1;
  // Once unbound, the record can be reached by this call alone, since the other methods use its
  // pointer just under lock_.
  removed->dump("******task removed******");
  delete removed;
  return 0;
}

void DistTaskManager::addErrHookMsgH(uint32_t handle) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  // A set keeps one entry per handle, so registering twice does not double the notices.
  listeners_.insert(handle);
}

void DistTaskManager::getErrHookMsgH(std::set<uint32_t>& out) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  out = listeners_;
}

void DistTaskManager::stopTask(const std::string& uuid, bool stop) {
  if (!registered_) return;
  P2P::System::MessageManager* mm = P2P::System::MessageManager::instance();
  if (mm == nullptr) return;
  uintptr_t id;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(stopLock_);
    id = ++nextStop_;
    // Stored before posting, because the message may be delivered on another thread before
    // postMessage returns.
    stops_[id] = StopRequest{uuid, stop};
  }
  // The parameter carries the number itself, starting at 1, and is never dereferenced.
  if (mm->postMessage(getMsgHandle(), MSG_STOP_TASK, reinterpret_cast<void*>(id)) < 0) {
    ACE_Guard<ACE_Thread_Mutex> guard(stopLock_);
    stops_.erase(id);
  }
}

void DistTaskManager::onMessage(P2P::System::Message* msg) {
  if (msg == nullptr) return;
  StopRequest request;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(stopLock_);
    std::map<uintptr_t, StopRequest>::iterator it = stops_.find(reinterpret_cast<uintptr_t>(msg->parameter));
    if (it == stops_.end()) return;
    // Copied out and erased under the lock, so the relay and the seed are called without
    // stopLock_, which is not recursive and which stopTask also takes.
    request = it->second;
    stops_.erase(it);
  }
  DistController* dist = DistController::instance();
  DistRelay* relay = dist != nullptr ? dist->getDistRelay() : nullptr;
  if (relay != nullptr) relay->downloadFinished(request.uuid.c_str(), false, request.stop);
  DistSeed* seed = dist != nullptr ? dist->getSeed() : nullptr;
  if (seed != nullptr) seed->stopCalledByTaskManager(request.uuid.c_str());
}

}  // namespace Switch
}  // namespace P2P
