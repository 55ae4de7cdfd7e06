/*
 * Keeps the table of sources this node can upload and starts, limits and ends their uploads. A
 * scan loads seed files, looks for their data in the share folders and enters a source in
 * integrated_ once a path for it is known; start requests then fill startedSP_, and timeouts,
 * failed content checks or expiry take sources out again. run() decides under lock_ which periodic
 * steps are due and carries them out after releasing it. The maps are shared between threads and
 * guarded by lock_, which is recursive because locked methods call each other. init() must bring
 * finished downloads into place before its first scan, and updateFullNames() must come before
 * getNewIntegratedSrc0().
 */
#include "Private_Switch/DistSeed/DistSeed.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/DistMetaFile.h"
#include "Private_Switch/DistControl/DistSPStartStopManager.h"
#include "Private_Switch/DistControl/DistSeedLock.h"
#include "Private_Switch/DistControl/DistTaskManager.h"
#include "Private_Switch/DistControl/FileHashThread.h"
#include "Private_Switch/DistControl/SeedDirManager.h"
#include "Private_Switch/DistControl/SeedFile.h"
#include "Private_Switch/DistRelay/DistRelay.h"
#include "Private_Switch/Ground/ConsoleOutputLock.h"
#include "Private_Switch/Ground/NetworkCallMediaInterface.h"
#include "Private_Switch/Ground/SourceUuid.h"
#include "Private_Switch/Ground/SwitchServices.h"
#include "Private_Switch/SourceController/Connector.h"
#include "Private_Switch/SourceController/DistFileBuffer.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/MetaData.h"
#include "Private_Switch/SourceController/SourcePointAccess.h"
#include "Private_Switch/SourceController/SourceStream.h"
#include "Private_System/MessageManager.h"
#include "Private_System/SystemTimer.h"
#include "Private_System/TimeElapsed.h"
#include "platform/FileMove.h"
#include "platform/Utf.h"

