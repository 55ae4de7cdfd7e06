#include "Private_Util/ZVApp.h"

#include <ace/Guard_T.h>
#include <ace/Init_ACE.h>
#include <ace/Log_Msg.h>
#include <ace/OS_NS_stdlib.h>
#include <ace/OS_NS_sys_time.h>
#include <ace/Thread_Manager.h>

#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "Private_Security/SecurityManager.h"
#include "Private_System/Configuration.h"
#include "Private_System/ConfigurationSection.h"
#include "Private_System/CrashDump.h"
#include "Private_System/MessageManager.h"
#include "Private_System/SystemTimer.h"
#include "Private_System/ZVIdentity.h"
#include "Private_System/ZVSystem.h"
#include "Private_Util/P2PLog.h"
#include "Private_Util/URL.h"
#include "platform/Process.h"
#include "platform/Utf.h"

using P2P::System::ErrorCode;

namespace P2P {
namespace Util {

namespace {

const char kVersion[] = "2.0.1.29";
const char kLabel[] = "server2_0_1_29";
const char kDashes[] = "---------------------------------------------";  // 45

// What this start brought up, so a start that fails part-way can end it again.
struct Started {
  bool log = false;
  bool security = false;
  bool loops = false;
  bool timer = false;
};
Started g_started;
bool g_failTimer = false;

void say(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

std::string utf8(const wchar_t* text) { return zv::platform::toUtf8(std::wstring(text)); }

using P2P::System::openSection;
using P2P::System::settingsHeap;

unsigned int readInt(const char* section, const char* name) {
  ACE_Configuration_Heap* heap = settingsHeap();
  ACE_Configuration_Section_Key key;
  if (!openSection(heap, section, key)) return 0;
  u_int value = 0;
  if (heap->get_integer_value(key, name, value) != 0) return 0;
  return value;
}

// A file the importer reads must end with a line feed, or its last line is lost.
void endWithLineFeed(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb+");
  if (f == nullptr) return;
  if (std::fseek(f, 0, SEEK_END) == 0 && std::ftell(f) > 0 && std::fseek(f, -1, SEEK_END) == 0) {
    int last = std::fgetc(f);
    if (last != '\n' && std::fseek(f, 0, SEEK_END) == 0) std::fputc('\n', f);
  }
  std::fclose(f);
}

// The Windows console's "PAUSE": only a person at a terminal can answer it.
void pauseForUser() {
  if (!::isatty(STDIN_FILENO)) return;
  say("Press any key to continue . . .\n");
  std::getchar();
}

void readUrlDefault() {
  ACE_Configuration_Heap* heap = settingsHeap();
  ACE_Configuration_Section_Key key;
  if (!openSection(heap, "Network", key)) return;
  ACE_TString value;
  if (heap->get_string_value(key, "URLDEFAULTUSERPASS", value) == 0 && !value.empty())
    URL::setDefaultUserPass(value.c_str());
}

}  // namespace

namespace testing {
void failNextTimerActivation(bool fail) { g_failTimer = fail; }
}  // namespace testing

std::wstring ZVApp::m_strWorkingPath = L"./";
bool ZVApp::m_console = false;
bool ZVApp::m_inited = false;
ACE_Recursive_Thread_Mutex* ZVApp::m_lock = nullptr;
std::map<char, ConsoleCmdInfo>* ZVApp::m_consoleCmdMap = nullptr;

int ZVApp::startApp(const wchar_t* workingDir, const wchar_t* user, const wchar_t* password, START_AS_ROLE role,
                    const wchar_t* privateDir, unsigned int cacheMB) {
  ACE::init();
  std::setlocale(LC_ALL, "");
  zv::platform::initProcess();  // a UTF-8 LC_CTYPE even where the user's locale has none
  tzset();
  P2P::System::ZVSystem::init();
  P2P::System::installCrashHandler(P2P::System::CRASH_DUMP_NAME);

  ACE_Log_Msg* log = ACE_LOG_MSG;
  log->msg_callback(nullptr);
  log->clr_flags(ACE_Log_Msg::MSG_CALLBACK | ACE_Log_Msg::STDERR);
  log->set_flags(ACE_Log_Msg::SILENT);

  ErrorCode e = init(workingDir, user, password, role, privateDir, cacheMB);
  if (e()) {
    say("Init P2P util successfully\n");
    return 0;
  }
  std::printf("Failed to init P2P util: errtype=%d,errcode=%d\n", e.getType(), e.getErrorCode());
  say("\n");
  pauseForUser();
  stopApp();
  return -1;
}

ErrorCode ZVApp::init(const wchar_t* workingDir, const wchar_t* user, const wchar_t* password, START_AS_ROLE role,
                      const wchar_t* privateDir, unsigned int cacheMB) {
  if (workingDir != nullptr) setWorkingDirectory(workingDir);

  say("Begin to init config file...\n");
  std::wstring configDir = P2P::System::Configuration::getConfigDir(getWorkingDirectory());
  std::string configDirUtf8 = zv::platform::toUtf8(configDir);
  for (const char* name : {"config.ini", "mac.ini", "source.ini"}) endWithLineFeed(configDirUtf8 + name);

  P2P::System::Configuration* cfg = P2P::System::Configuration::instance();
  if (cfg == nullptr) {
    say("Failed to init config file\n");
    return ErrorCode(ErrorCode::TYPE_SYSTEM, 10);
  }
  ErrorCode e = cfg->initConfigFile(configDir);
  if (!e()) {
    say("Failed to init config file\n");
    return e;
  }

  say("Load configuration file successfully");
  say("\n");
  say("Begin to init P2P log...\n");
  P2PLog* plog = P2PLog::instance();
  if (plog == nullptr || !plog->init(true)) {
    say("Failed to init P2P Log\n");
    ErrorCode last = ErrorCode::getLastErrorCode();
    // Never report a failed start with a success code.
    if (last()) last = ErrorCode(ErrorCode::TYPE_LOG, P2PLog::LOG_START);
    return last;
  }
  g_started.log = true;

  saveSR(role);
  savePassport(user, password);
  savePrivateDir(privateDir);
  saveCdsCache(cacheMB);
  readUrlDefault();

  std::printf("version:%s CVS label:%s\n", kVersion, kLabel);
  std::fflush(stdout);

  unsigned int seed = static_cast<unsigned int>(ACE_OS::gettimeofday().sec());
  P2P::System::ZVIdentity* ids = P2P::System::ZVIdentity::instance();
  if (ids != nullptr) ids->seed(static_cast<unsigned int>(ACE_OS::rand_r(&seed)) % 1000u);

  P2P::SecurityAPI::SecurityManager* security = P2P::SecurityAPI::SecurityManager::instance();
  if (security == nullptr || security->init() != 1) {
    say("Failed to init security manager\n");
    ACE_ERROR((LM_ERROR, "[ZVApp::init]Failed to init security manager\n"));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_SECURITYAPI, 1);
    return ErrorCode(ErrorCode::TYPE_SECURITYAPI, 1);
  }
  g_started.security = true;

