#ifndef ZV_UTIL_P2PLOG_H
#define ZV_UTIL_P2PLOG_H

#include <ace/Recursive_Thread_Mutex.h>

#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace Util {

// Process logging set-up and the local log server. Settings come from the
// configuration section "Log": "LogType" (0 none, 1 console, 2 files, the
// default, 3 log server), "LogTrunc", "LogPriFilter", "LogServerPort"
// (default 5555), the port both of the server and of a type 3 client, and
// "LogMaxClients" (default 256), how many clients the server serves at once.
// No state of its own; all members may be called from any thread unless noted.
class P2PLog {
 public:
  // Codes under ErrorCode::TYPE_LOG.
  static constexpr int CFG_FILE = 10;
  static constexpr int LOG_CON = 20;
  static constexpr int LOG_START = 30;
  static constexpr int TYPE_ERR = 40;
  static constexpr int NON_EXIST = 50;
  static constexpr int SRV_EXIST = 60;
  static constexpr int ACT_ERR = 70;
  static constexpr int STOP_ERR = 80;
  static constexpr int LOG_NEW = 90;

  static P2PLog* instance();

  // Reads "LogType" and opens the process's log callback on the calling
  // thread (which must not be a thread started by ACE's thread manager).
  // True when logging is set up or LogType is 0; sets no error on failure.
  bool init(bool flag);
  // Closes the callback; only the thread that ran init succeeds. With no
  // callback: last error (TYPE_LOG, ACT_ERR) and false.
  bool fini();
  // Starts the log server on 127.0.0.1 and waits until it listens. A second
  // server, or one that cannot listen: last error (TYPE_LOG, ACT_ERR), false.
  bool startLogSrv();
  // Stops the server, waits for its thread and deletes it, closing every
  // connection. Without a server: last error (TYPE_LOG, STOP_ERR), false.
  bool stopLogSrv();

  // "Log"/"LogServerPort" of the configuration, else 5555.
  static int serverPort();
  // "Log"/"LogMaxClients" of the configuration when positive, else 256.
  static int maxClients();
};

typedef P2P::System::P2P_Singleton<P2PLog, ACE_Recursive_Thread_Mutex> P2PLogSingleton;

}  // namespace Util
}  // namespace P2P

#endif
