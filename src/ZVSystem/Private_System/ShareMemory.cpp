/*
 * Maps one file into memory as a small header plus a data area and manages it from creation to
 * removal. Under the process mutex, ini builds the path and then either creates the file afresh as
 * owner or attaches to an existing one. An attached slave holds a lock on one byte of the file,
 * and the owner's fini tries to take that byte exclusively before it removes the file. The header
 * accessors work through m_header, which is null before a successful ini and after dropSegment.
 */
#include "Private_System/ShareMemory.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/OS_NS_unistd.h>
#include <ace/Shared_Memory_MM.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "Private_System/ErrorCode.h"
#include "platform/Clock.h"
#include "platform/UserDirs.h"
#include "platform/Utf.h"

namespace P2P {
namespace System {

namespace {

// Owner and slaves must lock this same byte, or fini would not notice a slave that is still
// attached.
const off_t kUseByte = 0;

void storeSystemError() { ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, errno); }

void sleepMs(int ms) { ACE_OS::sleep(ACE_Time_Value(0, ms * 1000)); }

}  // namespace

ShareMemory::ShareMemory(const char* mutexName, unsigned int size)
    : m_mutex(mutexName != nullptr ? mutexName : ""),
      m_segment(nullptr),
      m_header(nullptr),
      m_data(nullptr),
      m_owner(false),
      m_size(size),
      m_mutexExisted(m_mutex.existed()) {}

ShareMemory::~ShareMemory() { dropSegment(); }

// Returns the object to its unmapped state, also after a failed set-up, so ini can be tried again.
// m_header and m_data point into the mapping and must be cleared with it.
void ShareMemory::dropSegment() {
  delete m_segment;
  m_segment = nullptr;
  m_header = nullptr;
  m_data = nullptr;
  m_owner = false;
}

int ShareMemory::initTmpFile(const std::wstring& fileName) {
  std::string name = zv::platform::toUtf8(fileName);
  // The name is joined to the runtime folder below, so anything that could lead to another folder
  // is refused.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    ACE_ERROR((LM_ERROR, "[ShareMemory::initTmpFile]bad file name %C\n", name.c_str()));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, EINVAL);
    return -1;
  }
  std::string dir = zv::platform::userRuntimeDir();
  if (dir.empty()) {
    ACE_ERROR((LM_ERROR, "[ShareMemory::initTmpFile]no runtime folder\n"));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, ENOENT);
    return -1;
  }
  std::wstring path = zv::platform::fromUtf8(dir + "/" + name);
  if (zv::platform::utf16Length(path) > MAX_PATH_UNITS) {
    ACE_ERROR((LM_ERROR, "[ShareMemory::initTmpFile]path too long for %C\n", name.c_str()));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, ENAMETOOLONG);
    return -1;
  }
  m_filePath = path;
  return 0;
}

int ShareMemory::ini(const std::wstring& fileName, MODE mode, int timeoutSec) {
  ACE_Guard<zv::platform::ProcessMutex> guard(m_mutex);
  if (!guard.locked()) {
    storeSystemError();
    ACE_ERROR((LM_ERROR, "[ShareMemory::ini]lock process mutex failed, errno %d\n", errno));
    return -1;
  }
  // A second ini fails here before it touches m_filePath, which fini still needs to remove the
  // current file.
  if (m_segment != nullptr) return -1;
  if (initTmpFile(fileName) != 0) return -1;
  switch (mode) {
    case MODE_PRIMARY:
      return iniPrimary() == 0 ? 1 : -1;
    case MODE_SLAVE:
      return iniSlave(timeoutSec) == 0 ? 1 : -1;
    case MODE_AUTO:
      // A mutex this object created suggests no other process is set up yet, so attaching is
      // skipped. With an existing mutex, a failed attach falls through to iniPrimary, which
      // replaces the file.
      if (!m_mutexExisted) return iniPrimary() == 0 ? 1 : -1;
      if (iniSlave(timeoutSec) == 0) return 1;
      return iniPrimary() == 0 ? 1 : -1;
  }
  return -1;
}

int ShareMemory::iniPrimary() {
  if (m_size < HEADER_SIZE) {
    ACE_ERROR((LM_ERROR, "[ShareMemory::iniPrimary]size %u holds no header\n", m_size));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, EINVAL);
    return -1;
  }
  std::string path = zv::platform::toUtf8(m_filePath);
  ::unlink(path.c_str());
  // Unlinking removes only the name: a process that still maps the old file keeps its old memory
  // and does not see the new one.
  m_segment = new ACE_Shared_Memory_MM();
  // Created exclusively: a file someone slipped in after the unlink is never reused.
  if (m_segment->open(path.c_str(), m_size, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600, PROT_READ | PROT_WRITE,
                      MAP_SHARED) == -1 ||
      m_segment->malloc() == nullptr || m_segment->get_segment_size() < m_size) {
    // The error is stored before dropSegment, whose unmapping and closing may change errno.
    storeSystemError();
    ACE_ERROR((LM_ERROR, "[ShareMemory::iniPrimary]map %C failed, errno %d\n", path.c_str(), errno));
    dropSegment();
    return -1;
  }
  m_header = static_cast<char*>(m_segment->malloc());
  // Zeroing also sets the state word to 0. The process mutex is still held, so a slave using the
  // same mutex cannot attach to a half-written header.
  std::memset(m_header, 0, m_size);
  m_data = m_header + HEADER_SIZE;
  m_owner = true;
  refreshTime();
  return 0;
}

