#ifndef ZV_STREAM_P2PINSTANCE_H
#define ZV_STREAM_P2PINSTANCE_H

#include <ace/Cleanup.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>
#include <ace/UUID.h>

#include <string>
#include <vector>

#include "Private_Util/ZVApp.h"
#include "ZVStreamExport.h"

namespace P2P {

// The one object through which a host starts and stops the whole core. The
// static entry points may be called from any host thread; init, fini and
// checkInit serialise on the class lock, and the start and stop sequences
// also hold the instance lock.
class P2PInstance {
 public:
  // Starts the core: 0; -1 when init was already called since the last fini
  // (nothing done) or the application object failed; -2 network controller;
  // -3 security server or client; -4 switch; -5 server roles; -6 stream
  // module; -7 distribution and portal control. A failed start leaves what
  // started running until fini. plainRelay becomes true only after a whole
  // start of a node that is neither portal nor CDS. workingDir null: "./";
  // rs null: the built-in root servers. The texts are copied.
  ZVSTREAM_EXPORT static int init(const wchar_t* workingDir, bool relayOnly, bool& plainRelay, const char* rs,
                                  const wchar_t* user, const wchar_t* password, P2P::Util::START_AS_ROLE role,
                                  const wchar_t* privateDir, unsigned int cacheMB);
  // Stops the core when init was called, and destroys the instance: a later
  // init starts afresh. 1.
  ZVSTREAM_EXPORT static int fini();
  // True while a start has run (even a failed one) and fini has not.
  ZVSTREAM_EXPORT static bool checkInit();
  // Records object with ACE's cleanup destroyer and param. -1 with errno
  // EAGAIN before a start began, EEXIST when object is recorded already.
  // fini drops the records without running them: the object stays the
  // caller's.
  ZVSTREAM_EXPORT static int at_exit(ACE_Cleanup* object, void* param);
  // The instance, created on first use; fini destroys it.
  ZVSTREAM_EXPORT static P2PInstance* instance();
  ZVSTREAM_EXPORT static bool notifyExit();

  // True once the stop sequence began.
  ZVSTREAM_EXPORT bool Finiing();
  // Null: no identity is made.
  ZVSTREAM_EXPORT ACE_Utils::UUID* getUUID();

  // The global locale was set since the last fini.
  ZVSTREAM_EXPORT static bool m_bInitiated;
  // init calls since the last fini; only the one that makes it 1 starts.
  ZVSTREAM_EXPORT static int m_ref;
  ZVSTREAM_EXPORT static ACE_Recursive_Thread_Mutex _lock_p2pinstace;

 private:
  P2PInstance();
  ~P2PInstance();
  P2PInstance(const P2PInstance&) = delete;
  P2PInstance& operator=(const P2PInstance&) = delete;

  int init_i(const wchar_t* workingDir, bool relayOnly, bool& plainRelay, const char* rs, const wchar_t* user,
             const wchar_t* password, P2P::Util::START_AS_ROLE role, const wchar_t* privateDir,
             unsigned int cacheMB);
  int fini_i();
  bool checkInit_i();
  int at_exit_i(ACE_Cleanup* object, void* param);
  static void destroyInstance();

  bool finiing_;
  bool atExitAllowed_;  // written under atExitLock_
  bool started_;
  bool streamStarted_;
  ACE_Thread_Mutex lock_;
  ACE_OS_Exit_Info atExitRegistry_;
  ACE_Recursive_Thread_Mutex atExitLock_;
  // The objects in atExitRegistry_: ACE's list frees its records only when
  // each is removed, so the destructor removes them one by one.
  std::vector<void*> atExitObjects_;
  bool cdsStarted_;
  ACE_Utils::UUID* uuid_;
};

// The working directory as the core takes it: backslashes become slashes and
// it ends with one slash; "./" for null.
std::wstring instanceWorkingDirectory(const wchar_t* workingDir);
// The root servers used when init is given none.
extern const char* const kBuiltInRootServers;
// The relay start records the uuid that _stopRelay disconnects. Any thread.
void recordRelayUUID(const std::string& uuid);
std::string lastRelayUUID();

}  // namespace P2P

// The stream module's entry points. _initStream: 1, or -1 after printing and
// logging the failed step. Core start-up thread.
extern "C" ZVSTREAM_EXPORT int _initStream();
extern "C" ZVSTREAM_EXPORT void _finiStream();
// Disconnects the channel of the last relay start.
extern "C" ZVSTREAM_EXPORT void _stopRelay();

#endif
