/*
 * Guards seed files shared by several local processes and lets those processes find one another.
 * checkSeedReadLock and checkSeedWriteLock hold a shared or exclusive flock on a seed file; its
 * descriptor stays in a table until the uuid is released and the last use has ended through
 * endHandleUse. init lists this process in the processinfo file of each seed folder and fini takes
 * it out; new write locks need init to have succeeded. checkSL2PeerLink uses those lists to open a
 * link to another process. Each table has its own mutex, and the folders and link id share a
 * third.
 */
#include "Private_Switch/DistControl/DistSeedLock.h"

#include <ace/Guard_T.h>
#include <ace/INET_Addr.h>
#include <ace/Log_Msg.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/P2PLink.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Switch/Cmd/CmdSimpleOP.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/SeedDirManager.h"
#include "Private_Switch/Ground/SourceUuid.h"
#include "Private_System/SystemTimer.h"
#include "platform/Utf.h"

namespace P2P {
namespace Switch {

using P2P::Network::NodeInformation;
using P2P::Network::P2PLink;
using P2P::Network::Proto_Addr;

namespace {

typedef ACE_Guard<ACE_Thread_Mutex> Guard;

// A nonzero value makes init return it at once, before any folder is touched.
std::atomic<int> g_initResult{0};

// A processinfo bigger than this is not ours: read no further.
const size_t kMaxProcessInfo = 1 << 20;

std::string narrow(const std::wstring& path) { return zv::platform::toUtf8(path); }

// The uuid's seed folder, as the folder manager gives it.
std::wstring seedDirOf(const std::string& uuid) {
  SeedDirManager* dirs = SeedDirManager::instance();
  return dirs != nullptr ? dirs->getSeedDir(uuid) : std::wstring();
}

void allSeedDirs(std::vector<std::wstring>& out) {
  SeedDirManager* dirs = SeedDirManager::instance();
  if (dirs != nullptr) dirs->getAllSeedDir(out);
}

// A signal can interrupt a waiting flock, so that case is tried again; other failures come back
// with errno intact for the caller's log.
int flockRetry(int fd, int operation) {
  int rc;
  do {
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

void closeFd(int fd) {
  if (fd >= 0) ::close(fd);
}

// A process that still exists (one of another user counts).
bool processAlive(uint32_t pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

}  // namespace

// Accepts exactly four fields in the order ownLine writes them: pid, IPv4 address, TCP port, UDP
// port. The TCP port is checked but not kept, and info stays untouched on failure.
bool DistSeedLock::parseProcessLine(const std::string& line, ProcessInformation& info) {
  std::istringstream in(line);
  std::string pidText, ipText, tcpText, udpText, extra;
  if (!(in >> pidText >> ipText >> tcpText >> udpText) || (in >> extra)) return false;
  auto number = [](const std::string& text, unsigned long max, unsigned long& value) {
    // Ten digits are enough for INT_MAX (2147483647); a larger ten-digit number fails the max
    // test. The digit check is needed because strtoul would also take a sign or leading spaces.
    if (text.empty() || text.size() > 10) return false;
    for (char c : text)
      if (c < '0' || c > '9') return false;
    value = std::strtoul(text.c_str(), nullptr, 10);
    return value <= max;
  };
  unsigned long pid = 0, tcp = 0, udp = 0;
  // Pid 0 is refused because kill with pid 0 addresses our own process group, so processAlive
  // would find it alive.
  if (!number(pidText, INT_MAX, pid) || pid == 0 || !number(tcpText, 65535, tcp) || !number(udpText, 65535, udp))
    return false;
  struct in_addr addr;
  if (::inet_pton(AF_INET, ipText.c_str(), &addr) != 1) return false;
  info.pid = static_cast<uint32_t>(pid);
  // Kept in host byte order, which ACE_INET_Addr::set takes by default in checkSL2PeerLink.
  info.ip = ntohl(addr.s_addr);
  info.port = static_cast<uint32_t>(udp);
  return true;
}

namespace {

// The whole file from offset 0 (at most kMaxProcessInfo bytes); false on a
// read error.
bool readAllAt(int fd, std::string& out) {
  out.clear();
  char buf[4096];
  while (out.size() < kMaxProcessInfo) {
    // Reading at the length gathered so far carries on correctly after a short read and leaves the
    // descriptor's own offset alone.
    const ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return true;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    // A last line without a newline still counts. An empty line gives an empty string, which
    // parseProcessLine refuses.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

std::vector<Proto_Addr> firstRsList() {
  std::list<std::vector<Proto_Addr> > all;
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  if (net != nullptr) net->getAllRS(all);
  return all.empty() ? std::vector<Proto_Addr>() : all.front();
}

// Where the other local processes reach this one: the outside address of the
// node's first RS list once known, else its own address and ports.
Proto_Addr ownAddress() {
  NodeInformation* node = NodeInformation::instance();
  if (node == nullptr) return Proto_Addr();
  Proto_Addr own = node->getLocalAddr();
  const std::vector<Proto_Addr> rs = firstRsList();
  if (!rs.empty() && node->isRemoteAddrSaved(rs)) {
    Proto_Addr outside = node->getRemoteAddr(rs);
    // An outside address with IP 0 is ignored and the node's own address stays.
    if (outside.getIntIP() != 0) own = outside;
  }
  return own;
}

std::string ownLine() {
  const Proto_Addr own = ownAddress();
  struct in_addr addr;
  addr.s_addr = htonl(own.getIntIP());
  char ip[INET_ADDRSTRLEN] = "0.0.0.0";
  ::inet_ntop(AF_INET, &addr, ip, sizeof ip);
  char line[96];
  std::snprintf(line, sizeof line, "%d %s %u %u\n", static_cast<int>(::getpid()), ip,
                static_cast<unsigned int>(own.getTCPPort()), static_cast<unsigned int>(own.getUDPPort()));
  return line;
}

}  // namespace

void testing::setSeedLockInitResult(int result) { g_initResult = result; }

DistSeedLock::DistSeedLock() : m_started(false), m_linkID(0), m_joined(0), m_startTime(ACE_Time_Value::zero) {}

// Goes through open rather than byUuid, since a forgotten descriptor still in use is listed only
// there. Closing a descriptor also drops its flock.
DistSeedLock::~DistSeedLock() {
  for (auto& entry : m_read.open) closeFd(entry.first);
  for (auto& entry : m_write.open) closeFd(entry.first);
}

DistSeedLock* DistSeedLock::instance() { return DistSeedLockSingleton::getInstance(); }

// The name is appended directly, so folder must already end with its separator.
std::wstring DistSeedLock::processInfoPath(const std::wstring& folder) { return folder + L"processinfo"; }

std::string DistSeedLock::seedFilePath(const std::string& uuid) {
  const std::wstring folder = seedDirOf(uuid);
  return folder.empty() ? std::string() : narrow(DistController::getSeedFileName(folder, uuid));
}

// ---- The tables ----

int DistSeedLock::takeHeld(Table& table, const std::string& uuid, bool use) {
  auto it = table.byUuid.find(uuid);
  if (it == table.byUuid.end()) return -1;
  // A use counted here has to be ended through endHandleUse. The descriptor is already in open,
  // because both maps are filled together.
  if (use) ++table.open[it->second].uses;
  return it->second;
}

// Takes uuid out of the table and returns the descriptor to close, or -1 if there is none or it is
// still in use. With 2 uses it returns -1 and marks the entry forgotten; the second endUse then
// returns the descriptor. The caller holds the table's mutex.
int DistSeedLock::forget(Table& table, const std::string& uuid, bool& found) {
  auto it = table.byUuid.find(uuid);
  found = it != table.byUuid.end();
  if (!found) return -1;
  const int fd = it->second;
  table.byUuid.erase(it);
  auto held = table.open.find(fd);
  if (held == table.open.end()) return fd;
  if (held->second.uses > 0) {
    held->second.forgotten = true;
    return -1;
  }
  // The record goes before the caller closes the descriptor: once closed, its number can come back
  // from another open, and the new record must not meet the old one.
  table.open.erase(held);
  return fd;
}

// The result says whether uuid was held, not whether the file was closed: a descriptor in use
// stays open, and so does its lock.
bool DistSeedLock::release(Table& table, ACE_Thread_Mutex& mutex, const std::string& uuid) {
  bool found = false;
  int toClose = -1;
  {
    Guard guard(mutex);
    toClose = forget(table, uuid, found);
  }
  closeFd(toClose);
  return found;
}

int DistSeedLock::endUse(Table& table, int fd, bool& known) {
  auto held = table.open.find(fd);
  known = held != table.open.end();
  if (!known) return -1;
  if (held->second.uses > 0) --held->second.uses;
  // A lock with no current use stays held until its uuid is released; both conditions are needed
  // before the descriptor may be closed.
  if (held->second.uses > 0 || !held->second.forgotten) return -1;
  table.open.erase(held);
  return fd;
}

void DistSeedLock::endHandleUse(ACE_HANDLE handle) {
  if (handle == ACE_INVALID_HANDLE) return;
  bool known = false;
  int toClose = -1;
  {
    Guard guard(m_readLock);
    toClose = endUse(m_read, handle, known);
  }
  // An open descriptor's number is unique in the process, so it is in one table at most. A handle
  // that neither table knows is not closed.
  if (!known) {
    Guard guard(m_writeLock);
    toClose = endUse(m_write, handle, known);
  }
  closeFd(toClose);
}

// ---- The locks ----

int DistSeedLock::checkSeedReadLock(const char* uuid, bool lock, ACE_HANDLE* handle) {
  // Seed files are locked on CDS nodes only. Elsewhere the result is 1 and handle is not written.
  if (!DistController::isCDSNode()) return 1;
  if (handle != nullptr) *handle = ACE_INVALID_HANDLE;
  const std::string id = uuid != nullptr ? uuid : "";
  // Releasing needs no uuid check: an id that is not held simply gives 1.
  if (!lock) return release(m_read, m_readLock, id) ? 0 : 1;
  if (!isSourceUuidShape(uuid)) {
    ACE_ERROR((LM_ERROR, "[DistSeedLock::checkSeedReadLock]not a source uuid:%C\n", id.c_str()));
    return -1;
  }
  // This process's own write lock serves its readers too.
  auto ownWriteLock = [&]() {
    // A flock belongs to the open file, not to the process, so a shared lock on a second
    // descriptor would fail against our own exclusive one. That is why the write table is asked
    // first.
    Guard guard(m_writeLock);
    const int fd = takeHeld(m_write, id, handle != nullptr);
    if (fd >= 0 && handle != nullptr) *handle = fd;
    return fd >= 0;
  };
  if (ownWriteLock()) return 1;
  {
    Guard guard(m_readLock);
    // A read lock already held gives 2; no use is counted and handle stays ACE_INVALID_HANDLE.
    if (m_read.byUuid.count(id) != 0) return 2;
  }
  const std::string path = seedFilePath(id);
  if (path.empty()) return -2;
  int fd;
  do {
    // O_CLOEXEC matters for the lock too: a descriptor inherited by a started program would keep
    // the flock after ours is closed.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    // A missing file or folder gives -2, which callers can tell from the -1 of an error or of a
    // lock held elsewhere.
    if (error == ENOENT || error == ENOTDIR) return -2;
    ACE_ERROR((LM_ERROR, "[DistSeedLock::checkSeedReadLock]failed to open seed file:%C, errno:%d\n", path.c_str(),
               error));
    return -1;
  }
  // Other readers can share this lock. LOCK_NB makes the call fail at once, instead of waiting,
  // when a writer holds the file.
  if (flockRetry(fd, LOCK_SH | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    // Another thread of ours may have taken the write lock meanwhile.
    if (ownWriteLock()) return 1;
    ACE_DEBUG((LM_DEBUG, "[DistSeedLock::checkSeedReadLock]seed file:%C is locked, errno:%d\n", path.c_str(), error));
    return -1;
  }
  bool raced = false;
  {
    Guard guard(m_readLock);
    // The mutex was free during open and flock, so another thread may have stored its read lock
    // meanwhile. The first one stays and ours is closed.
    if (m_read.byUuid.count(id) != 0) {
      raced = true;
    } else {
      m_read.byUuid[id] = fd;
      // A caller that takes the handle counts as one use. Without a handle the lock is held with 0
      // uses, and releasing the uuid closes it at once.
      m_read.open[fd] = Held{handle != nullptr ? 1u : 0u, false};
    }
  }
  if (raced) {
    ::close(fd);
    return 2;
  }
  if (handle != nullptr) *handle = fd;
  return 0;
}

// When locking on a CDS node, 0 means a new lock and 1 a lock this process already held; both set
// handle and count one use. Failure gives -1 with handle at ACE_INVALID_HANDLE.
int DistSeedLock::checkSeedWriteLock(const char* uuid, bool lock, ACE_HANDLE& handle) {
  if (!DistController::isCDSNode()) return 1;
  const std::string id = uuid != nullptr ? uuid : "";
  if (!lock) {
    // Unlocking gives 0 even when nothing was held, and leaves handle as it is.
    release(m_write, m_writeLock, id);
    return 0;
  }
  handle = ACE_INVALID_HANDLE;
  if (!isSourceUuidShape(uuid)) {
    ACE_ERROR((LM_ERROR, "[DistSeedLock::checkSeedWriteLock]not a source uuid:%C\n", id.c_str()));
    return -1;
  }
  bool started = false;
  int held = -1;
  {
    Guard guard(m_writeLock);
    started = m_started;
    if (started) held = takeHeld(m_write, id, true);
  }
  if (!started) {
    ACE_ERROR((LM_ERROR, "[DistSeedLock::checkSeedWriteLock]seed lock is not started, uuid:%C\n", id.c_str()));
    return -1;
  }
  if (held >= 0) {
    handle = held;
    return 1;
  }
  const std::string path = seedFilePath(id);
  if (path.empty()) {
    ACE_ERROR((LM_ERROR, "[DistSeedLock::checkSeedWriteLock]no seed dir for uuid:%C\n", id.c_str()));
    return -1;
  }
  int fd;
  do {
    // Unlike the read lock, this creates a missing file, so a seed can be locked before it has any
    // data.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    ACE_ERROR((LM_ERROR, "[DistSeedLock::checkSeedWriteLock]failed to open seed file:%C, errno:%d\n", path.c_str(),
               errno));
    return -1;
  }
  int result = 0;
  // A lock of either kind in another process makes this fail, and so does a read lock of our own,
  // which sits on a different descriptor.
  if (flockRetry(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    // With -1 the step below can still find a lock another thread stored, but it records nothing
    // new.
    fd = -1;
    ACE_DEBUG((LM_DEBUG, "[DistSeedLock::checkSeedWriteLock]seed file:%C is locked, errno:%d\n", path.c_str(), error));
    result = -1;
  }
  int toClose = -1;
  {
    Guard guard(m_writeLock);
    // Another thread of ours got there first: share its lock.
    held = takeHeld(m_write, id, true);
    if (held >= 0) {
      toClose = fd;
      handle = held;
      result = 1;
    } else if (fd >= 0 && !m_started) {
      toClose = fd;
      result = -1;
    } else if (fd >= 0) {
      m_write.byUuid[id] = fd;
      m_write.open[fd] = Held{1u, false};
      handle = fd;
    }
  }
  closeFd(toClose);
  return result;
}

// ---- Start and stop ----

int DistSeedLock::init() {
  const int forced = g_initResult.load();
  if (forced != 0) return forced;
  // On other nodes there is nothing to join, and success is returned with m_started still false.
  if (!DistController::isCDSNode()) return 0;
  std::vector<std::wstring> folders;
  allSeedDirs(folders);
  std::vector<std::wstring> joined;
  bool failed = false;
  for (const std::wstring& folder : folders) {
    if (updateProcessInfo(folder, true) == 0) {
      joined.push_back(folder);
    } else {
      failed = true;
    }
  }
  // Either every folder is joined or none. If the second of three fails, the third is still tried,
  // and then the first and third are left again.
  if (failed) {
    for (const std::wstring& folder : joined) updateProcessInfo(folder, false);
    return -1;
  }
  {
    Guard guard(m_linkLock);
    m_folders = joined;
    m_joined = static_cast<unsigned int>(joined.size());
  }
  m_startTime = P2P::System::SystemTimer::gettimeofday();
  Guard guard(m_writeLock);
  // Set last, so write locks are refused until this process is listed in all the seed folders.
  m_started = true;
  return 0;
}

void DistSeedLock::fini() {
  {
    Guard guard(m_writeLock);
    // Cleared first, so that no new write lock enters the table emptied below.
    m_started = false;
  }
  std::vector<std::wstring> folders;
  {
    Guard guard(m_linkLock);
    // Swapping the list out lets the file work run without m_linkLock, and a second fini finds no
    // folders to leave.
    folders.swap(m_folders);
    m_joined = 0;
    m_linkID = 0;
  }
  for (const std::wstring& folder : folders) updateProcessInfo(folder, false);
  std::vector<int> toClose;
  for (int pass = 0; pass < 2; ++pass) {
    Table& table = pass == 0 ? m_read : m_write;
    Guard guard(pass == 0 ? m_readLock : m_writeLock);
    std::vector<std::string> uuids;
    // The uuids are copied because forget erases from byUuid, which would break a loop over the
    // map itself.
    for (const auto& entry : table.byUuid) uuids.push_back(entry.first);
    for (const std::string& uuid : uuids) {
      bool found = false;
      const int fd = forget(table, uuid, found);
      // Descriptors still in use come back as -1 and stay open; endHandleUse closes them after
      // their last use.
      if (fd >= 0) toClose.push_back(fd);
    }
  }
  for (int fd : toClose) closeFd(fd);
}

// ---- The processinfo file ----

int DistSeedLock::updateProcessInfo(const std::wstring& folder, bool add) {
  // Rewrites the folder's list under an exclusive lock. Given lines for pids 100 (gone), 200
  // (alive) and 300 (this process), add keeps the line of 200 and appends a new one for 300;
  // without add just the line of 200 remains.
  const std::string path = narrow(processInfoPath(folder));
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    ACE_ERROR((LM_ERROR, "[DistSeedLock::updateProcessInfo]failed to open %C, errno:%d\n", path.c_str(), errno));
    return -1;
  }
  // This lock waits, unlike the seed locks. It has to come before the read: two processes reading
  // the same old text would otherwise overwrite each other's lines.
  if (flockRetry(fd, LOCK_EX) != 0) {
    ACE_ERROR((LM_ERROR, "[DistSeedLock::updateProcessInfo]failed to lock %C, errno:%d\n", path.c_str(), errno));
    ::close(fd);
    return -1;
  }
  std::string text;
  if (!readAllAt(fd, text)) {
    ACE_ERROR((LM_ERROR, "[DistSeedLock::updateProcessInfo]failed to read %C, errno:%d\n", path.c_str(), errno));
    ::close(fd);
    return -1;
  }
  const uint32_t self = static_cast<uint32_t>(::getpid());
  std::string kept;
  for (const std::string& line : splitLines(text)) {
    ProcessInformation info;
    // Our own pid's line is replaced; one left by a process that is gone, or
    // one that does not parse, is dropped.
    if (!parseProcessLine(line, info) || info.pid == self || !processAlive(info.pid)) continue;
    kept += line + "\n";
  }
  if (add) kept += ownLine();
  // In place: a rename would put an unlocked file under the name while
  // another process waits for the lock on this one.
  int result = 0;
  size_t done = 0;
  while (done < kept.size()) {
    // A short write is continued from done, at the same offset in the text and in the file.
    const ssize_t n = ::pwrite(fd, kept.data() + done, kept.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      result = -1;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Cuts off what is left of a longer old text: 80 new bytes over 120 old ones would leave 40
  // bytes of old lines. An empty kept skips the loop and empties the file here.
  if (result == 0 && ::ftruncate(fd, static_cast<off_t>(kept.size())) != 0) result = -1;
  if (result != 0)
    ACE_ERROR((LM_ERROR, "[DistSeedLock::updateProcessInfo]failed to write %C, errno:%d\n", path.c_str(), errno));
  ::close(fd);
  return result;
}

// Appends to out without clearing it and returns the number added from this folder. A file that
// cannot be opened, locked or read counts as no other process.
int DistSeedLock::readOthers(const std::wstring& folder, std::list<ProcessInformation>& out) {
  const std::string path = narrow(processInfoPath(folder));
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return 0;
  std::string text;
  // Shared: a writer rewrites in place under the exclusive lock.
  const bool read = flockRetry(fd, LOCK_SH) == 0 && readAllAt(fd, text);
  ::close(fd);
  if (!read) return 0;
  const uint32_t self = static_cast<uint32_t>(::getpid());
  int count = 0;
  for (const std::string& line : splitLines(text)) {
    ProcessInformation info;
    // Lines of ended processes are just skipped; they stay in the file until updateProcessInfo
    // next rewrites it.
    if (!parseProcessLine(line, info) || info.pid == self || !processAlive(info.pid)) continue;
    out.push_back(info);
    ++count;
  }
  return count;
}

int DistSeedLock::getOtherIPCProcess(const char* uuid, std::list<ProcessInformation>& out) {
  if (!isSourceUuidShape(uuid)) return 0;
  const std::wstring folder = seedDirOf(uuid);
  return folder.empty() ? 0 : readOthers(folder, out);
}

// ---- The seed-lock link ----

P2PLink* DistSeedLock::checkSL2PeerLink() {
  P2P::Network::LinkManager* links = P2P::Network::LinkManager::instance();
  if (links == nullptr) return nullptr;
  // The id and the folders are copied so that the link and file calls below run without
  // m_linkLock.
  unsigned int kept = 0;
  std::vector<std::wstring> folders;
  {
    Guard guard(m_linkLock);
    kept = m_linkID;
    folders = m_folders;
  }
  if (kept != 0) {
    P2PLink* link = links->findLink(kept, false, nullptr);
    // Returned without release_ref, so the reference from findLink passes to the caller.
    if (link != nullptr && link->getInternalStates() != P2PLink::STATE_ERROR) return link;
    if (link != nullptr) link->release_ref();
    Guard guard(m_linkLock);
    // Cleared only if it is still the failed link's id; another thread may have stored a new one
    // meanwhile.
    if (m_linkID == kept) m_linkID = 0;
  }
  std::list<ProcessInformation> others;
  for (const std::wstring& folder : folders) {
    // One folder with another live process is enough, and the first process listed there becomes
    // the peer.
    if (readOthers(folder, others) > 0) break;
  }
  if (others.empty()) return nullptr;
  const ProcessInformation peer = others.front();
  ACE_INET_Addr address;
  address.set(static_cast<u_short>(peer.port), static_cast<ACE_UINT32>(peer.ip));
  std::vector<Proto_Addr> rs = firstRsList();
  // A pseudo-TCP link queues what is sent until its stream opens.
  P2PLink* link = links->createLink(rs, address, P2PLink::LINK_PTCP, 0, 0, this);
  if (link == nullptr) {
    ACE_ERROR((LM_ERROR, "[DistSeedLock::checkSL2PeerLink]failed to create link to process %u at %C:%u\n",
               peer.pid, address.get_host_addr(), peer.port));
    return nullptr;
  }
  unsigned int other = 0;
  {
    Guard guard(m_linkLock);
    // createLink ran without the lock, so two threads can arrive here with a link each. The first
    // to store its id wins and the other closes its own.
    if (m_linkID == 0) {
      m_linkID = link->getIdentity();
    } else {
      other = m_linkID;
    }
  }
  if (other != 0) {
    // Another thread kept one meanwhile: use that one.
    links->closeLink(link->getIdentity());
    link->release_ref();
    return links->findLink(other, false, nullptr);
  }
  // Reached for a newly created link only; a reused one has been returned above without another
  // request.
  CmdSimpleOP* request = new CmdSimpleOP();
  request->setOP(0);
  request->setSourceUUID("");
  P2P::Network::CommandManager* manager = P2P::Network::CommandManager::instance();
  if (manager != nullptr) {
    request->setRequestID(manager->increase());
    // A failed send is just logged: the link stays stored and is still returned.
    if (manager->sendCommand(request, link, nullptr) == -1)
      ACE_ERROR((LM_ERROR, "[DistSeedLock::checkSL2PeerLink]failed to send simple op to link %u\n",
                 link->getIdentity()));
  }
  request->release();
  return link;
}

// The next checkSL2PeerLink tries this id first; 0 means that no link is kept.
void DistSeedLock::saveSL2PeerLink(unsigned int linkID) {
  Guard guard(m_linkLock);
  m_linkID = linkID;
}

// The link is created with this object as its receiver, but data that arrives through it is
// ignored.
int DistSeedLock::handle_data(ACE_Message_Block*, P2P::Network::TransportLayer*, ACE_INET_Addr*) { return 0; }

}  // namespace Switch
}  // namespace P2P
