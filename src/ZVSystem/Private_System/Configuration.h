#ifndef ZV_SYSTEM_CONFIGURATION_H
#define ZV_SYSTEM_CONFIGURATION_H

#include <ace/Null_Mutex.h>
#include <ace/Thread_Mutex.h>

#include <string>

#include "Private_System/ConfigurationHeap.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace System {

// The core's settings: the files under "config/" of the working directory,
// loaded into heaps that every module reads and changes directly.
//   preference heap: "Preferences" loaded first, "config.ini" on top of it;
//   baseline heap:   "config.ini" as loaded, the reference for saveToPerference;
//   ini heap:        another copy of "config.ini", written back whole.
// The heaps lock themselves (ConfigurationHeap), so any thread may get and set
// values. initConfigFile and delConfigHeap replace the heaps and must not
// overlap any other use of them; reloadConfigFile may. Other libraries reach the heaps through the
// inline accessors, so the order of the members below is fixed.
class Configuration {
 public:
  // Leaves every heap null.
  Configuration();
  // Deletes the heaps.
  ~Configuration();

  // The singleton; its first use must happen on one thread (start-up).
  static Configuration* instance();

  // The working settings; null before initConfigFile or after a failed one.
  // Owned by this object; valid until delConfigHeap or destruction.
  ConfigurationHeap* getConfigHeap() { return m_preferenceHeap; }
  ConfigurationHeap* getPerferenceHeap() { return m_preferenceHeap; }
  // Serialises the writers and the lazy creation of the ini heap.
  ACE_Thread_Mutex* getLock() { return &m_lock; }

  // workingDir + "/" (unless it ends with '/') + "config/". An empty working
  // directory gives the relative "config/".
  static std::wstring getConfigDir(const std::wstring& workingDir);
  // True when the folder can be opened; otherwise creates it (one level,
  // readable by the user only) and answers whether it can be opened now.
  static bool newConfigDir(const std::wstring& folder);

  // Loads the three heaps from configDir (which ends with a separator):
  // "Preferences" (created empty when missing), then "config.ini" (may be
  // missing), read once and copied into the working and ini heaps. A file
  // that does not parse or breaks the bounds of ConfigurationFile is logged
  // with its name and line and fails the load, left as it is. {0,0}, or
  // {TYPE_ACE, errno} (EINVAL, EFBIG for such a file) with every heap null afterwards.
  ErrorCode initConfigFile(const std::wstring& configDir);
  // Deletes the three heaps and nulls their pointers.
  void delConfigHeap();
  // Reads the files of configDir again as initConfigFile does, into the heaps
  // already loaded: they stay the same objects, so pointers other threads hold
  // stay valid, and each heap changes under its own lock (a reader sees the
  // old content or the new). On failure the heaps keep their content. Without
  // loaded heaps it is initConfigFile. Callers hold getLock().
  ErrorCode reloadConfigFile(const std::wstring& configDir);

  // Writes to "Preferences" exactly the string and integer values of the
  // preference heap that differ from "config.ini" (the account password
  // excepted), replacing the file. {TYPE_SYSTEM, 10} without a preference heap;
  // {TYPE_ACE, ENOMEM} with the file untouched when the values cannot all be collected.
  ErrorCode saveToPerference();
  // Writes the ini heap whole to path (null: the loaded "config.ini"); an
  // existing file keeps its mode, a new one is the user's only (0600).
  // {TYPE_SYSTEM, 10} when there is no path or no ini heap.
  ErrorCode saveToConfigIni0(const wchar_t* path);
  // saveToConfigIni0 on "config.ini" of workingDir's config dir; {0,0} for a
  // null workingDir, {TYPE_SYSTEM, 10} before ZVSystem::init.
  static ErrorCode saveToConfigIni(const wchar_t* workingDir);

  // The ini heap, created and loaded from workingDir's "config.ini" on first
  // use (empty when the file is missing). Null for a null workingDir or when
  // the file cannot be loaded. Owned by this object.
  ConfigurationHeap* getIniConfigHeap0(const wchar_t* workingDir);
  // The same, usable before the core is started: sets up ACE, the locale and
  // ZVSystem first when ZVSystem has not been initialised.
  static ConfigurationHeap* getIniConfigHeap(const wchar_t* workingDir);

  ConfigurationHeap* m_preferenceHeap;
  ConfigurationHeap* m_baselineHeap;
  ConfigurationHeap* m_iniHeap;
  std::wstring m_preferencesPath;
  std::wstring m_configPath;
  std::wstring m_configDir;
  ACE_Thread_Mutex m_lock;

 private:
  Configuration(const Configuration&) = delete;
  Configuration& operator=(const Configuration&) = delete;
};

typedef P2P_Singleton<Configuration, ACE_Null_Mutex> ConfigurationSingleton;

namespace testing {
// The value sets of saveToPerference's collection after the first `sets`
// fail, as an allocation would (-1: none fails). Not thread safe.
void failCollectedSetAfter(int sets);
}  // namespace testing

}  // namespace System
}  // namespace P2P

#endif