namespace P2P {
namespace Switch {

using P2P::Network::NetworkUtil;
using P2P::Network::NodeInformation;
using P2P::Network::Source;
using P2P::System::ErrorCode;

namespace {

// Periods of the steps in run(), in milliseconds. The constructor copies them into the Period
// fields that due() tests; the report period is not among them, as it comes from reportPeriod_.
const uint32_t kScanMs = 10000;
const uint32_t kUploadCheckMs = 30000;
const uint32_t kNatPingMs = 240000;
const uint32_t kSPStartMs = 2000;
const uint32_t kSHAPushMs = 5000;
const uint32_t kExpiryMs = 20000;
const uint32_t kSyncNoticeMs = 10000;
const uint32_t kCDSKickMs = 2000;
const uint32_t kHookMs = 1000;

// Ages measured with atLeast(). An upload whose last reported time is 60000 ms old is listed as
// near its timeout, and at 120000 ms it may be removed or evicted.
const uint32_t kNearTimeoutMs = 60000;
const uint32_t kTimeoutMs = 120000;
const uint32_t kRecentRequestMs = 120000;
// A request of kind 0 is refused for 15000 ms after a stop. The stop time is kept for 30000 ms,
// and that must stay the longer of the two, or the clean-up would cut the refusal short.
const uint32_t kStopRefuseMs = 15000;
const uint32_t kStopKeepMs = 30000;
const uint32_t kWaitDataMs = 300000;
const uint32_t kFailedSeedMs = 120000;

// Equals 5 * 1024 * 1024 * 1024. checkDiscSpace() also asks for a tenth of the disk, so on large
// disks that second limit is the one that counts.
const uint64_t kMinFreeBytes = 5368709120ull;
const size_t kUuidChars = 40;

std::wstring widen(const std::string& text) { return zv::platform::fromUtf8(text); }
std::string narrow(const std::wstring& text) { return zv::platform::toUtf8(text); }

ACE_Time_Value now() { return P2P::System::SystemTimer::gettimeofday(); }

// At least ms since `since`, or the clock went back before it.
bool atLeast(const ACE_Time_Value& at, const ACE_Time_Value& since, uint32_t ms) {
  // Counting a stamp that lies ahead of the clock as old enough means that setting the clock back
  // ends a wait early instead of stretching it.
  if (since > at) return true;
  ACE_Time_Value span = at - since;
  // Microseconds are cut to whole milliseconds, so a span of 1 s and 999999 us counts as 1999 ms
  // and does not reach a limit of 2000. Widening the seconds to 64 bits first keeps long spans,
  // such as one from a zero stamp, from overflowing.
  return static_cast<uint64_t>(span.sec()) * 1000 + span.usec() / 1000 >= ms;
}

// Length and shape must both fit. The callers use this before a text from a file name or a request
// becomes a map key or part of a path.
bool isFileUuid(const std::string& text) { return text.size() == kUuidChars && isSourceUuidShape(text); }

bool endsWith(const std::wstring& text, const wchar_t* suffix) {
  const size_t n = std::wcslen(suffix);
  // The length test comes first because size() - n is unsigned and would wrap around for a text
  // shorter than the suffix.
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

bool startsWith(const std::wstring& text, const std::wstring& prefix) {
  // A plain text comparison that knows nothing of path components: "/a/bc" starts with "/a/b". To
  // match whole folders the prefix has to end in "/".
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// One name inside a folder, without the folder's path. The dir flag comes from lstat, so it is
// false for a symbolic link even if its target is a folder.
struct Entry {
  std::wstring name;
  bool dir;
};

// The entries of folder ("." and ".." left out). Symbolic links to folders
// count as files, so a scan never follows them into a loop. False when the
// folder does not open.
bool listFolder(const std::wstring& folder, std::vector<Entry>& out) {
  const std::string path = narrow(folder);
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return false;
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    const std::string full = path + (path.empty() || path.back() == '/' ? "" : "/") + e->d_name;
    // An entry that vanished between readdir and lstat is skipped and does not fail the listing.
    if (::lstat(full.c_str(), &st) != 0) continue;
    out.push_back(Entry{widen(e->d_name), S_ISDIR(st.st_mode)});
  }
  ::closedir(d);
  return true;
}

// Follows symbolic links, so a link whose target is gone counts as missing.
bool pathExists(const std::wstring& path) {
  struct stat st;
  return ::stat(narrow(path).c_str(), &st) == 0;
}

// Follows symbolic links, unlike Entry::dir: a link to a folder is a folder here but a file in a
// listing.
bool isFolder(const std::wstring& path) {
  struct stat st;
  return ::stat(narrow(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t fileLength(const std::wstring& path) {
  struct stat st;
  // Returns -1 for a missing path and for anything that is not a regular file. Zero is the valid
  // length of an empty file, so callers have to test for >= 0.
  if (::stat(narrow(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

// A folder path without its final "/", as rename wants it.
std::string folderPath(const std::wstring& folder) {
  // The size test keeps a lone "/" whole, while "/a/b//" becomes "/a/b".
  std::string path = narrow(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The last component of a folder path.
std::wstring folderName(const std::wstring& folder) {
  // The final "/" is cut before the name is taken, so "/s/abc/" is handed on as "/s/abc".
  std::wstring path = folder;
  while (path.size() > 1 && path.back() == L'/') path.pop_back();
  return NetworkUtil::getName(path.c_str());
}

// Callers take any nonzero result as a failure and read errno straight afterwards, so nothing that
// could change errno may be put between the two.
int moveReplace(const std::wstring& from, const std::wstring& to) { return zv::platform::moveFileReplace(from, to); }

// The result is dropped on purpose: a file that is already gone is as good as removed. For a
// symbolic link the link goes, not its target.
void removeFile(const std::wstring& path) { ::unlink(narrow(path).c_str()); }

// One console line of the seeding side, under the library's console lock.
void printLine(const std::string& line) { printConsoleLine(line); }

// The switch controller's local, non-waiting lookup: true when out was filled.
bool lookupSource(const std::string& uuid, Source& out) {
  SwitchServices* controller = switchServices();
  if (controller == nullptr) return false;
  const int result = controller->findSourceInformation(nullptr, uuid.c_str(), true, out, true);
  // Both a negative result and 4005 mean not found. Testing the sign alone would let 4005 pass as
  // a hit with out not to be relied on.
  return result >= 0 && result != 4005;
}

// Without a controller or relay the set stays as it was, so callers then treat no source as
// downloading.
void relayDownloading(std::set<std::string>& out) {
  DistController* dist = DistController::instance();
  DistRelay* relay = dist != nullptr ? dist->getDistRelay() : nullptr;
  if (relay != nullptr) relay->getDownloadingSrc(out);
}

// The expiry of the given source, or of the switch controller's (false
// when it knows none).
bool expiryOf(const std::string& uuid, const Source* source, long& expire, bool& media) {
  // Declared at function level because source may be pointed at it and is read until the return.
  Source looked;
  if (source == nullptr) {
    if (!lookupSource(uuid, looked)) return false;
    source = &looked;
  }
  expire = source->getExpireSec();
  media = source->forMediaPlay();
  return true;
}

// Whether the uuid's seed read lock can be had now; a lock taken only for
// the question is given back at once.
bool seedReadLockable(const std::string& uuid) {
  DistSeedLock* locks = DistSeedLock::instance();
  if (locks == nullptr) return false;
  ACE_HANDLE handle = ACE_INVALID_HANDLE;
  const int result = locks->checkSeedReadLock(uuid.c_str(), true, &handle);
  // Result 0 means this call took the lock and must release it. A positive result is a yes as
  // well, but nothing is released for it; a negative one is a no.
  if (result == 0) locks->checkSeedReadLock(uuid.c_str(), false, nullptr);
  return result >= 0;
}

// The task list's removal, which stops the task's source point.
void removeTask(const std::string& uuid) {
  // Callers in this code release lock_ before they come here, so the task list's own work does not
  // run under the seed lock. Keep it that way when adding a caller.
  DistTaskManager* tasks = DistTaskManager::instance();
  if (tasks != nullptr) tasks->removeTask(uuid.c_str(), 0, nullptr);
}

std::vector<std::wstring> shareFolders() {
  // Stays empty without a controller, and loops over the share folders then do nothing.
  std::vector<std::wstring> out;
  DistController* dist = DistController::instance();
  if (dist != nullptr) dist->getAllShareDir(nullptr, 0, out, nullptr);
  return out;
}

}  // namespace

// Takes the hash thread's answers for the seeding side.
class DistSeed::SHACheckHandler final : public P2P::System::MessageHandler {
 public:
  explicit SHACheckHandler(DistSeed* owner) : owner_(owner) {
    // Registering gives the handler the message handle that checkSHAPush() passes along with each
    // hash job, which is how the answer finds its way back here.
    P2P::System::MessageManager* mm = P2P::System::MessageManager::instance();
    if (mm != nullptr) mm->registerHandler(this);
  }
  ~SHACheckHandler() {
    P2P::System::MessageManager* mm = P2P::System::MessageManager::instance();
    // A handle of 0 is taken as not registered, so there is nothing to undo.
    if (mm != nullptr && getMsgHandle() != 0) mm->deRegisterHandler(getMsgHandle());
  }
  void onMessage(P2P::System::Message* msg) override {
    // The handler owns the parameter and deletes it whatever the message type is; deleting null
    // does nothing. The cast is unchecked, so a message sent to this handle must carry a
    // FileHashResult or null.
    FileHashResult* result = static_cast<FileHashResult*>(msg->parameter);
    if (msg->type == FileHashThread::MSG_HASH_RESULT && result != nullptr)
      owner_->onSHAChecked(result->uuid, result->verdict);
    delete result;
  }

 private:
  // Not owned. The DistSeed deletes the handler in its own destructor and so outlives it.
  DistSeed* const owner_;
};

DistSeed::DistSeed()
    : dynamicSeed_(false), running_(false), reportPeriod_(REPORT_PERIOD_MS), shaHandler_(new SHACheckHandler(this)) {
  scan_.ms = kScanMs;
  // Set again from reportPeriod_ on each run(), so a changed report period works from the next
  // turn on.
  report_.ms = reportPeriod_;
  uploadTimeout_.ms = kUploadCheckMs;
  natPing_.ms = kNatPingMs;
  spStart_.ms = kSPStartMs;
  shaPush_.ms = kSHAPushMs;
  expiry_.ms = kExpiryMs;
  syncNotice_.ms = kSyncNoticeMs;
  cdsKick_.ms = kCDSKickMs;
  hooks_.ms = kHookMs;
}

DistSeed::~DistSeed() { delete shaHandler_; }

// ---- start, periodic body, stop ---------------------------------------------

unsigned int DistSeed::getSHACheckHandle() const { return shaHandler_->getMsgHandle(); }

// Queues one content check for each newly integrated source. A uuid is marked in shaChecked_ at
// the moment it is picked, so later turns pass it by; dropSource() clears the mark, and a source
// integrated anew is checked anew.
void DistSeed::checkSHAPush() {
  std::vector<std::string> todo;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    // insert() reports true in second just for a uuid that was not in the set, so picking and
    // marking are a single step under the lock.
    for (const auto& entry : integrated_)
      if (shaChecked_.insert(entry.first).second) todo.push_back(entry.first);
  }
  // From here on the work touches files and the hash queue, so it runs without lock_ on the copied
  // uuids.
  const std::vector<std::wstring> shares = shareFolders();
  for (const std::string& uuid : todo) {
    for (const std::wstring& share : shares) {
      const std::wstring link = DistController::getZvlinkFileName(share, uuid);
      if (!pathExists(link)) continue;
      std::string read;
      unsigned char needCheck = 0;
      // The first link file found decides. If it cannot be read, names another uuid or asks for no
      // check, the search ends and the mark stays, so the uuid is not looked at again until it is
      // dropped.
      if (DistController::getLinkSha(link.c_str(), read, &needCheck) != 0 || read != uuid || needCheck == 0) break;
      Source source;
      std::wstring saveTo;
      std::vector<std::wstring> names;
      std::vector<uint32_t> offsets;
      std::vector<int64_t> lengths;
      uint64_t total = 0;
      // The job needs both the source and the member files the link stands for. If either is not
      // to be had, the mark also stays.
      if (!lookupSource(uuid, source) ||
          DistController::getFileFromZvlink(uuid.c_str(), link.c_str(), false, saveTo, names, offsets, lengths,
                                            total) != 0)
        break;
      FileHashThread* hash = FileHashThread::instance();
      if (hash == nullptr || hash->addJob(uuid, names, getSHACheckHandle(), source) != 0) {
        // Asked again at the next turn.
        ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
        shaChecked_.erase(uuid);
      }
      break;
    }
  }
}

void DistSeed::onSHAChecked(const std::string& uuid, int verdict) {
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    // Dropped meanwhile, or integrated again: that one gets its own check.
    if (integrated_.count(uuid) == 0 || shaChecked_.count(uuid) == 0) return;
  }
  // Just a mismatch changes state; the other verdicts are logged and the source keeps being
  // served.
  if (verdict == HASH_MISMATCH) {
    ACE_ERROR((LM_ERROR, "[DistSeed::checkSHAPush]content of %C does not match its sha, removed from integrated src\n",
               uuid.c_str()));
    {
      ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
      // The mark is set before the source is removed. In the other order a scan running between
      // the two steps could integrate the same data again.
      shaMismatched_.insert(uuid);
    }
    removeSHAFromSeed(uuid.c_str(), true);
  } else if (verdict == HASH_UNVERIFIED) {
    ACE_ERROR((LM_ERROR, "[DistSeed::checkSHAPush]%C carries no sha to check its content against\n", uuid.c_str()));
  } else if (verdict == HASH_VERIFIED) {
    ACE_ERROR((LM_DEBUG, "[DistSeed::checkSHAPush]content of %C matches its sha\n", uuid.c_str()));
  }
}

int DistSeed::init(bool dynamicSeed) {
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    dynamicSeed_ = dynamicSeed;
  }
  // Returns 1 when this node has nothing to seed, which is no failure. Zero means running, and -1
  // that the periodic task did not start.
  if (!DistController::isCDSNode() && !dynamicSeed) return 1;
  // Must come before the scan: it moves seed files into the seed folders and data into the share
  // folders, the very places checkSrc() looks in.
  moveAllTmpToShare();
  // The index servers are asked for by the seed reports' part.
  DistTaskManager* tasks = DistTaskManager::instance();
  if (tasks != nullptr) {
    DistTaskInfo task;
    task.uuid = DistTaskManager::BACKGROUND_UUID;
    task.name = widen(task.uuid);
    task.owner = "admin";
    task.state = DistTaskInfo::STATE_DOWNLOADED;
    task.added = now();
    tasks->addTask(task);
  }
  // The first scan runs in the caller's thread before the task is started, so sources whose data
  // is in place are integrated by then.
  checkSrc();
  SwitchServices* controller = switchServices();
  if (controller == nullptr || controller->startSPTask(this) < 0) {
    ACE_ERROR((LM_ERROR, "[DistSeed::init]failed to start the seed task\n"));
    return -1;
  }
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  // Set last, after everything that can fail. Until then isIntegratedSrc() answers no even for
  // sources the scan has already entered.
  running_ = true;
  return 0;
}

// Needs lock_ held. The stamp moves to the present time and not by one period, so a late turn is
// not made up for: with a period of 10 s last met at 0 s, a turn at 25 s fires once and the next
// is due at about 35 s.
bool DistSeed::due(Period& period, const ACE_Time_Value& at) {
  if (!P2P::System::isTimeElapsedAt(at, period.last, period.ms)) return false;
  period.last = at;
  return true;
}

int DistSeed::run() {
  bool scan, report, upload, spStart, expiry, shaPush;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    // One time serves all the periods of a turn. Each due() moves its own stamp, so the calls are
    // made separately and must not be joined with && or ||, which could skip some of them.
    const ACE_Time_Value at = now();
    report_.ms = reportPeriod_;
    scan = due(scan_, at);
    report = due(report_, at);
    upload = due(uploadTimeout_, at);
    // The NAT keep-alive, the digest push, the sync-CDS notice, the CDS
    // link kick and the parked requests belong to the reports' and the
    // digest parts; their periods are kept here all the same.
    due(natPing_, at);
    spStart = due(spStart_, at);
    shaPush = due(shaPush_, at);
    expiry = due(expiry_, at);
    due(syncNotice_, at);
    due(cdsKick_, at);
    due(hooks_, at);
  }
  // The steps below run without lock_ and take it themselves for short stretches, so requests from
  // other threads are not held up by folder walks.
  if (scan) checkSrc();
  if (report) {
    std::list<std::string> all;
    getAllSrc(all);
  }
  if (upload) checkUploadTimeout();
  if (spStart) checkSPStart();
  if (shaPush) checkSHAPush();
  if (expiry) checkTimeoutSHA();
  return 0;
}

int DistSeed::fini() {
  std::list<std::string> stopped;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    // Cleared first, so isIntegratedSrc() and isActive() already say no while the rest is being
    // taken down.
    running_ = false;
  }
  SwitchServices* controller = switchServices();
  if (controller != nullptr) controller->stopSPTask(this);
  std::list<std::string> ended;
  DistSPStartStopManager* manager = DistSPStartStopManager::instance();
  // Requests that have ended are taken out before the list is copied, so no stop is sent for them.
  if (manager != nullptr) manager->takeEndedRequests(true, ended);
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    for (const std::string& uuid : ended) startedSP_.erase(uuid);
    // Copied out under the lock and stopped after it is released, as stopSP() and removeTask()
    // lead into other objects.
    for (const auto& entry : startedSP_) stopped.push_back(entry.first);
    startedSP_.clear();
    integrated_.clear();
    expireMap_.clear();
  }
  SourcePointAccess* access = SourcePointAccess::instance();
  for (const std::string& uuid : stopped) {
    access->stopSP(uuid.c_str());
    removeTask(uuid);
  }
  return 0;
}

bool DistSeed::isActive() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  return running_;
}

// ---- accessors -------------------------------------------------------------

bool DistSeed::isIntegratedSrc(const char* uuid) {
  if (uuid == nullptr) return false;
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  // A source counts as integrated here just while seeding runs. getIntegratedSrcSize() and
  // getAllSrc() read the same map without that condition.
  return running_ && integrated_.count(uuid) != 0;
}

int DistSeed::getIntegratedSrcSize() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  return static_cast<int>(integrated_.size());
}

bool DistSeed::isSPStartedSeed(const char* uuid) {
  if (uuid == nullptr) return false;
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  return startedSP_.count(uuid) != 0;
}

// Gives the kind of the request that started the upload. Kinds are 16 bits wide and never
// negative, so -1 clearly means not started.
int DistSeed::getStartTaskType(const char* uuid) {
  if (uuid == nullptr) return -1;
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  std::map<std::string, uint16_t>::const_iterator it = startedSP_.find(uuid);
  return it != startedSP_.end() ? it->second : -1;
}

// Frees the upload slot in the table and nothing more; the source point itself is not stopped.
void DistSeed::removeStartedSP(const char* uuid) {
  if (uuid == nullptr) return;
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  startedSP_.erase(uuid);
}

// Appends without clearing out, as getAllSrc() and getSeedIntegratedSrc() do, so a caller can
// gather several lists in one.
void DistSeed::getStartedSP(std::list<std::string>& out) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  for (const auto& entry : startedSP_) out.push_back(entry.first);
}

void DistSeed::getAllSrc(std::list<std::string>& out) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  for (const auto& entry : integrated_) out.push_back(entry.first);
}

void DistSeed::getSeedIntegratedSrc(std::list<std::pair<std::string, std::wstring> >& out) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  for (const auto& entry : integrated_) {
    std::map<std::string, std::wstring>::const_iterator name = fullNames_.find(entry.first);
    // A source without a known path is left out, so the list can be shorter than the one from
    // getAllSrc().
    if (name != fullNames_.end()) out.push_back(std::make_pair(entry.first, name->second));
  }
}

bool DistSeed::spStarted() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  return !startedSP_.empty();
}

