#include "Private_Util/LogFileWriter.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "Private_System/Configuration.h"
#include "Private_Util/ZVApp.h"
#include "platform/Utf.h"

namespace P2P {
namespace Util {

namespace {

int threadId() {
  static thread_local int tid = static_cast<int>(::syscall(SYS_gettid));
  return tid;
}

// v in decimal at p, as %d would write it; the end of the digits.
char* putDecimal(char* p, long v) {
  unsigned long u = v < 0 ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
  if (v < 0) *p++ = '-';
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  while (n > 0) *p++ = digits[--n];
  return p;
}

std::string logFolder() {
  // An empty working directory means the current one, never the root.
  std::string dir = zv::platform::toUtf8(ZVApp::getWorkingDirectory());
  if (!dir.empty() && dir[dir.size() - 1] != '/') dir += '/';
  return dir + "log/";
}

bool folderExists(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return false;
  ::closedir(d);
  return true;
}

// The number of a log file name "<key><digits>.log", or -1 when the name is
// not one of key's files. An empty number means 0.
int fileNumber(const char* name, const std::string& key) {
  size_t len = std::strlen(name);
  const char* ext = std::strstr(name, ".log");
  if (ext == nullptr || static_cast<size_t>(ext - name) + 4 != len) return -1;
  if (std::strncmp(name, key.c_str(), key.size()) != 0 || len < key.size() + 4) return -1;
  const char* p = name + key.size();
  long value = 0;
  const char* q = p;
  while (q < ext && *q >= '0' && *q <= '9') {
    value = value * 10 + (*q - '0');
    if (value > 1000000000L) return -1;
    ++q;
  }
  if (value == 0 && q != ext) return -1;
  return static_cast<int>(value);
}

std::string numberedPath(const std::string& folder, const std::string& key, int number) {
  return folder + key + std::to_string(number) + ".log";
}

void writeAll(int fd, const char* data, size_t len, std::atomic<bool>* failed) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed->store(true);
      return;
    }
    data += n;
    len -= static_cast<size_t>(n);
  }
}

}  // namespace

LogFileWriter::LogFileWriter() : m_filter(0), m_truncate(true) {
  P2P::System::Configuration* config = P2P::System::Configuration::instance();
  P2P::System::ConfigurationHeap* heap = config != nullptr ? config->getConfigHeap() : nullptr;
  ACE_Configuration_Section_Key section;
  if (heap != nullptr && heap->open_section(heap->root_section(), "Log", true, section) == 0) {
    u_int value = 0;
    if (heap->get_integer_value(section, "LogTrunc", value) == 0) m_truncate = value != 0;
    if (heap->get_integer_value(section, "LogPriFilter", value) == 0) m_filter = static_cast<int>(value);
  }
}

LogFileWriter::~LogFileWriter() {
  for (auto& entry : m_streams) closeStream(entry.second);
}

const char* LogFileWriter::priorityClass(ACE_UINT32 priority) {
  switch (priority) {
    case LM_TRACE:
    case LM_DEBUG:
      return "debug";
    case LM_INFO:
    case LM_NOTICE:
    case LM_WARNING:
      return "info";
    default:
      return "error";
  }
}

bool LogFileWriter::isDropped(int filter, ACE_UINT32 priority) {
  const char* cls = priorityClass(priority);
  bool debug = cls[0] == 'd', info = cls[0] == 'i', error = cls[0] == 'e';
  switch (filter) {
    case 1:
      return debug;
    case 2:
    case 6:
      return debug || info;
    case 3:
    case 5:
      return error;
    case 4:
      return info || error;
    default:
      return false;
  }
}