  // Without its loop threads nothing posted is ever delivered: a failed spawn fails the start,
  // and the threads it did start are ended by the stop.
  P2P::System::MessageManager* mm = P2P::System::MessageManager::instance();
  if (mm == nullptr) {
    say("Failed to init message manager\n");
    return ErrorCode(ErrorCode::TYPE_SYSTEM, ENOMEM);
  }
  g_started.loops = true;
  errno = 0;
  if (mm->ini(loopThreadCount(role)) != 1) {
    int err = errno != 0 ? errno : EAGAIN;
    say("Failed to init message manager\n");
    ACE_ERROR((LM_ERROR, "[ZVApp::init]Failed to start the message loop threads, error:%d\n", err));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, err);
    return ErrorCode(ErrorCode::TYPE_ACE, err);
  }

  P2P::System::SystemTimer* timer = P2P::System::SystemTimer::instance();
  int rc = -1;
  int err = ENOMEM;
  if (timer != nullptr && !g_failTimer) {
    timer->gettimeofday(&P2P::System::SystemTimer::gettimeofday);
    timer->setStartTime(P2P::System::SystemTimer::gettimeofday());
    errno = 0;
    rc = timer->getTQ().activate();
    err = errno != 0 ? errno : EAGAIN;
  }
  if (rc == -1) {
    if (g_failTimer) err = EAGAIN;
    g_failTimer = false;
    say("Failed to init system timer\n");
    ACE_ERROR((LM_ERROR, "Activate System Timer, error:%d", err));
    return ErrorCode(ErrorCode::TYPE_ACE, err);
  }
  g_started.timer = true;