int DistSeed::getFreeCapability(int kind, int ignored) {
  (void)kind;
  (void)ignored;
  DistController* dist = DistController::instance();
  const int most = dist != nullptr ? dist->getMaxUploadTask() : 0;
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  // Signed on purpose, since the limit can fall below what already runs. With a limit of 5 and 3
  // uploads the answer is 2; with the limit at 2 the difference is -1 and the answer 0.
  const int free = most - static_cast<int>(startedSP_.size());
  return free > 0 ? free : 0;
}

bool DistSeed::beSeed() {
  if (DistController::isCDSNode()) return true;
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  // A CDS node is a seed even with nothing to offer; another node has to be in dynamic mode and
  // hold at least one integrated source.
  return dynamicSeed_ && !integrated_.empty();
}

int DistSeed::getZvSlicePIS(const std::string& uuid, TandemSet& out) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  // Ranges can be stored before the source is integrated, because loadZvSlice() runs while data is
  // still being located. This test keeps them from being handed out too early; on -1 out is
  // unchanged.
  if (integrated_.count(uuid) == 0) return -1;
  std::map<std::string, TandemSet>::const_iterator it = slicePIS_.find(uuid);
  if (it == slicePIS_.end()) return -1;
  out = it->second;
  return 0;
}

void DistSeed::setZvSlicePIS(const std::string& uuid, const TandemSet& held) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  // Integrates the uuid as well, as getZvSlicePIS() would otherwise refuse to return what is
  // stored here.
  integrated_[uuid] = 0;
  slicePIS_[uuid] = held;
}

// Only flips the flag: no scan is made and no task started, as init() would do.
void DistSeed::setRunningForTesting() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  running_ = true;
}

// ---- start requests and stops ---------------------------------------------

ErrorCode DistSeed::receiveStartRequest(const char* uuid, uint16_t kind) {
  // The order matters: refuse, evict if full, take the slot under the lock, then start outside it.
  // Because the slot is taken before startSP(), requests arriving at the same time already see it
  // counted; a failed start gives it back.
  if (uuid == nullptr || !isFileUuid(uuid)) return ErrorCode(ErrorCode::TYPE_NETWORK, 3285);
  const std::string id(uuid);
  Source source;
  const bool known = lookupSource(id, source);
  // An unknown source does not stop the request; it goes on with a step of 0.
  const uint32_t step = known ? source.getStep() : 0;
  std::string evicted;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    const ACE_Time_Value at = now();
    // Kind 0 can be refused, for a recent stop or because the uuid is marked finished. Any other
    // kind clears the finished mark and stamps recentRequests_, which shields the upload from
    // checkUploadTimeout() for 120 s.
    if (kind == 0) {
      std::map<std::string, ACE_Time_Value>::const_iterator stop = stopTimes_.find(id);
      // For a stop at 100 s, a request at 114 s is refused and one at 115 s goes through.
      if (stop != stopTimes_.end() && !atLeast(at, stop->second, kStopRefuseMs))
        return ErrorCode(ErrorCode::TYPE_NETWORK, 3228);
      if (finishedMulti_.count(id) != 0) return ErrorCode(ErrorCode::TYPE_SWITCH, 4216);
    } else {
      finishedMulti_.erase(id);
      recentRequests_[id] = at;
    }
    DistController* dist = DistController::instance();
    const size_t most = dist != nullptr ? dist->getMaxUploadTask() : 0;
    // A uuid that is already started uses no further slot, so nothing is evicted for it. For a new
    // one the limit makes room where it can; with no idle upload found, the request is still
    // started.
    if (startedSP_.count(id) == 0 && startedSP_.size() >= most) {
      std::multimap<ACE_Time_Value, std::string> idle;
      // Takes lock_ a second time in the same thread, which works because the mutex is recursive.
      getUploadTimeout(&idle, nullptr);
      if (!idle.empty()) {
        // The map is ordered by upload time, so its first entry is the upload idle for longest. It
        // leaves the tables here, and its source point is stopped below once the lock is released.
        evicted = idle.begin()->second;
        startedSP_.erase(evicted);
        stopTimes_[evicted] = at;
        nearTimeout_.remove(evicted);
      }
    }
    startedSP_[id] = kind;
  }
  SourcePointAccess* access = SourcePointAccess::instance();
  if (!evicted.empty()) {
    // Stopped before the new one is started, so the two do not run side by side.
    access->stopSP(evicted.c_str());
    removeTask(evicted);
  }
  // KIND_SEED is passed whatever kind the request had; the requested kind lives on in startedSP_
  // alone.
  if (access->startSP(id.c_str(), DistSPStartStopManager::KIND_SEED, 0, step, nullptr) < 0) {
    ACE_ERROR((LM_ERROR, "[DistSeed::receiveStartRequest]failed to start seed sp:%C\n", id.c_str()));
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    startedSP_.erase(id);
    return ErrorCode(ErrorCode::TYPE_NETWORK, 3256);
  }
  return ErrorCode();
}

