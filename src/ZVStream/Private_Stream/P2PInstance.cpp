/*
 * Brings the core up and down. The static calls count starts and manage one instance; its init_i
 * starts app, network, security, switch, netserver, stream and CDS in that order, and fini_i stops
 * them largely in reverse. Flags set on the way tell fini_i whether the CDS and stream parts need
 * stopping. _initStream and _finiStream handle the media singletons, which live outside the
 * instance.
 */
#include "Private_Stream/P2PInstance.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

#include <cerrno>
#include <clocale>
#include <cstdio>

#include "Private_Network/NodeInformation.h"
#include "Private_Stream/ChannelSwitch.h"
#include "Private_Stream/DispatchorStoper.h"
#include "Private_Stream/MediaService.h"
#include "Private_Stream/PortalStartor.h"
#include "Private_Stream/SwitchCalls.h"
#include "Private_System/ErrorCode.h"
#include "Private_Util/TimeConsumer.h"
#include "platform/Process.h"

using P2P::Network::NodeInformation;
using P2P::P2PStream::switchCalls;
using P2P::Util::ZVApp;

namespace P2P {

// Placeholders: the service's own root servers are not ours to name, and a
// name under ".invalid" never resolves, so a core left without a list fails
// its network step instead of reaching a stranger.
const char* const kBuiltInRootServers = "rs1.zvroot.invalid:6666:6666;rs2.zvroot.invalid:6666:6666";

bool P2PInstance::m_bInitiated = false;
int P2PInstance::m_ref = 0;
// Taken before instanceLock(), which instance() lets go again before init_i or fini_i runs.
// at_exit takes only instanceLock() of the two, so it need not wait for a long start or stop.
ACE_Recursive_Thread_Mutex P2PInstance::_lock_p2pinstace;

namespace {

P2PInstance* g_instance = nullptr;

// Guards g_instance; at_exit holds it while it uses the instance, so fini
// cannot destroy it underneath.
ACE_Recursive_Thread_Mutex& instanceLock() {
  static ACE_Recursive_Thread_Mutex lock;
  return lock;
}

ACE_Thread_Mutex& relayLock() {
  static ACE_Thread_Mutex lock;
  return lock;
}

// Built on first use, whatever the order of static initialisation. Callers hold relayLock() while
// they use the reference.
std::string& relayUUID() {
  static std::string uuid;
  return uuid;
}

// Flushed so that progress shows at once even when stdout is buffered.
void say(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

unsigned char nodeType() {
  NodeInformation* node = NodeInformation::instance();
  return node != nullptr ? node->getType() : 0;
}

bool isRS() { return (nodeType() & NodeInformation::TYPE_RS) != 0; }

// A failed step with its two forms: the "log file has the details" texts for
// exactly -1, "error:%d" with the negated result otherwise.
void reportStep(int result, const char* detailsLine, const char* detailsLog, const char* errorLine,
                const char* errorLog) {
  if (result == -1) {
    say(detailsLine);
    ACE_ERROR((LM_ERROR, detailsLog));
    return;
  }
  // errorLine and errorLog serve as formats here, so each must hold exactly one %d for the negated
  // result.
  std::printf(errorLine, -result);
  std::fflush(stdout);
  ACE_ERROR((LM_ERROR, errorLog, -result));
}

// The format must take two ints, the error's type and then its code.
void logLastError(const char* format) {
  P2P::System::ErrorCode error = P2P::System::ErrorCode::getLastErrorCode();
  ACE_ERROR((LM_ERROR, format, error.getType(), error.getErrorCode()));
}

}  // namespace

// Turns backslashes into slashes and makes sure of one at the end, so data\zv becomes data/zv/ and
// a file name can be appended directly.
std::wstring instanceWorkingDirectory(const wchar_t* workingDir) {
  if (workingDir == nullptr) return L"./";
  std::wstring dir(workingDir);
  for (wchar_t& c : dir)
    if (c == L'\\') c = L'/';
  if (dir.empty() || dir.back() != L'/') dir += L'/';
  return dir;
}

void recordRelayUUID(const std::string& uuid) {
  ACE_Guard<ACE_Thread_Mutex> guard(relayLock());
  relayUUID() = uuid;
}

// The copy is made under the lock, so the caller can go on using it while recordRelayUUID stores
// another.
std::string lastRelayUUID() {
  ACE_Guard<ACE_Thread_Mutex> guard(relayLock());
  return relayUUID();
}

P2PInstance::P2PInstance()
    : finiing_(false),
      atExitAllowed_(false),
      started_(false),
      streamStarted_(false),
      cdsStarted_(false),
      uuid_(nullptr) {}

P2PInstance::~P2PInstance() {
  delete uuid_;
  // Dropped, not run: a host may record objects that must outlive fini.
  for (void* object : atExitObjects_) atExitRegistry_.remove(object);
}

P2PInstance* P2PInstance::instance() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(instanceLock());
  if (g_instance == nullptr) g_instance = new P2PInstance();
  return g_instance;
}

// Pointers from an earlier instance() are dead after this; the next instance() makes a new object
// with its flags cleared.
void P2PInstance::destroyInstance() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(instanceLock());
  delete g_instance;
  g_instance = nullptr;
}

