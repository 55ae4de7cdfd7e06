#ifndef ZV_UTIL_ZVAPP_H
#define ZV_UTIL_ZVAPP_H

#include <ace/Recursive_Thread_Mutex.h>

#include <map>
#include <string>

#include "Private_System/ErrorCode.h"

namespace P2P {
namespace Util {

// How the node is started; the role's flag is written into the preferences.
enum START_AS_ROLE {
  START_AS_CONFIGED = 0,
  START_AS_RS = 1,
  START_AS_CDS = 2,
  START_AS_PORTAL = 3,
  START_AS_SIS = 4,
};

// A class offering console commands derives from this; run_cmd runs on the
// console thread with the command table locked.
struct ConsoleCmd {
  virtual void run_cmd(char key) {}
  virtual ~ConsoleCmd() {}
};

struct ConsoleCmdInfo {
  ConsoleCmdInfo() : handler(nullptr) {}
  ConsoleCmdInfo(const std::string& t, ConsoleCmd* h) : text(t), handler(h) {}
  ConsoleCmdInfo(const ConsoleCmdInfo& o) = default;
  ConsoleCmdInfo& operator=(const ConsoleCmdInfo& o) = default;
  ~ConsoleCmdInfo() {}

  std::string text;
  ConsoleCmd* handler;  // not owned
};

// The core's static application object. startApp and stopApp run on the
// host's thread, once each per start; they are not re-entrant. The
// process-wide values (working directory, flags, version) are readable from
// the first moment, before the application object is started.
class ZVApp {
 public:
  // Starts the core's process services; 0 on success, -1 on failure (after
  // printing the error and stopping whatever had started).
  static int startApp(const wchar_t* workingDir, const wchar_t* user, const wchar_t* password,
                      START_AS_ROLE role, const wchar_t* privateDir, unsigned int cacheMB);
  // Stops everything startApp started; harmless without a start.
  static void stopApp();

  // The four writers put values into the preference heap only (no file).
  static void saveSR(START_AS_ROLE role);
  static void savePassport(const wchar_t* user, const wchar_t* password);
  static void savePrivateDir(const wchar_t* dir);
  static void saveCdsCache(unsigned int cacheMB);
  // True unless a portal, CDS, SIS, root or root-domain flag is set.
  static bool isConfigedAsRelay();

  // Ignored before a start; a key already present keeps its entry.
  static void registerConsoleCmd(char key, const char* text, ConsoleCmd* handler);
  static void unregisterConsoleCmd(char key);
  // Console menu until "Q" (or the end of standard input).
  static void wait();

  // Number of message-loop threads a start with role would run.
  static unsigned int loopThreadCount(START_AS_ROLE role);

  static std::wstring getWorkingDirectory();
  static void setWorkingDirectory(const wchar_t* path);

  static void setConsole(bool console);
  static bool getConsole();

  static void setAllModuleInited(bool inited);
  static bool checkInit();

  // "2.0.1.29"
  static std::string getP2PCoreStrVersion();
  // Source-control label printed beside the version.
  static const char* getP2PCoreLabel();
  // Dotted text to number: each part's low 8 bits, first part most significant.
  // Returns 0 for null or for a text of 256 characters or more.
  static unsigned int getP2PCoreVersion(const char* version);
  static unsigned int getP2PCoreVersion();

  ZVApp& operator=(const ZVApp&) { return *this; }

  static std::wstring m_strWorkingPath;
  static bool m_console;
  static bool m_inited;
  // Exists while the core counts as started; re-entrant so run_cmd may register.
  static ACE_Recursive_Thread_Mutex* m_lock;
  static std::map<char, ConsoleCmdInfo>* m_consoleCmdMap;

 private:
  static P2P::System::ErrorCode init(const wchar_t* workingDir, const wchar_t* user, const wchar_t* password,
                                     START_AS_ROLE role, const wchar_t* privateDir, unsigned int cacheMB);
  static void fini();
};

namespace testing {
// Makes the next start fail where the system timer thread is activated.
void failNextTimerActivation(bool fail);
}  // namespace testing

}  // namespace Util
}  // namespace P2P

#endif