void DistSeed::stopCalledByTaskManager(const char* uuid) {
  if (uuid == nullptr) return;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    startedSP_.erase(uuid);
    // The stamp makes a kind 0 request for this uuid fail for the next 15 s. The task list is left
    // alone here; the source point is stopped directly.
    stopTimes_[uuid] = now();
  }
  SourcePointAccess::instance()->stopSP(uuid);
}

void DistSeed::multiCDSTaskFini(const char* uuid, bool remove) {
  if (uuid == nullptr) return;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    if (!remove) {
      std::map<std::string, uint16_t>::iterator it = startedSP_.find(uuid);
      // Without removal the upload goes on and just its kind changes to 0.
      if (it != startedSP_.end()) it->second = 0;
      return;
    }
    // From now on kind 0 requests for the uuid are answered with 4216, until a request of another
    // kind or removeFailedSrcFromAllMap() clears the mark.
    finishedMulti_[uuid] = 0;
  }
  removeTask(uuid);
}

void DistSeed::checkSPStart() {
  std::list<std::string> ended;
  DistSPStartStopManager* manager = DistSPStartStopManager::instance();
  if (manager == nullptr) return;
  // Ended requests are taken from the manager before lock_ is acquired; erasing them frees their
  // slots for getFreeCapability() and for new requests.
  manager->takeEndedRequests(true, ended);
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  for (const std::string& uuid : ended) startedSP_.erase(uuid);
}

void DistSeed::checkUploadTimeout() {
  std::list<std::pair<std::string, ACE_Time_Value> > uploads;
  FloodSPManager* manager = FloodSPManager::instance();
  if (manager != nullptr) manager->getSeedUploadTime(uploads);
  std::list<std::string> removal;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    const ACE_Time_Value at = now();
    // Built anew at each check, so an upload that has become active again drops off the list.
    nearTimeout_.clear();
    for (const auto& upload : uploads) {
      const std::string& uuid = upload.first;
      std::map<std::string, uint16_t>::const_iterator started = startedSP_.find(uuid);
      // Uploads started with KIND_SEED are not timed out here.
      if (started != startedSP_.end() && started->second == DistSPStartStopManager::KIND_SEED) continue;
      std::map<std::string, ACE_Time_Value>::const_iterator recent = recentRequests_.find(uuid);
      // A request of a kind other than 0 within the last 120 s keeps the upload even when no data
      // has moved.
      if (recent != recentRequests_.end() && !atLeast(at, recent->second, kRecentRequestMs)) continue;
      // By the age of the reported upload time: 130 s means removal, 70 s goes on the near list,
      // and 59 s is left alone. Removals get a stop time too, so kind 0 requests are held off for
      // a while.
      if (atLeast(at, upload.second, kTimeoutMs)) {
        removal.push_back(uuid);
        stopTimes_[uuid] = at;
      } else if (atLeast(at, upload.second, kNearTimeoutMs)) {
        nearTimeout_.push_back(uuid);
      }
    }
  }
  for (const std::string& uuid : removal) removeTask(uuid);
}

void DistSeed::getUploadTimeout(std::multimap<ACE_Time_Value, std::string>* byTime, std::set<std::string>* uuids) {
  std::list<std::pair<std::string, ACE_Time_Value> > uploads;
  FloodSPManager* manager = FloodSPManager::instance();
  if (manager != nullptr) manager->getSeedUploadTime(uploads);
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  const ACE_Time_Value at = now();
  // Candidates come from the last check, but their age is taken from times fetched just now. One
  // listed at 95 s is returned 30 s later at 125 s if still idle; if it moved data meanwhile, its
  // new time keeps it out.
  for (const std::string& uuid : nearTimeout_) {
    for (const auto& upload : uploads) {
      if (upload.first != uuid || !atLeast(at, upload.second, kTimeoutMs)) continue;
      // Either output may be null, so a caller asks just for the form it needs.
      if (byTime != nullptr) byTime->insert(std::make_pair(upload.second, uuid));
      if (uuids != nullptr) uuids->insert(uuid);
      break;
    }
  }
}

// ---- the folder scan --------------------------------------------------------

int DistSeed::getUUIDFromSeedName(const std::wstring& path, std::string& uuid) {
  // Accepts U.zvseed, and for .seed files U alone or U joined to other text by "_" on either side,
  // where U is a file uuid. On -1 the uuid argument is unchanged.
  const size_t slash = path.find_last_of(L'/');
  const std::string name = narrow(slash == std::wstring::npos ? path : path.substr(slash + 1));
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return -1;
  const std::string extension = name.substr(dot);
  const std::string base = name.substr(0, dot);
  if (extension == ".zvseed") {
    if (!isFileUuid(base)) return -1;
    uuid = base;
    return 0;
  }
  if (extension != ".seed") return -1;
  // The part after the last "_" is tried first and the part before the first "_" second. So
  // "a_b_U.seed" and "U_a_b.seed" both give U; with no "_" at all both parts are the whole base
  // name.
  const size_t last = base.rfind('_');
  const std::string after = last == std::string::npos ? base : base.substr(last + 1);
  if (isFileUuid(after)) {
    uuid = after;
    return 0;
  }
  const std::string before = base.substr(0, base.find('_'));
  if (isFileUuid(before)) {
    uuid = before;
    return 0;
  }
  return -1;
}

