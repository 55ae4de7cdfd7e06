#ifndef ZV_UTIL_LOGFILEWRITER_H
#define ZV_UTIL_LOGFILEWRITER_H

#include <ace/Log_Record.h>
#include <ace/Thread_Mutex.h>

#include <cstdint>
#include <atomic>
#include <map>
#include <memory>
#include <string>

namespace P2P {
namespace Util {

// Writes log records as lines to the console or to numbered files per
// priority class under "log" of the working directory:
//   <workdir>/log/logfile_<class><n>.log, class "error", "info" or "debug".
// A file is left for number n+1 once it passes 10 MiB; moving to n+1 deletes
// number n+1-20 when that is above 0. Every line is
//   "M/D h:m:s:ms tid file:line message\n" (local time, no zero padding).
// Any thread may call. Lines are formatted outside the lock; the lock covers
// finding, opening and rotating the file, and each line then goes out in one
// write on the file's append-only descriptor, which keeps lines of different
// threads whole without holding the lock across the system call.
class LogFileWriter {
 public:
  // Reads "Log"/"LogTrunc" (default 1) and "Log"/"LogPriFilter" (default 0)
  // from the configuration's preference heap, when there is one.
  LogFileWriter();
  // Closes every file.
  ~LogFileWriter();

  // The record as one line on standard output (UTF-8), unless filtered.
  void writeToConsole(const ACE_Log_Record& record);
  // The record as one line in the "logfile" file of its class, unless
  // filtered; a record that cannot be written is dropped without notice.
  void writeToFile(const ACE_Log_Record& record);

  // "debug" (LM_TRACE, LM_DEBUG), "info" (LM_INFO, LM_NOTICE, LM_WARNING) or
  // "error" (every other value).
  static const char* priorityClass(ACE_UINT32 priority);
  // Whether a LogPriFilter value drops records of that priority.
  static bool isDropped(int filter, ACE_UINT32 priority);
  // The line written for record: header from the record's time stamp and the
  // calling thread's id, source file and line; message without trailing NUL,
  // CR, LF and spaces (its first character always kept); then "\n".
  static void formatLine(const ACE_Log_Record& record, std::string& line);

  // A file is left once its write position passes this many bytes.
  static constexpr uint64_t ROTATE_BYTES = 0xA00000;
  // Moving to number n deletes number n - KEEP_FILES.
  static constexpr int KEEP_FILES = 20;

 private:
  // An open descriptor, closed when the last writer using it lets go (a
  // rotation may replace it while another thread still writes a line to it).
  struct OpenFile {
    explicit OpenFile(int f) : fd(f), failed(f < 0) {}
    ~OpenFile();
    int fd;
    std::atomic<bool> failed;
  };

  struct Stream {
    std::string folder;
    std::string key;
    std::string path;
    int number;
    std::shared_ptr<OpenFile> file;
    uint64_t position;  // bytes written and being written
  };

  // The open stream for name and priority's class, opening, reopening or
  // rotating as needed; null when none can be had. REQUIRES: m_mutex held.
  Stream* streamFor(const char* name, ACE_UINT32 priority);
  static void openStream(Stream& s, bool truncate);
  static void closeStream(Stream& s);

  std::map<std::string, Stream> m_streams;
  ACE_Thread_Mutex m_mutex;
  int m_filter;
  bool m_truncate;

  LogFileWriter(const LogFileWriter&) = delete;
  LogFileWriter& operator=(const LogFileWriter&) = delete;
};

}  // namespace Util
}  // namespace P2P

#endif