int P2PInstance::init(const wchar_t* workingDir, bool relayOnly, bool& plainRelay, const char* rs,
                      const wchar_t* user, const wchar_t* password, P2P::Util::START_AS_ROLE role,
                      const wchar_t* privateDir, unsigned int cacheMB) {
  if (!m_bInitiated) {
    m_bInitiated = true;
    std::setlocale(LC_ALL, "");
    // Wide text converts only under a UTF-8 LC_CTYPE, whatever the user's locale says.
    zv::platform::initProcess();
  }
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(_lock_p2pinstace);
  // Only the step from 0 to 1 starts anything; a further call raises the count but gets -1. A
  // failed start leaves the count at 1, so fini must run before init can try again.
  if (++m_ref != 1) return -1;
  return instance()->init_i(workingDir, relayOnly, plainRelay, rs, user, password, role, privateDir, cacheMB);
}

int P2PInstance::fini() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(_lock_p2pinstace);
  // One fini ends everything, however many init calls came before: a count of 3 goes straight to
  // 0. The decrement below then gives -1, which is set back to 0.
  if (m_ref >= 1) {
    m_ref = 0;
    m_bInitiated = false;
    instance()->fini_i();
    destroyInstance();
  }
  if (--m_ref < 0) m_ref = 0;
  return 1;
}

bool P2PInstance::checkInit() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(_lock_p2pinstace);
  // Tested first, because instance() would create an object just to answer no.
  if (m_ref < 1) return false;
  return instance()->checkInit_i();
}

int P2PInstance::at_exit(ACE_Cleanup* object, void* param) {
  // Held across the whole call, while instance() takes it once more on the same thread, so it has
  // to be recursive.
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(instanceLock());
  return instance()->at_exit_i(object, param);
}

bool P2PInstance::notifyExit() { return true; }

bool P2PInstance::Finiing() { return finiing_; }

ACE_Utils::UUID* P2PInstance::getUUID() { return uuid_; }

int P2PInstance::at_exit_i(ACE_Cleanup* object, void* param) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(atExitLock_);
  // errno tells the refusals apart: EAGAIN before init_i allows registration, EEXIST for an object
  // already held.
  if (!atExitAllowed_) {
    errno = EAGAIN;
    return -1;
  }
  if (atExitRegistry_.find(object)) {
    errno = EEXIST;
    return -1;
  }
  const int result =
      atExitRegistry_.at_exit_i(object, reinterpret_cast<ACE_CLEANUP_FUNC>(ACE_CLEANUP_DESTROYER_NAME), param);
  // Remembered so that the destructor can take the object out of the registry again.
  if (result == 0) atExitObjects_.push_back(object);
  return result;
}

bool P2PInstance::checkInit_i() {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  return started_;
}