void LogFileWriter::formatLine(const ACE_Log_Record& record, std::string& line) {
  ACE_Time_Value stamp = record.time_stamp();
  time_t seconds = stamp.sec();
  // Records come many to a second: convert each second once per thread
  // (localtime_r takes the time-zone lock every call).
  static thread_local time_t cachedSecond = static_cast<time_t>(-1);
  static thread_local struct tm cachedLocal;
  if (seconds != cachedSecond) {
    std::memset(&cachedLocal, 0, sizeof cachedLocal);
    if (::localtime_r(&seconds, &cachedLocal) == nullptr) std::memset(&cachedLocal, 0, sizeof cachedLocal);
    cachedSecond = seconds;
  }
  const struct tm& local = cachedLocal;

  ACE_Log_Msg* msg = ACE_Log_Msg::instance();
  const char* file = msg != nullptr ? msg->file() : "";
  if (file == nullptr) file = "";
  const char* base = std::strrchr(file, '\\');
  if (base == nullptr) base = std::strrchr(file, '/');
  base = base != nullptr ? base + 1 : file;
  int lineNumber = msg != nullptr ? msg->linenum() : 0;

  // "%d/%d %d:%d:%d:%ld %d %s:%d ", written by hand: this runs for every record.
  char head[96];
  char* p = head;
  p = putDecimal(p, local.tm_mon + 1);
  *p++ = '/';
  p = putDecimal(p, local.tm_mday);
  *p++ = ' ';
  p = putDecimal(p, local.tm_hour);
  *p++ = ':';
  p = putDecimal(p, local.tm_min);
  *p++ = ':';
  p = putDecimal(p, local.tm_sec);
  *p++ = ':';
  p = putDecimal(p, static_cast<long>(stamp.usec() / 1000));
  *p++ = ' ';
  p = putDecimal(p, threadId());
  *p++ = ' ';
  line.assign(head, static_cast<size_t>(p - head));
  line += base;
  p = head;
  *p++ = ':';
  p = putDecimal(p, lineNumber);
  *p++ = ' ';
  line.append(head, static_cast<size_t>(p - head));

  const char* text = record.msg_data();
  size_t len = text != nullptr ? std::strlen(text) : 0;
  while (len > 1 && (text[len - 1] == '\n' || text[len - 1] == '\r' || text[len - 1] == ' ')) --len;
  line.append(text != nullptr ? text : "", len);
  line += '\n';
}

void LogFileWriter::writeToConsole(const ACE_Log_Record& record) {
  if (isDropped(m_filter, record.type())) return;
  static thread_local std::string line;
  formatLine(record, line);
  ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void LogFileWriter::writeToFile(const ACE_Log_Record& record) {
  if (isDropped(m_filter, record.type())) return;
  static thread_local std::string line;
  formatLine(record, line);
  std::shared_ptr<OpenFile> file;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
    Stream* s = streamFor("logfile", record.type());
    if (s == nullptr || !s->file || s->file->fd < 0) return;
    file = s->file;
    s->position += line.size();
  }
  writeAll(file->fd, line.data(), line.size(), &file->failed);
}

LogFileWriter::OpenFile::~OpenFile() {
  if (fd >= 0) ::close(fd);
}

void LogFileWriter::openStream(Stream& s, bool truncate) {
  int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (truncate ? O_TRUNC : 0);
  s.file = std::make_shared<OpenFile>(::open(s.path.c_str(), flags, 0600));
  s.position = 0;
  if (s.file->fd >= 0 && !truncate) {
    off_t end = ::lseek(s.file->fd, 0, SEEK_END);
    s.position = end > 0 ? static_cast<uint64_t>(end) : 0;
  }
}

void LogFileWriter::closeStream(Stream& s) {
  s.file.reset();
}

LogFileWriter::Stream* LogFileWriter::streamFor(const char* name, ACE_UINT32 priority) {
  // Built in a reused buffer: this runs for every record.
  static thread_local std::string key;
  key.assign(name);
  key += '_';
  key += priorityClass(priority);
  auto it = m_streams.find(key);
  if (it == m_streams.end()) {
    Stream s;
    s.folder = logFolder();
    s.key = key;
    s.number = -1;
    s.position = 0;
    std::string newest;
    if (DIR* d = ::opendir(s.folder.c_str())) {
      while (struct dirent* e = ::readdir(d)) {
        int number = fileNumber(e->d_name, key);
        if (number > s.number) {
          s.number = number;
          newest = e->d_name;
        }
      }
      ::closedir(d);
    }
    if (s.number >= 0) {
      s.path = s.folder + newest;
      openStream(s, m_truncate);
    } else {
      if (!folderExists(s.folder) && ::mkdir(s.folder.c_str(), 0700) != 0 && !folderExists(s.folder)) return nullptr;
      s.number = 0;
      s.path = numberedPath(s.folder, key, 0);
      openStream(s, false);
    }
    return &m_streams.emplace(key, s).first->second;
  }

  Stream& s = it->second;
  if (s.position > ROTATE_BYTES) {
    closeStream(s);
    s.number += 1;
    if (s.number > KEEP_FILES) ::unlink(numberedPath(s.folder, key, s.number - KEEP_FILES).c_str());
    s.path = numberedPath(s.folder, key, s.number);
    openStream(s, false);
  } else if (!s.file || s.file->fd < 0 || s.file->failed.load()) {
    closeStream(s);
    openStream(s, false);
  }
  return &s;
}

}  // namespace Util
}  // namespace P2P