  m_lock = new ACE_Recursive_Thread_Mutex();
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(*m_lock);
  m_consoleCmdMap = new std::map<char, ConsoleCmdInfo>();
  return ErrorCode(0, 0);
}

void ZVApp::stopApp() {
  fini();
  P2P::System::ZVSystem::fini();
  ACE::fini();
}

void ZVApp::fini() {
  // A start that failed part-way has no m_lock, but what it started must still end
  // before the singletons are destroyed.
  if (m_lock != nullptr) {
    {
      ACE_Guard<ACE_Recursive_Thread_Mutex> guard(*m_lock);
      delete m_consoleCmdMap;
      m_consoleCmdMap = nullptr;
    }
    delete m_lock;
    m_lock = nullptr;
  } else if (!g_started.log && !g_started.security && !g_started.loops) {
    return;
  }

  if (g_started.timer) {
    P2P::System::SystemTimer* timer = P2P::System::SystemTimer::instance();
    timer->getTQ().deactivate();
    timer->getTQ().wait();
    say("system timer TQ exited\n");
    g_started.timer = false;
  }
  if (g_started.loops) {
    P2P::System::MessageManager::instance()->fini();
    g_started.loops = false;
  }
  ACE_Time_Value deadline = ACE_OS::gettimeofday() + ACE_Time_Value(10);
  if (ACE_Thread_Manager::instance()->wait(&deadline) == -1)
    ACE_ERROR((LM_ERROR, "[P2PInstance::fini] wait thread exist error"));
  if (g_started.log) {
    P2PLog::instance()->fini();
    say("P2P log exited\n");
    g_started.log = false;
  }
  if (g_started.security) {
    P2P::SecurityAPI::SecurityManager::instance()->fini();
    g_started.security = false;
  }
  P2P::System::releaseCrashDumpName();
}

unsigned int ZVApp::loopThreadCount(START_AS_ROLE role) {
  return role == START_AS_CONFIGED && isConfigedAsRelay() ? 7u : 15u;
}

void ZVApp::saveSR(START_AS_ROLE role) {
  ACE_Configuration_Heap* heap = settingsHeap();
  ACE_Configuration_Section_Key key;
  switch (role) {
    case START_AS_RS:
      if (!openSection(heap, "Network", key)) return;
      heap->set_integer_value(key, "ISROOT", 1);
      heap->set_integer_value(key, "ISROOTDOMAIN", 1);
      break;
    case START_AS_CDS:
      if (!openSection(heap, "Dist", key)) return;
      heap->set_integer_value(key, "ISCDS", 1);
      break;
    case START_AS_PORTAL:
      if (!openSection(heap, "Network", key)) return;
      heap->set_integer_value(key, "ISPORTAL", 1);
      break;
    case START_AS_SIS:
      // Where every reader of the flag looks for it.
      if (!openSection(heap, "Dist", key)) return;
      heap->set_integer_value(key, "ISSIS", 1);
      break;
    default:
      break;
  }
}

void ZVApp::savePassport(const wchar_t* user, const wchar_t* password) {
  if (user == nullptr || password == nullptr) return;
  ACE_Configuration_Heap* heap = settingsHeap();
  ACE_Configuration_Section_Key key;
  if (!openSection(heap, "Security", key)) {
    ACE_ERROR((LM_ERROR, "[ZVApp::savePassport]Can't open Security section \n"));
    return;
  }
  heap->set_string_value(key, "USERNAME", ACE_TString(utf8(user).c_str()));
  heap->set_string_value(key, "USERPASSWORD", ACE_TString(utf8(password).c_str()));
}

void ZVApp::savePrivateDir(const wchar_t* dir) {
  if (dir == nullptr) return;
  ACE_Configuration_Heap* heap = settingsHeap();
  ACE_Configuration_Section_Key key;
  if (!openSection(heap, "Dist", key)) {
    ACE_ERROR((LM_ERROR, "[ZVApp::savePrivateDir]Can't open Dist section \n"));
    return;
  }
  heap->set_string_value(key, "PRIVATEDIR", ACE_TString(utf8(dir).c_str()));
}

void ZVApp::saveCdsCache(unsigned int cacheMB) {
  if (cacheMB == 0) return;
  ACE_Configuration_Heap* heap = settingsHeap();
  ACE_Configuration_Section_Key key;
  if (!openSection(heap, "Dist", key)) {
    ACE_ERROR((LM_ERROR, "[ZVApp::saveCdsCache]Can't open Dist section \n"));
    return;
  }
  heap->set_integer_value(key, "CDSMEMORYMB", cacheMB);
}

bool ZVApp::isConfigedAsRelay() {
  if (readInt("Portal", "TOTALPORTAL") > 0) return false;
  if (readInt("Dist", "ISCDS") > 0 || readInt("Dist", "ISSIS") > 0) return false;
  if (readInt("Network", "ISROOT") > 0 || readInt("Network", "ISROOTDOMAIN") > 0) return false;
  return true;
}

void ZVApp::registerConsoleCmd(char key, const char* text, ConsoleCmd* handler) {
  if (m_lock == nullptr) return;
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(*m_lock);
  if (m_consoleCmdMap == nullptr) return;
  m_consoleCmdMap->insert(std::make_pair(key, ConsoleCmdInfo(text != nullptr ? text : "", handler)));
}

void ZVApp::unregisterConsoleCmd(char key) {
  if (m_lock == nullptr) return;
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(*m_lock);
  if (m_consoleCmdMap != nullptr) m_consoleCmdMap->erase(key);
}

void ZVApp::wait() {
  while (true) {
    std::printf("\n%s\n", kDashes);
    if (m_lock != nullptr) {
      ACE_Guard<ACE_Recursive_Thread_Mutex> guard(*m_lock);
      if (m_consoleCmdMap != nullptr)
        for (const auto& entry : *m_consoleCmdMap) std::printf("%c: %s\n", entry.first, entry.second.text.c_str());
    }
    std::printf("D: %s\nQ: %s\n%s\n", "Dump Thread Info", "Quit", kDashes);
    std::fflush(stdout);

    int c;
    do {
      c = std::getchar();
    } while (c != EOF && std::isspace(c));
    // The end of input (or a signal interrupting the read) ends the menu as "Q" does.
    if (c == EOF || c == 'Q') return;
    if (c == 'D') {
      P2P::System::writeCrashDump(nullptr);
      continue;
    }
    if (m_lock == nullptr) continue;
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(*m_lock);
    if (m_consoleCmdMap == nullptr) continue;
    auto it = m_consoleCmdMap->find(static_cast<char>(c));
    if (it != m_consoleCmdMap->end() && it->second.handler != nullptr) it->second.handler->run_cmd(it->first);
  }
}

std::wstring ZVApp::getWorkingDirectory() { return m_strWorkingPath; }

void ZVApp::setWorkingDirectory(const wchar_t* path) { m_strWorkingPath = path != nullptr ? path : L""; }

void ZVApp::setConsole(bool console) { m_console = console; }
bool ZVApp::getConsole() { return m_console; }

void ZVApp::setAllModuleInited(bool inited) { m_inited = inited; }
bool ZVApp::checkInit() { return m_inited; }

std::string ZVApp::getP2PCoreStrVersion() { return kVersion; }
const char* ZVApp::getP2PCoreLabel() { return kLabel; }

unsigned int ZVApp::getP2PCoreVersion(const char* version) {
  if (version == nullptr || std::strlen(version) >= 256) return 0;
  unsigned int result = 0;
  bool first = true;
  const char* p = version;
  while (true) {
    const char* dot = std::strchr(p, '.');
    std::string part = dot != nullptr ? std::string(p, static_cast<size_t>(dot - p)) : std::string(p);
    if (!first) result <<= 8;
    result += static_cast<unsigned int>(std::atoi(part.c_str())) & 0xFFu;
    first = false;
    if (dot == nullptr) break;
    p = dot + 1;
  }
  return result;
}

unsigned int ZVApp::getP2PCoreVersion() { return getP2PCoreVersion(kVersion); }

}  // namespace Util
}  // namespace P2P