// Success means the seed is loaded and has not waited too long for its data. The uuid is filled as
// soon as the name yields one, even if a later step fails, because checkSrc() needs it to deal
// with the failed file.
ErrorCode DistSeed::checkSeedFileLoad(const std::wstring& path, const std::set<std::string>& downloading, Source& out,
                                      std::string& uuid) {
  struct stat st;
  if (::stat(narrow(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return ErrorCode(0, 3274);
  if (st.st_size == 0) return ErrorCode(0, 3272);
  std::string id;
  if (getUUIDFromSeedName(path, id) != 0) return ErrorCode(0, 3285);
  uuid = id;

  // Held across the file load too, so that the full scan and checkSrc(uuid) cannot both miss the
  // entry in filesLoaded_ and load the same seed twice.
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  Source known;
  bool loaded = false;
  if (lookupSource(id, known)) {
    std::map<std::wstring, std::set<std::string> >::const_iterator files = filesLoaded_.find(known.getFileName());
    // The file is not read again when the controller knows the source and this table, which maps
    // file names to uuids, says it was loaded here.
    if (files != filesLoaded_.end() && files->second.count(id) != 0) {
      out = known;
      loaded = true;
    }
  }
  if (!loaded) {
    Source source;
    if (SeedFile::load(path, source, true) < 0) return ErrorCode(0, 126);
    out = source;
    SwitchServices* controller = switchServices();
    if (controller != nullptr) controller->saveSource(source);
    filesLoaded_[source.getFileName()].insert(id);
  }

  std::map<std::string, ACE_Time_Value>::iterator waiting = waitingData_.find(id);
  if (waiting == waitingData_.end()) return ErrorCode();
  // The data is on its way, found or in use, so the wait is over.
  if (downloading.count(id) != 0 || fullNames_.count(id) != 0 || integrated_.count(id) != 0) {
    waitingData_.erase(waiting);
    return ErrorCode();
  }
  // A zero stamp stands for a wait that is already over: the seed fails once, and the entry is
  // removed with it.
  if (waiting->second == ACE_Time_Value::zero) {
    waitingData_.erase(waiting);
    return ErrorCode(0, 3251);
  }
  // After 300 s without data the seed counts as failed, and checkSrc() then sets its file aside.
  if (atLeast(now(), waiting->second, kWaitDataMs)) return ErrorCode(0, 3251);
  return ErrorCode();
}

// One full scan in three stages: load the seed files and retire the failing ones, look for the
// data of newly loaded sources, then integrate what has data. The downloading set is read once, so
// one scan judges all its files alike.
void DistSeed::checkSrc() {
  std::set<std::string> downloading;
  relayDownloading(downloading);
  std::vector<std::wstring> dirs;
  SeedDirManager* seedDirs = SeedDirManager::instance();
  if (seedDirs != nullptr) seedDirs->getAllSeedDir(dirs);
  std::list<std::string> loaded;
  std::map<std::string, Source> unnamed;
  for (const std::wstring& dir : dirs) {
    std::vector<Entry> entries;
    if (!listFolder(dir, entries)) continue;
    for (const Entry& entry : entries) {
      if (entry.dir || (!endsWith(entry.name, L".zvseed") && !endsWith(entry.name, L".seed"))) continue;
      // No separator is added, so the seed folders have to end in "/".
      const std::wstring path = dir + entry.name;
      Source source;
      std::string uuid;
      // Data that failed its content check stays out until a download of it
      // passes its own: no reason to read its seed file every turn.
      if (getUUIDFromSeedName(path, uuid) == 0) {
        ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
        if (shaMismatched_.count(uuid) != 0) continue;
      }
      const ErrorCode result = checkSeedFileLoad(path, downloading, source, uuid);
      if (result()) {
        loaded.push_back(uuid);
        // seedDirs is not null here: without a SeedDirManager dirs is empty and the loop never
        // runs.
        seedDirs->saveSeedDir(uuid, dir);
        ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
        // A success wipes the failure history, so a later failure gets its full grace time again.
        seedFailures_.erase(uuid);
        // Sources whose path is known are left out, which spares the walk through the share
        // folders when nothing is new.
        if (fullNames_.count(uuid) == 0) unnamed[uuid] = source;
        continue;
      }
      // A seed file whose read lock cannot be had is neither logged nor renamed now; a later scan
      // looks at it again.
      if (!isFileUuid(uuid) || !seedReadLockable(uuid)) continue;
      ACE_Time_Value since;
      bool first = false;
      {
        ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
        std::map<std::string, ACE_Time_Value>::iterator failed = seedFailures_.find(uuid);
        if (failed == seedFailures_.end()) {
          failed = seedFailures_.insert(std::make_pair(uuid, now())).first;
          first = true;
        }
        since = failed->second;
      }
      // Logged for the first failure alone, or a bad file would fill the log on each scan.
      if (first) ACE_ERROR((LM_ERROR, "failed to load seed for %W, error:%d\n", path.c_str(), result.getErrorCode()));
      // The met file is looked for beside the seed: "/s/U.zvseed" leads to "/s/U.zvmet".
      const std::wstring meta = path.substr(0, path.rfind(L'.')) + L".zvmet";
      // With a met file present the seed gets 120 s from its first failure; without one it is set
      // aside at once.
      if (pathExists(meta) && !atLeast(now(), since, kFailedSeedMs)) continue;
      // The new ending matches neither suffix the scan looks for, so the file is not picked up
      // again.
      if (moveReplace(path, path + L".err") != 0)
        ACE_ERROR((LM_ERROR, "[DistSeed::checkSrc]failed to rename %W, lastErr:%d\n", path.c_str(), errno));
      removeFailedSrcFromAllMap(uuid);
    }
  }
  // Where the data of the sources loaded now lies, before they can be integrated.
  updateFullNames(unnamed);
  std::list<std::string> added;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    getNewIntegratedSrc0(loaded, downloading, added);
  }
  // The new sources go to the index servers with the seed reports' part.
}

// Loads a single seed without the full scan. Errors come back as negative codes. Zero says that
// the seed was loaded, not that it is integrated: its data may still be missing, and then it
// waits.
int DistSeed::checkSrc(const char* uuid) {
  if (uuid == nullptr || !isFileUuid(uuid)) return -3285;
  const std::string id(uuid);
  SeedDirManager* seedDirs = SeedDirManager::instance();
  if (seedDirs == nullptr) return -1;
  const std::wstring dir = seedDirs->getSeedDir(id);
  if (dir.empty()) return -1;
  std::set<std::string> downloading;
  relayDownloading(downloading);
  Source source;
  std::string found;
  const ErrorCode result = checkSeedFileLoad(DistController::getSeedFileName(dir, id), downloading, source, found);
  if (!result()) return -result.getErrorCode();
  seedDirs->saveSeedDir(id, dir);
  std::map<std::string, Source> sources;
  sources[id] = source;
  updateFullNames(sources);
  std::list<std::string> loaded(1, id);
  std::list<std::string> added;
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  getNewIntegratedSrc0(loaded, downloading, added);
  return 0;
}

// Integrates those of the loaded sources that have a path. One without a path starts waiting,
// unless it is being downloaded, in which case its data is still to come and no time is counted.
void DistSeed::getNewIntegratedSrc0(const std::list<std::string>& loaded, const std::set<std::string>& downloading,
                                    std::list<std::string>& added) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  for (const std::string& uuid : loaded) {
    // Data that failed its content check is not served again from a scan.
    if (integrated_.count(uuid) != 0 || shaMismatched_.count(uuid) != 0) continue;
    const bool hasFullName = fullNames_.count(uuid) != 0;
    if (downloading.count(uuid) == 0) {
      if (!hasFullName) {
        // The stamp is set once and not renewed by later scans, so the 300 s run from the first
        // miss. A seed whose read lock cannot be had does not start waiting yet.
        if (waitingData_.count(uuid) == 0 && seedReadLockable(uuid)) waitingData_[uuid] = now();
        continue;
      }
      waitingData_.erase(uuid);
    } else if (!hasFullName) {
      continue;
    }
    integrated_[uuid] = 0;
    addToExpireMap(uuid, nullptr);
    added.push_back(uuid);
    printLine("******" + uuid + " loaded as integrated src");
  }
}

// Gives the data path of an integrated source; out is written just when the controller knows the
// source and a path is stored.
int DistSeed::getFullNameBySHA(const char* uuid, std::wstring& out) {
  if (uuid == nullptr) return -1;
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  if (integrated_.count(uuid) == 0) return -1;
  Source source;
  if (!lookupSource(uuid, source)) return -1;
  std::map<std::string, std::wstring>::const_iterator name = fullNames_.find(uuid);
  if (name == fullNames_.end()) return -1;
  out = name->second;
  // On a CDS node a media source kept in a folder resolves to the file in it: folder "/s/U" with
  // file name "a.mp4" gives "/s/U/a.mp4". If that file is not there, the folder is returned.
  if (DistController::isCDSNode() && source.forMediaPlay() && isFolder(out)) {
    std::wstring folder = out;
    if (folder.empty() || folder.back() != L'/') folder += L'/';
    const std::wstring file = folder + source.getFileName();
    if (!source.getFileName().empty() && pathExists(file)) out = file;
  }
  return 0;
}

void DistSeed::addToExpireMap(const std::string& uuid, const Source* source) {
  long expire = 0;
  bool media = false;
  // Sources with an expiry of 0 and those not meant for media play are never entered, so
  // checkTimeoutSHA() never removes them.
  if (!expiryOf(uuid, source, expire, media) || expire == 0 || !media) return;
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  // A multimap accepts the same pair twice, so the entries with this expiry are searched first.
  // Sorting by expiry is what lets checkTimeoutSHA() read the due ones from the front.
  auto range = expireMap_.equal_range(expire);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == uuid) return;
  expireMap_.insert(std::make_pair(expire, uuid));
}

void DistSeed::removeFromExpireMap(const std::string& uuid, const Source* source) {
  long expire = 0;
  bool media = false;
  if (!expiryOf(uuid, source, expire, media)) return;
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  // Looks just under the expiry the source has now. An entry made under a different expiry is not
  // found this way; dropSource() walks the whole map for that reason.
  auto range = expireMap_.equal_range(expire);
  for (auto it = range.first; it != range.second;) {
    if (it->second == uuid)
      it = expireMap_.erase(it);
    else
      ++it;
  }
}

// Forgets more than dropSource(): the stop time and finished mark go too, so a new request is not
// refused because of them. shaMismatched_ is kept, and data that failed its check stays out.
void DistSeed::removeFailedSrcFromAllMap(const std::string& uuid) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  dropSource(uuid);
  seedFailures_.erase(uuid);
  stopTimes_.erase(uuid);
  finishedMulti_.erase(uuid);
}

// Takes no lock, so the caller must hold lock_. Stop times, finished marks, seed failures and
// content mismatches outlive it, which keeps refusals in force after a source is dropped.
void DistSeed::dropSource(const std::string& uuid) {
  integrated_.erase(uuid);
  shaChecked_.erase(uuid);
  startedSP_.erase(uuid);
  for (auto it = expireMap_.begin(); it != expireMap_.end();) {
    if (it->second == uuid)
      it = expireMap_.erase(it);
    else
      ++it;
  }
  // Taking the uuid out here makes the next scan read its seed file afresh. Names left without a
  // uuid are erased so the table does not grow.
  for (auto it = filesLoaded_.begin(); it != filesLoaded_.end();) {
    it->second.erase(uuid);
    if (it->second.empty())
      it = filesLoaded_.erase(it);
    else
      ++it;
  }
  fullNames_.erase(uuid);
  slicePIS_.erase(uuid);
  waitingData_.erase(uuid);
  recentRequests_.erase(uuid);
  nearTimeout_.remove(uuid);
}

void DistSeed::removeSHAFromSeed(const char* uuid, bool flag) {
  if (uuid == nullptr) return;
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  if (flag) {
    removeFailedSrcFromAllMap(uuid);
    return;
  }
  // The upload ended; the data stays and the next scan finds it again.
  dropSource(uuid);
}

void DistSeed::removeBindSP(const char* uuid) {
  if (uuid == nullptr) return;
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  dropSource(uuid);
}

// ---- data in the share folders ---------------------------------------------