// The result names the step that failed: -1 app, -2 network, -3 security server or client, -4
// switch, -5 netserver, -6 stream, -7 CDS. When startMonitor succeeds, failures of the security,
// switch and netserver steps are only reported or passed over, and the stream and CDS steps are
// left out.
int P2PInstance::init_i(const wchar_t* workingDir, bool relayOnly, bool& plainRelay, const char* rs,
                        const wchar_t* user, const wchar_t* password, P2P::Util::START_AS_ROLE role,
                        const wchar_t* privateDir, unsigned int cacheMB) {
  // Held for the whole start and not recursive, so code run by these steps must not call checkInit
  // or fini on this thread.
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  finiing_ = false;
  {
    // A lock of its own, because at_exit_i reads the flag without lock_; objects can thus be
    // registered while the start is still under way.
    ACE_Guard<ACE_Recursive_Thread_Mutex> atExitGuard(atExitLock_);
    atExitAllowed_ = true;
  }
  started_ = true;
  plainRelay = false;

  ZVApp::setWorkingDirectory(instanceWorkingDirectory(workingDir).c_str());

  say("Begin to start ZV app...\n");
  int result = ZVApp::startApp(nullptr, user, password, role, privateDir, cacheMB);
  if (result < 0) {
    std::printf("Failed to start ZV App, error:%d", result);
    std::fflush(stdout);
    ACE_ERROR((LM_ERROR, "Failed to start ZV App, error:%d", result));
    return -1;
  }

  say("Begin to init network module...\n");
  result = switchCalls().networkIni(rs != nullptr ? rs : kBuiltInRootServers);
  if (result < 0) {
    reportStep(result, "Failed to init network module, log file has the details\n",
               "Failed to init network module, log file has the details", "Failed to init network module, error:%d\n",
               "Failed to init network module, error:%d");
    return -2;
  }

  const bool monitor = switchCalls().startMonitor() >= 0;

  if (isRS()) {
    say("Begin to init SCServer module...\n");
    // The security server takes its certificate file from its settings.
    if (switchCalls().scServerIni(L"") == -1 && !monitor) {
      say("Failed to init SCServer module, log file has the details\n");
      ACE_ERROR((LM_ERROR, "Failed to init SCServer module, log file has the details"));
      return -3;
    }
  }

  say("Begin to init SCClient module...\n");
  if (switchCalls().scClientIni() == -1 && !monitor) {
    say("Failed to init SCClient module, log file has the details\n");
    return -3;
  }

  P2P::Util::TimeConsumer::enable(false);
  say("Begin to init switch module...\n");
  result = switchCalls().initSwitch();
  if (result < 0) {
    reportStep(result, "Failed to init switch module, log file has the details\n",
               "Failed to init switch module, log file has the details", "Failed to init switch module, error:%d\n",
               "Failed to init switch module, error:%d");
    if (!monitor) return -4;
  }

  say("Begin to init netserver module...\n");
  result = switchCalls().initNetServer();
  if (result < 0) {
    reportStep(result, "Failed to init netserver module, log file has the details\n",
               "Failed to init netserver module, log file has the details",
               "Failed to init netserver module, error:%d\n", "Failed to init netserver module, error:%d");
    if (!monitor) return -5;
  }

  const unsigned char servers = NodeInformation::TYPE_RS | NodeInformation::TYPE_RDC | NodeInformation::TYPE_SIS;
  const unsigned char mediaNodes = NodeInformation::TYPE_CDS | NodeInformation::TYPE_PORTAL;
  if ((nodeType() & servers) != 0 || monitor) {
    ZVApp::setAllModuleInited(true);
    say("Root or Index Server init successfully!\n");
  } else {
    // relayOnly alone does not rule the stream module out: with the CDS or portal bit set it is
    // started all the same, and only a relay-only node with neither bit skips it.
    if (!relayOnly || (nodeType() & mediaNodes) != 0) {
      say("Begin to init stream module...\n");
      result = _initStream();
      streamStarted_ = true;
      if (result < 0) {
        say("Failed to init stream module\n, log file has details");
        ACE_ERROR((LM_ERROR, "Failed to init stream module, log file has details"));
        return -6;
      }
    }

    // Set before startCDS, so that fini_i also stops the CDS and stream parts after a start that
    // failed in that call.
    cdsStarted_ = true;
    ZVApp::setAllModuleInited(true);
    say("Init finished, begin to start PoS or Relay...\n");
    result = switchCalls().startCDS(relayOnly);
    if (result < 0) {
      reportStep(result, "Failed to start CDS, log file has details\n", "Failed to start CDS, log file has details",
                 "Failed to start CDS, error:%d\n", "Failed to start CDS, error:%d");
      return -7;
    }
    // Reached only after startCDS succeeded on a node with neither media bit; the other paths keep
    // the false set at the top.
    if ((nodeType() & mediaNodes) == 0) plainRelay = true;
  }

  started_ = true;
  say("P2P instance init finished successfully\n");
  return 0;
}

