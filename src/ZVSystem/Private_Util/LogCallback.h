#ifndef ZV_UTIL_LOGCALLBACK_H
#define ZV_UTIL_LOGCALLBACK_H

#include <ace/Log_Msg_Callback.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread.h>
#include <ace/Thread_Hook.h>

#include <atomic>
#include <string>

#include "Private_Util/LogFileWriter.h"

namespace P2P {
namespace Util {

class LogClient;

// The process's one ACE log callback. Attached to the thread that opens it
// and, through its ACE thread hook, to every thread ACE's thread manager
// starts afterwards; each record goes, by log type, nowhere (0), to the
// console (1), to the log files (2) or to the log server (3). Other types drop
// every record. It deletes itself once closed and no attached thread is left.
class LogCallback : public ACE_Log_Msg_Callback, public ACE_Thread_Hook {
 public:
  static constexpr int DEFAULT_PORT = 5555;

  // Type 0, host "localhost", port 5555. Reads the file writer's settings.
  LogCallback();
  ~LogCallback() override;

  // The callback of the process, or null.
  static LogCallback* current();
  // The callback, created when there is none; null when it cannot be made.
  static LogCallback* obtain();
  // While set, what the calling thread logs goes to no output at all, the
  // standard error of threads without a callback included. The previous
  // setting is returned, to be set back.
  static bool quietThread(bool quiet);

  // ACE calls this on the logging thread for every record of an attached thread.
  void log(ACE_Log_Record& record) override;
  // ACE calls this first on every thread its thread manager starts: attaches
  // the thread, then runs func(arg).
  ACE_THR_FUNC_RETURN start(ACE_THR_FUNC func, void* arg) override;
  // What the process's thread hook runs on a thread ACE starts: attaches it to the open callback,
  // if any, under the life lock, then runs func(arg).
  static ACE_THR_FUNC_RETURN startThread(ACE_THR_FUNC func, void* arg);

  // Opens with type on the calling thread (which becomes the owner): sets the
  // destination, attaches this thread and installs the thread hook (a
  // process-lifetime hook that attaches to the open callback) and the output of
  // unattached threads to standard error. False for type 0, when opened before,
  // or when the destination cannot be reached.
  bool openLog(int type, const wchar_t* host, int port = DEFAULT_PORT);
  // On the owner thread only: type 0, detaches this thread, silences ACE's
  // output and deletes the callback when no attached thread is left (the
  // pointer is then invalid). False on another thread or when already closed.
  bool closeLog();
  // Sets type, port and host (null or empty: "localhost"); for type 3
  // connects the client. False when nothing changed or the connect failed.
  bool configure(int type, int port, const wchar_t* host);
  // Installs this callback in the calling thread's ACE_Log_Msg. fromHook: the
  // thread was started by ACE's thread manager and is counted until it ends.
  bool attachToThread(bool fromHook);
  // Deletes this callback when closed and no attached thread is left.
  void releaseIfUnused();
  // Called by LogThreadExit on an attached thread that ends.
  static void threadEnded(LogCallback* callback);

  void setInitFlag(bool flag);
  int getLogType() const { return m_type.load(std::memory_order_acquire); }
  int attachedThreads();

 private:
  void releaseIfUnusedLocked();

  std::atomic<int> m_type;
  std::wstring m_host;
  int m_port;
  int m_attachedThreads;
  LogClient* m_client;
  ACE_thread_t* m_ownerThread;
  LogFileWriter m_writer;
  ACE_Recursive_Thread_Mutex m_mutex;
  bool m_initFlag;
  ACE_Thread_Hook* m_previousHook;
  bool m_hookInstalled;

  LogCallback(const LogCallback&) = delete;
  LogCallback& operator=(const LogCallback&) = delete;
};

}  // namespace Util
}  // namespace P2P

#endif