void DistSeed::moveAllTmpToShare() {
  // Brings downloads finished in an earlier run from the temporary folders of each share into
  // their final places.
  DistController* dist = DistController::instance();
  if (dist == nullptr) return;
  std::wstring privateName, tmpName;
  dist->getPrivateDirName(privateName);
  dist->getTmpDirName(tmpName);
  for (const std::wstring& share : shareFolders()) {
    // The parts are joined as they are, so each folder name has to carry its own final "/".
    const std::wstring pv = share + privateName + tmpName + L"PV/";
    std::vector<Entry> entries;
    if (!listFolder(pv, entries)) continue;
    for (const Entry& entry : entries) {
      const std::string uuid = narrow(entry.name);
      if (!entry.dir || !isFileUuid(uuid)) continue;
      const std::wstring folder = pv + entry.name + L"/";
      // Without its seed file the download has not finished: it stays to resume.
      if (!pathExists(DistController::getSeedFileName(folder, uuid))) continue;
      std::wstring failed;
      int error = 0;
      if (moveDownloadToShare(share, folder, uuid, failed, error) == 0) continue;
      ACE_ERROR((LM_ERROR, "failed to move %W, unlink dir:%W, lastErr:%d\n", failed.c_str(), folder.c_str(), error));
      // A download that cannot be moved is given up: its folder is unlinked, so the next start
      // does not meet it again.
      NetworkUtil::unlinkDir(folder.c_str());
    }
  }
}

// Moves the seed file, then the met file, then the folder with the rest. The folder has to go
// last, as both files are moved out of it. A later failure does not undo earlier moves; failed and
// error tell which step stopped.
int DistSeed::moveDownloadToShare(const std::wstring& share, const std::wstring& folder, const std::string& uuid,
                                  std::wstring& failed, int& error) {
  SeedDirManager* seedDirs = SeedDirManager::instance();
  const std::wstring seedDir = seedDirs != nullptr ? seedDirs->getSeedDir(uuid) : std::wstring();
  const std::wstring seed = DistController::getSeedFileName(folder, uuid);
  failed.clear();
  error = 0;
  if (seedDir.empty() || moveReplace(seed, DistController::getSeedFileName(seedDir, uuid)) != 0) {
    failed = seed;
    error = errno;
    return -1;
  }
  const std::wstring meta = DistController::getMetFileName(folder, uuid);
  // The met file is optional; just an existing one that cannot be moved is a failure.
  if (pathExists(meta) && moveReplace(meta, DistController::getMetFileName(seedDir, uuid)) != 0) {
    failed = meta;
    error = errno;
    return -1;
  }
  // A plain rename, so it fails if the target folder already holds something or lies on another
  // file system.
  if (::rename(folderPath(folder).c_str(), folderPath(share + widen(uuid) + L"/").c_str()) != 0) {
    failed = folder;
    error = errno;
    return -1;
  }
  return 0;
}

int DistSeed::moveAllFileToBackup(const std::string& uuid, const std::wstring& dataPath,
                                  const std::wstring& backupDir) {
  SourcePointAccess::Facts facts;
  // Facts can be had for a uuid with a source point, so its files are not pulled away from under
  // it; the caller gets -1 and can try later.
  if (SourcePointAccess::instance()->getFacts(uuid.c_str(), facts)) return -1;
  DistController* dist = DistController::instance();
  // Decides for the whole call between moving files to the backup folder and deleting them.
  const bool backup = dist != nullptr && dist->needBackupExpired();
  if (backup) {
    std::wstring levels = backupDir;
    NetworkUtil::createRelativeFold(levels, 0);
  }
  SeedDirManager* seedDirs = SeedDirManager::instance();
  const std::wstring seedDir = seedDirs != nullptr ? seedDirs->getSeedDir(uuid) : std::wstring();
  if (!seedDir.empty()) {
    const std::wstring files[] = {DistController::getSeedFileName(seedDir, uuid),
                                  DistController::getImFileName(seedDir, uuid)};
    for (const std::wstring& file : files) {
      if (!pathExists(file)) continue;
      if (backup)
        moveReplace(file, backupDir + NetworkUtil::getName(file.c_str()));
      else
        removeFile(file);
    }
  }
  const std::wstring name = NetworkUtil::getName(dataPath.c_str());
  // Tells data in its own uuid folder from a single file. For "/s/U/a.mp4" the tail "U/a.mp4" is
  // found and the folder goes as a whole; "/s/a.mp4" does not contain it and goes alone.
  const std::wstring packageTail = widen(uuid) + L"/" + name;
  if (!name.empty() && dataPath.find(packageTail) != std::wstring::npos) {
    const std::wstring folder = NetworkUtil::getDir(dataPath.c_str());
    if (backup)
      ::rename(folderPath(folder).c_str(), folderPath(backupDir + widen(uuid) + L"/").c_str());
    else
      NetworkUtil::unlinkDir(folder.c_str());
  } else if (backup) {
    moveReplace(dataPath, backupDir + name);
  } else {
    removeFile(dataPath);
  }
  return 0;
}

bool DistSeed::checkZVlinkValid(const std::wstring& linkPath, std::string& uuid) {
  return checkZVlinkValid(linkPath, uuid, nullptr);
}

// A link is valid when it names a uuid and its members add up to the source's original length. If
// that fails, or no valid source is known to compare with, link and seed file are both deleted; a
// link that yields no uuid is rejected but left in place.
bool DistSeed::checkZVlinkValid(const std::wstring& linkPath, std::string& uuid, const Source* known) {
  uuid.clear();
  std::string read;
  if (DistController::getLinkSha(linkPath.c_str(), read, nullptr) == 0 && isFileUuid(read)) uuid = read;
  if (uuid.empty()) return false;
  Source looked;
  if (known == nullptr && lookupSource(uuid, looked)) known = &looked;
  if (known != nullptr && known->isValid()) {
    std::wstring saveTo;
    std::vector<std::wstring> names;
    std::vector<uint32_t> offsets;
    std::vector<int64_t> lengths;
    uint64_t total = 0;
    if (DistController::getFileFromZvlink(uuid.c_str(), linkPath.c_str(), false, saveTo, names, offsets, lengths,
                                          total) == 0 &&
        total == known->getOriginalLen())
      return true;
  }
  SeedDirManager* seedDirs = SeedDirManager::instance();
  const std::wstring seedDir = seedDirs != nullptr ? seedDirs->getSeedDir(uuid) : std::wstring();
  const std::wstring seed = seedDir.empty() ? std::wstring() : DistController::getSeedFileName(seedDir, uuid);
  ACE_ERROR((LM_ERROR, "check zvlinkfile:%W valid failed, removed:%W and %W\n", linkPath.c_str(), linkPath.c_str(),
             seed.c_str()));
  if (!seed.empty()) removeFile(seed);
  removeFile(linkPath);
  return false;
}

// Checks a stored met file against the meta data by version and CRC. rawMetaLen is written on
// success alone.
bool DistSeed::checkSavedMetaList(Source& source, const std::wstring& metaPath, const std::wstring& folder,
                                  std::vector<MetaData>& metas, uint32_t& rawMetaLen) {
  const std::string uuid = source.getUUID();
  const int fd = ::open(narrow(metaPath).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ACE_ERROR((LM_ERROR, "failed to open metafile:%W, uuid:%C\n", metaPath.c_str(), uuid.c_str()));
    return false;
  }
  uint32_t version = 0, crc = 0;
  const int head = DistMetaFile::readHead(fd, version, crc);
  ::close(fd);
  if (head == -1) {
    ACE_ERROR((LM_ERROR, "failed to read version from: %W, uuid:%C\n", metaPath.c_str(), uuid.c_str()));
    return false;
  }
  if (head == -2) {
    ACE_ERROR((LM_ERROR, "failed to read rawmetadata crc code from %W, uuid:%C\n", metaPath.c_str(), uuid.c_str()));
    return false;
  }
  // Older versions are turned down; the current one and higher ones pass.
  if (version < DistMetaFile::VERSION) {
    ACE_ERROR((LM_ERROR, "ver:%u error of %W, uuid:%C\n", version, metaPath.c_str(), uuid.c_str()));
    return false;
  }
  // For media the list is built anew from the data, and what the caller passed in metas is
  // cleared. For other sources the caller's list is checked as it stands.
  if (source.forMediaPlay()) {
    std::wstring file, dir;
    if (!DistController::isCDSNode()) {
      file = DistController::getZvdataFileName(folder, uuid);
      dir = folder;
    } else {
      dir = NetworkUtil::getDir(metaPath.c_str());
      file = DistController::getZVSliceName(uuid, 1, folder);
    }
    NetworkCallMediaInterface* media = Connector::instance() != nullptr ? Connector::instance()->getNCMI() : nullptr;
    metas.clear();
    if (media == nullptr || media->getMetaData(file, dir, metas, source, false, false) < 0) {
      ACE_ERROR((LM_ERROR, "no meta list for %C\n", uuid.c_str()));
      return false;
    }
    SwitchServices* controller = switchServices();
    if (controller != nullptr) controller->saveSource(source);
  }
  // The CRC covers the list together with the uuid, so a met file that belongs to another source
  // does not match.
  if (DistMetaFile::metaCRC(metas, uuid) != crc) {
    ACE_ERROR((LM_ERROR, "[DistSeed::checkSavedMetaList]crc of %W differs, uuid:%C\n", metaPath.c_str(), uuid.c_str()));
    return false;
  }
  // Stays 0 without a RAWMETA entry; if there are several, the last one counts.
  rawMetaLen = 0;
  for (const MetaData& meta : metas)
    if (meta.getPropertyName() == "RAWMETA") rawMetaLen = static_cast<uint32_t>(meta.length());
  return true;
}