int P2PInstance::fini_i() {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  // A repeated call on the same instance ends here; init_i clears the flag.
  if (finiing_) return 0;
  finiing_ = true;

  if (cdsStarted_) {
    // The CDS was started after the stream module, so it stops before it.
    switchCalls().stopCDS();
    say("CDS stopped!\n");
    ZVApp::setAllModuleInited(false);
    if (streamStarted_) _finiStream();
    say("stream stopped!\n");
  } else {
    ZVApp::setAllModuleInited(false);
  }

  // From here on the stops run however far init_i came, so each must accept a module that was not
  // started.
  switchCalls().stopMonitor();
  switchCalls().finiNetServer();
  say("Netserver stopped!\n");
  switchCalls().finiSwitch();
  say("Switch stopped!\n");

  switchCalls().scClientFini();
  if (isRS()) switchCalls().scServerFini();

  switchCalls().networkFini();
  say("Network stopped!\n");

  ZVApp::stopApp();
  say("ZV App finished successfully!\n");

  started_ = false;
  return 0;
}

}  // namespace P2P

using P2P::logLastError;
using P2P::nodeType;
using P2P::say;
using P2P::P2PStream::ChannelSwitch;
using P2P::P2PStream::DispatchorStoper;
using P2P::P2PStream::MediaService;
using P2P::P2PStream::PortalStartor;

int _initStream() {
  MediaService* media = MediaService::instance();
  if (media == nullptr || media->ini() == -1) {
    say("Failed to init Media Service\n");
    logLastError("[P2PInstance::init]Init the MediaService is failed : error type=%i, error code=%i.\n");
    return -1;
  }

  // A CDS node needs only the media service: no second portal start and neither of the two worker
  // threads.
  if ((nodeType() & NodeInformation::TYPE_CDS) != 0) return 1;

  say("begin to init Portal Startor\n");
  PortalStartor* portal = media->getPortalStartor();
  // MediaService::ini has already called init on this starter, so PortalStartor::init has to
  // accept a second call.
  if (portal == nullptr || portal->init() == -1) {
    say("Failed to init Portal Startor\n");
    logLastError("[P2PInstance::init]Init the PortalStartor is failed : error type=%i, error code=%i.\n");
    return -1;
  }

  ChannelSwitch* channels = ChannelSwitch::instance();
  DispatchorStoper* stoper = DispatchorStoper::instance();
  int result = channels != nullptr ? channels->init() : -1;
  // The stoper is tried only after the channel switch has started, and a -1 from either ends in
  // the same message.
  if (result != -1) result = stoper != nullptr ? stoper->init() : -1;
  if (result == -1) {
    say("Failed to init Channel Switchor\n");
    return -1;
  }
  return 1;
}

// Stops the stoper, the channel switch, the portal starter and then the media service. The service
// comes last because its fini releases the starter used just before. A -1 ends the sequence and
// leaves the later parts as they are.
void _finiStream() {
  ChannelSwitch* channels = ChannelSwitch::instance();
  DispatchorStoper* stoper = DispatchorStoper::instance();
  // Also runs on a CDS node, where neither thread was started; stopping an IdleThread without a
  // thread does no harm.
  int result = stoper != nullptr ? stoper->fini() : -1;
  if (result != -1) result = channels != nullptr ? channels->fini() : -1;
  if (result == -1) {
    say("Failed to init Channel Switchor\n");
    return;
  }

  say("begin to finit Portal Startor\n");
  MediaService* media = MediaService::instance();
  PortalStartor* portal = media != nullptr ? media->getPortalStartor() : nullptr;
  if (portal != nullptr && portal->fini() == -1) {
    say("Failed to finit Portal Startor\n");
    logLastError("[P2PInstance::init]Init the PortalStartor is failed : error type=%i, error code=%i.\n");
    return;
  }

  if (media == nullptr || media->fini() == -1) {
    say("Failed to finit Media Service\n");
    logLastError("[P2PInstance::init]Init the MediaService is failed : error type=%i, error code=%i.\n");
  }
}

// The temporary string lives until disconnect returns, so the pointer holds for the length of the
// call but must not be kept.
void _stopRelay() { switchCalls().disconnect(P2P::lastRelayUUID().c_str()); }