int ShareMemory::iniSlave(int timeoutSec) {
  std::string path = zv::platform::toUtf8(m_filePath);
  uint32_t start = zv::platform::tickCount();
  for (;;) {
    m_segment = new ACE_Shared_Memory_MM();
    // Size -1 makes ACE map the file at its existing length, so a slave's own m_size plays no
    // part. The length must still cover the header.
    if (m_segment->open(path.c_str(), static_cast<size_t>(-1), O_RDWR | O_CLOEXEC, 0600, PROT_READ | PROT_WRITE,
                        MAP_SHARED) == 0 &&
        m_segment->malloc() != nullptr && m_segment->get_segment_size() >= HEADER_SIZE &&
        // A use mark the owner's fini waits for; refused while the owner is removing the file.
        zv::platform::lockFileByte(m_segment->get_id(), kUseByte, false, false)) {
      m_header = static_cast<char*>(m_segment->malloc());
      m_data = m_header + HEADER_SIZE;
      m_owner = false;
      return 0;
    }
    int err = errno;
    dropSegment();
    // Unsigned subtraction stays right when the 32-bit counter wraps: from 4294967000 to 704 gives
    // 1000 ms, so 1 second.
    uint32_t elapsedSec = (zv::platform::tickCount() - start) / 1000u;
    // A time-out of 0 or less means a single attempt. Otherwise attempts repeat about every 100
    // ms, and the last attempt's error is the one reported.
    if (timeoutSec <= 0 || elapsedSec >= static_cast<uint32_t>(timeoutSec)) {
      ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, err);
      return -1;
    }
    sleepMs(100);
  }
}

int ShareMemory::fini() {
  if (m_segment == nullptr) return 1;
  if (m_owner) {
    // The state word is set before the wait, so slaves that watch it can detach while the owner is
    // still trying for the lock.
    setMemoryState(1);
    std::string path = zv::platform::toUtf8(m_filePath);
    int fd = m_segment->get_id();
    // Removal waits until no slave holds its use mark, as a mapped file on Windows cannot be deleted;
    // but only for a while: a hung slave would hold it forever, and Linux removes a mapped file anyway.
    const uint64_t deadline = zv::platform::monotonicMs() + static_cast<uint64_t>(FINI_WAIT_SEC) * 1000u;
    for (;;) {
      // The pause precedes every attempt, the first included, so an owner's fini takes at least 50
      // ms even with no slave attached.
      zv::platform::sleepMs(50);
      if (!zv::platform::lockFileByte(fd, kUseByte, true, false)) {
        if (zv::platform::monotonicMs() < deadline) continue;
        ACE_ERROR((LM_ERROR, "[ShareMemory::fini]a slave still holds %C after %d seconds, removing it\n",
                   path.c_str(), FINI_WAIT_SEC));
      }
      if (::unlink(path.c_str()) == 0 || errno == ENOENT) break;
      ACE_ERROR((LM_ERROR, "[ShareMemory::fini]remove %C failed, errno %d\n", path.c_str(), errno));
      break;
    }
    ::unlink(path.c_str());
  }
  dropSegment();
  return 1;
}

ACE_Time_Value ShareMemory::updateTime() const {
  if (m_header == nullptr) return ACE_Time_Value::zero;
  int32_t sec = 0, usec = 0;
  // The fields are copied as exactly 4 bytes each, which keeps the layout the same for processes
  // whose time types differ in width.
  std::memcpy(&sec, m_header, 4);
  std::memcpy(&usec, m_header + 4, 4);
  return ACE_Time_Value(sec, usec);
}

void ShareMemory::refreshTime() {
  if (m_header == nullptr) return;
  ACE_Time_Value now = getCurrentTime();
  int32_t sec = static_cast<int32_t>(now.sec());
  int32_t usec = static_cast<int32_t>(now.usec());
  std::memcpy(m_header, &sec, 4);
  std::memcpy(m_header + 4, &usec, 4);
}

bool ShareMemory::isTimeOut(int seconds) const {
  // Only whole seconds count: with a limit of 5, an age of 5.9 s is not yet a time-out, while 6.0
  // s is. Without a mapping the update time reads as zero, so the age is the entire tick counter.
  ACE_Time_Value elapsed = getCurrentTime() - updateTime();
  return elapsed.sec() > seconds;
}

ACE_Time_Value ShareMemory::getCurrentTime() {
  uint32_t ms = zv::platform::tickCount();
  // For example, 12345 ms becomes 12 s and 345000 microseconds.
  return ACE_Time_Value(static_cast<time_t>(ms / 1000u), static_cast<suseconds_t>((ms % 1000u) * 1000u));
}

unsigned int ShareMemory::getMemoryState() const {
  if (m_header == nullptr) return 0;
  uint32_t state = 0;
  std::memcpy(&state, m_header + 8, 4);
  return state;
}

void ShareMemory::setMemoryState(unsigned int state) {
  if (m_header == nullptr) return;
  uint32_t v = state;
  std::memcpy(m_header + 8, &v, 4);
}

}  // namespace System
}  // namespace P2P