// Loads the held ranges of a slice folder into slicePIS_. Returns 0 when they are stored, 1 when
// the seed lock is not to be had now, and -1 when the folder or its met file does not fit.
int DistSeed::loadZvSlice(const Source& source, const std::wstring& folder) {
  const std::string uuid = source.getUUID();
  if (source.forMediaPlay()) return -1;
  std::vector<Entry> entries;
  if (!listFolder(folder, entries)) {
    ACE_ERROR((LM_ERROR, "Cannot open the zvslice dir: %W\n", folder.c_str()));
    return -1;
  }
  bool slices = false;
  for (const Entry& entry : entries)
    if (!entry.dir && endsWith(entry.name, L".zvslice")) slices = true;
  if (!slices) return -1;
  SeedDirManager* seedDirs = SeedDirManager::instance();
  const std::wstring seedDir = seedDirs != nullptr ? seedDirs->getSeedDir(uuid) : std::wstring();
  const std::wstring metaPath = DistController::getMetFileName(seedDir, uuid);
  // A slice folder must be named by its uuid; otherwise it may belong to another source, and its
  // slices are not taken.
  if (folderName(folder) != widen(uuid)) {
    ACE_ERROR(
        (LM_ERROR, "failed to load zvslice:%W-%W, uuid:%C (-1)\n", metaPath.c_str(), folder.c_str(), uuid.c_str()));
    return -1;
  }
  DistController* dist = DistController::instance();
  if (dist == nullptr || dist->getDistRelay() == nullptr) return -1;
  DistSeedLock* locks = DistSeedLock::instance();
  ACE_HANDLE handle = ACE_INVALID_HANDLE;
  const int lock = locks != nullptr ? locks->checkSeedReadLock(uuid.c_str(), true, &handle) : -1;
  // Leaves before the met file is touched, so a busy lock does not get a good file renamed to .err
  // below.
  if (lock == 1 || lock < 0) return 1;
  TandemSet ranges;
  bool ok = false;
  const int fd = ::open(narrow(metaPath).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ok = DistFileBuffer::loadMetInfo(source, 0, 0, fd, ranges) == 0;
    ::close(fd);
  }
  if (!ok) {
    ACE_ERROR((LM_ERROR, "failed to load zvmet:%W\n", metaPath.c_str()));
  } else if (!DistController::checkPisZVSlice(uuid, false, ranges, folder)) {
    ACE_ERROR(
        (LM_ERROR, "failed to load zvslice:%W-%W, uuid:%C (-2)\n", metaPath.c_str(), folder.c_str(), uuid.c_str()));
    ok = false;
  }
  // Given back just when this call took it, and on the failure path too, before the met file is
  // moved.
  if (lock == 0) locks->checkSeedReadLock(uuid.c_str(), false, nullptr);
  if (ok) {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    slicePIS_[uuid] = ranges;
    return 0;
  }
  // A met file that did not load or did not match the slices is set aside under a new name, so the
  // next attempt does not read it again.
  const std::wstring err = metaPath + L".err";
  removeFile(err);
  if (pathExists(metaPath)) moveReplace(metaPath, err);
  printLine("failed to load met file:" + narrow(metaPath));
  return -1;
}

// Makes a download whose source point is still running a seed at once, without waiting for a scan.
// The stream has to be ready, and the data must be found at fullName.
int DistSeed::addSPStartedSHA(const char* uuid, const std::wstring& fullName) {
  if (uuid == nullptr || !isFileUuid(uuid)) return -1;
  const std::string id(uuid);
  SourcePointAccess* access = SourcePointAccess::instance();
  SourcePointAccess::Facts facts;
  SourceStream* stream = access->getFacts(id.c_str(), facts) ? access->getStream(id.c_str()) : nullptr;
  if (stream == nullptr || !stream->isReady()) return -1;
  Source copy(stream->getSource());
  const int held = access->getHeldRangeCount(id.c_str());

  Source known;
  const Source* descriptor = &known;
  // The controller's own source is preferred. If it has none that is valid, the stream's copy is
  // used and made known to the controller; descriptor points at whichever of the two locals was
  // chosen.
  if (!lookupSource(id, known) || !known.isValid()) {
    if (!copy.isValid()) return -1;
    SwitchServices* controller = switchServices();
    if (controller != nullptr) controller->addSource(&copy);
    descriptor = &copy;
  }
  const bool folder = isFolder(fullName);
  if (!folder && !NetworkUtil::isFileOpenable(fullName.c_str())) {
    ACE_ERROR((LM_ERROR, "[DistSeed::addSPStartedSHA]no data at %W, sha:%C\n", fullName.c_str(), id.c_str()));
    return -1;
  }
  if (DistController::isCDSNode() && folder) {
    // The return value is not used. What counts is whether slicePIS_ holds ranges afterwards, and
    // those may come from an earlier load.
    loadZvSlice(*descriptor, fullName);
    size_t loaded = 0;
    {
      ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
      std::map<std::string, TandemSet>::const_iterator it = slicePIS_.find(id);
      if (it != slicePIS_.end()) loaded = it->second.size();
    }
    if (held <= 0 || loaded == 0) {
      ACE_ERROR((LM_ERROR, "failed to load zvslice from:%W, piSize:%d, sha:%C\n", fullName.c_str(), held, id.c_str()));
      return -1;
    }
    // Differing counts are logged but accepted: with 10 ranges held and 9 loaded the source is
    // still seeded.
    if (static_cast<size_t>(held) != loaded)
      ACE_ERROR((LM_ERROR, "failed to load zvslice from:%W, piSize:%d, loadSize:%d, sha:%C\n", fullName.c_str(), held,
                 static_cast<int>(loaded), id.c_str()));
  }
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    // A finished download has passed its own content check.
    shaMismatched_.erase(id);
    // Entered under one lock together with the path, so no other thread sees the source integrated
    // without knowing where its data lies. Its running source point takes up an upload slot as
    // kind 0.
    integrated_[id] = 0;
    startedSP_[id] = 0;
    fullNames_[id] = fullName;
    addToExpireMap(id, descriptor);
    // The parked move request of the uuid is answered by the reports' part.
  }
  access->setBufferKeep(id.c_str(), false);
  printLine("******" + id + " added as dynamic seed");
  return 0;
}

// Collects the files of all share folders; a folder that cannot be read is logged and the others
// are still searched. nameToPaths is filled just when byName is set.
void DistSeed::getAllDownloadableFiles(int ignored, bool byName, std::map<std::wstring, std::wstring>& pathToName,
                                       std::map<std::wstring, std::set<std::wstring> >& nameToPaths) {
  (void)ignored;
  for (const std::wstring& share : shareFolders()) {
    if (getAllDownloadableFiles0(share, share, byName, true, pathToName, nameToPaths) < 0)
      ACE_ERROR((LM_ERROR, "Cannot open the share dir: %W\n", share.c_str()));
  }
}

// Paths are built by appending names, so both folders have to end in "/". Returns -1 for a folder
// that is left out or does not open.
int DistSeed::getAllDownloadableFiles0(const std::wstring& shareRoot, const std::wstring& folder, bool byName,
                                       bool recurse, std::map<std::wstring, std::wstring>& pathToName,
                                       std::map<std::wstring, std::set<std::wstring> >& nameToPaths) {
  DistController* dist = DistController::instance();
  std::wstring privateName, tmpName;
  if (dist != nullptr) {
    dist->getPrivateDirName(privateName);
    dist->getTmpDirName(tmpName);
  }
  const bool cds = DistController::isCDSNode();
  if (!privateName.empty()) {
    if (startsWith(folder, shareRoot + privateName)) return -1;
  } else {
    // On a CDS node the prefix has no final "/", so "tmp1/" is left out as well as "tmp/"; other
    // nodes leave out "tmp/" alone.
    if (startsWith(folder, shareRoot + (cds ? L"tmp" : L"tmp/"))) return -1;
    if (!tmpName.empty() && startsWith(folder, shareRoot + tmpName)) return -1;
    if (cds && startsWith(folder, shareRoot + L"backup/")) return -1;
  }
  std::vector<Entry> entries;
  if (!listFolder(folder, entries)) return -1;
  // A folder with a slice in it counts as one item under its own name, and neither its files nor
  // its subfolders are listed. That name is the uuid by which updateFullNames() finds it.
  if (byName) {
    for (const Entry& entry : entries) {
      if (entry.dir || !endsWith(entry.name, L".zvslice")) continue;
      const std::wstring name = folderName(folder);
      pathToName[folder] = name;
      nameToPaths[name].insert(folder);
      return 0;
    }
  }
  for (const Entry& entry : entries) {
    // These endings mark the seeding side's own files, which are not content to offer.
    if (entry.dir || endsWith(entry.name, L".zvdata") || endsWith(entry.name, L".zvmet") ||
        endsWith(entry.name, L".zvseed"))
      continue;
    const std::wstring path = folder + entry.name;
    pathToName[path] = entry.name;
    if (byName) nameToPaths[entry.name].insert(path);
  }
  if (recurse) {
    for (const Entry& entry : entries) {
      // The result is ignored: a subfolder that is left out or unreadable must not end the walk
      // through its neighbours.
      if (entry.dir)
        getAllDownloadableFiles0(shareRoot, folder + entry.name + L"/", byName, recurse, pathToName, nameToPaths);
    }
  }
  return 0;
}

// Looks up the data of all loaded seeds again. Uuids are copied under the lock, and the lookups
// and folder walks follow without it. A stored path is replaced just when data is found.
void DistSeed::updateSHAFileMap() {
  std::set<std::string> uuids;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    for (const auto& files : filesLoaded_) uuids.insert(files.second.begin(), files.second.end());
  }
  std::map<std::string, Source> sources;
  for (const std::string& uuid : uuids) {
    Source source;
    if (lookupSource(uuid, source)) sources[uuid] = source;
  }
  updateFullNames(sources);
}

// Resolves a package's link to its data folder. A target named by the link wins over the uuid
// folder in the share; the result is empty if the members cannot be resolved or the folder does
// not exist.
std::wstring DistSeed::packageFolder(const std::wstring& share, const std::string& uuid, const std::wstring& link) {
  const std::wstring own = share + widen(uuid) + L"/";
  std::wstring saveTo;
  std::vector<std::wstring> names;
  std::vector<uint32_t> offsets;
  std::vector<int64_t> lengths;
  if (DistController::getLinkedMembers(uuid.c_str(), link, own, true, saveTo, names, offsets, lengths) != 0)
    return std::wstring();
  const std::wstring folder = !saveTo.empty() ? saveTo : own;
  return isFolder(folder) ? folder : std::wstring();
}

// Finds where each source's data lies, and the first match wins: link folder for a package, moved
// download for a single file, slice folder, then a file of the same name and length. The share
// folders are walked once for all sources, without lock_, which is taken just to store a path.
void DistSeed::updateFullNames(const std::map<std::string, Source>& sources) {
  if (sources.empty()) return;
  std::map<std::wstring, std::wstring> pathToName;
  std::map<std::wstring, std::set<std::wstring> > nameToPaths;
  getAllDownloadableFiles(0, true, pathToName, nameToPaths);
  const std::vector<std::wstring> shares = shareFolders();
  for (const auto& entry : sources) {
    const std::string& uuid = entry.first;
    const Source& source = entry.second;
    // A package whose link file does not match it has no data here (its
    // link and seed files are gone with it).
    bool badLink = false;
    const bool package = source.getBMulfile();
    std::wstring found;
    for (const std::wstring& share : shares) {
      const std::wstring link = DistController::getZvlinkFileName(share, uuid);
      std::string read;
      if (!pathExists(link)) continue;
      if (!checkZVlinkValid(link, read, &source)) {
        badLink = true;
        continue;
      }
      // For a source that is no package the link is merely checked; its data is looked for by the
      // steps that follow.
      if (package && found.empty()) found = packageFolder(share, uuid, link);
    }
    if (badLink) continue;
    // Where a finished download was moved: the share folder, the uuid, the
    // name; a package's members are not one file of its name.
    for (const std::wstring& share : shares) {
      if (package || !found.empty()) break;
      const std::wstring moved = DistController::getMoveToName(share, source);
      if (!moved.empty() && pathExists(moved)) {
        found = moved;
        break;
      }
    }
    // A package's slice folder, named by its uuid (CDS nodes).
    if (found.empty()) {
      std::map<std::wstring, std::set<std::wstring> >::const_iterator folders = nameToPaths.find(widen(uuid));
      if (folders != nameToPaths.end()) {
        for (const std::wstring& folder : folders->second) {
          // A match has a second effect: the folder's ranges are in slicePIS_ by the time the path
          // is stored.
          if (isFolder(folder) && loadZvSlice(source, folder) == 0) {
            found = folder;
            break;
          }
        }
      }
    }
    // A file put into a share folder by hand: its name and its length.
    if (found.empty() && !package && !source.getFileName().empty()) {
      std::map<std::wstring, std::set<std::wstring> >::const_iterator files = nameToPaths.find(source.getFileName());
      if (files != nameToPaths.end()) {
        for (const std::wstring& path : files->second) {
          const int64_t length = fileLength(path);
          // The name alone does not prove the content, so the length must equal one of the two the
          // source knows. The test for >= 0 comes first because -1 would turn into a huge number
          // in the unsigned comparison.
          if (length >= 0 && (static_cast<uint64_t>(length) == source.getOriginalLen() ||
                              static_cast<uint64_t>(length) == source.getFileLen())) {
            found = path;
            break;
          }
        }
      }
    }
    if (found.empty()) continue;
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    fullNames_[uuid] = found;
  }
}

void DistSeed::checkDiscSpace() {
  for (const std::wstring& share : shareFolders()) {
    uint64_t freeBytes = 0, totalBytes = 0;
    const int result = DistController::getDiskSpace(share, freeBytes, totalBytes);
    if (result != 0) {
      ACE_ERROR((LM_ERROR, "disc track, get disc space error, sharedir:%W, re:%d\n", share.c_str(), result));
      printLine("get disc space error, sharedir:" + narrow(share));
      continue;
    }
    // Both limits must be met. With 60 GB free of 1000 GB the backup is cleared, as a tenth would
    // be 100 GB; on a 40 GB disk a tenth is 4 GB, so the fixed minimum decides.
    if (freeBytes >= kMinFreeBytes && freeBytes >= totalBytes / 10) continue;
    const std::wstring backup = DistController::getBackupDir(share);
    std::vector<Entry> entries;
    if (!listFolder(backup, entries)) continue;
    // Removes the files lying directly in the backup folder; subfolders, such as backed-up
    // packages, stay.
    for (const Entry& entry : entries)
      if (!entry.dir) removeFile(backup + entry.name);
  }
}

void DistSeed::checkTimeoutSHA() {
  if (!DistController::isCDSNode()) return;
  std::list<std::pair<std::string, std::wstring> > expired;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    // With no expiry entered the turn ends here, before the disk check and the clean-up of stop
    // times.
    if (expireMap_.empty()) return;
  }
  // Done before expired data is moved, so old backups make room for new ones, and outside the lock
  // because it works on files.
  checkDiscSpace();
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    const ACE_Time_Value at = now();
    for (auto it = stopTimes_.begin(); it != stopTimes_.end();) {
      // The extra millisecond keeps a stamp that is exactly 30000 ms old until a later turn.
      if (atLeast(at, it->second, kStopKeepMs + 1))
        it = stopTimes_.erase(it);
      else
        ++it;
    }
    // The map is sorted by expiry, so the loop can stop at the first entry still in the future.
    // Entries are copied and not erased here, because their files have to be dealt with first.
    for (auto it = expireMap_.begin(); it != expireMap_.end() && it->first <= at.sec(); ++it) {
      std::map<std::string, std::wstring>::const_iterator name = fullNames_.find(it->second);
      expired.push_back(std::make_pair(it->second, name != fullNames_.end() ? name->second : std::wstring()));
    }
  }
  const std::vector<std::wstring> shares = shareFolders();
  for (const auto& entry : expired) {
    if (!entry.second.empty()) {
      std::wstring share;
      for (const std::wstring& s : shares)
        if (startsWith(entry.second, s)) share = s;
      // Data outside the share folders, or with a source point still there, is left alone. Its
      // entry stays in expireMap_, so the next turn tries again.
      if (share.empty() || moveAllFileToBackup(entry.first, entry.second, DistController::getBackupDir(share)) != 0)
        continue;
    } else {
      SourcePointAccess::Facts facts;
      // Without a path there are no files to move, but the source is still not dropped while it
      // has a source point.
      if (SourcePointAccess::instance()->getFacts(entry.first.c_str(), facts)) continue;
    }
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    // Reached after the files were handled, so a source leaves the tables no earlier than its data
    // leaves the share.
    dropSource(entry.first);
  }
}

void DistSeed::getOutCDSNodeUUID(std::set<std::string>&) {}

}  // namespace Switch
}  // namespace P2P
