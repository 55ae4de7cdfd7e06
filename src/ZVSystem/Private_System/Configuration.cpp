#include "Private_System/Configuration.h"

#include <ace/Guard_T.h>
#include <ace/Init_ACE.h>
#include <ace/Log_Msg.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "Private_System/ConfigurationFile.h"
#include "Private_System/ZVSystem.h"
#include "platform/AtomicFile.h"
#include "platform/Process.h"
#include "platform/Utf.h"

namespace P2P {
namespace System {

namespace {

const size_t kSectionTableSize = 16;
const char kInitPrefix[] = "[P2PInstance::initconfigFile]";
const char kIniPrefix[] = "[P2PInstance::getIniConfigHeap]";
const char kPasswordSection[] = "Security";
const char kPasswordKey[] = "USERPASSWORD";

typedef ACE_Guard<ACE_Recursive_Thread_Mutex> HeapGuard;

// errno of the failed call; never 0, so a failure never reads as success.
int systemError() {
  int e = errno;
  return e != 0 ? e : EINVAL;
}

std::string narrow(const std::wstring& text) { return zv::platform::toUtf8(text); }

ConfigurationHeap* newOpenedHeap() {
  ConfigurationHeap* heap = new (std::nothrow) ConfigurationHeap();
  if (heap == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  if (heap->open(kSectionTableSize) != 0) {
    int e = errno;
    delete heap;
    errno = e;
    return nullptr;
  }
  return heap;
}

// Reads path onto heap under the heap's lock. A refusal is logged with the
// file and the line (prefix: the operation's log prefix) and errno is set to its error.
ConfigurationFile::Result readInto(ConfigurationHeap* heap, const std::wstring& path, const char* prefix) {
  HeapGuard guard(heap->lock());
  ConfigurationFile::Failure failure;
  std::string file = narrow(path);
  ConfigurationFile::Result result = ConfigurationFile::readFile(file, *heap, &failure);
  if (result == ConfigurationFile::READ_MISSING) errno = ENOENT;
  if (result != ConfigurationFile::READ_REFUSED) return result;
  if (failure.line > 0)
    ACE_ERROR((LM_ERROR, "%CConfiguration file %C refused at line %d: %C\n", prefix, file.c_str(), failure.line,
               failure.reason.c_str()));
  else
    ACE_ERROR((LM_ERROR, "%CConfiguration file %C refused: %C\n", prefix, file.c_str(), failure.reason.c_str()));
  errno = failure.error != 0 ? failure.error : EINVAL;
  return result;
}

// Copies from's section source onto to's section target. Overlaid (exact
// false), to's other values and sections stay: a file read once serves every
// heap that holds its content. Exact, to ends holding just what from holds,
// and only what differs is changed, so readers never see a value vanish and
// come back. Callers hold both heaps' locks.
void mergeSection(ConfigurationHeap& from, ConfigurationHeap& to, const ACE_Configuration_Section_Key& source,
                  const ACE_Configuration_Section_Key& target, bool exact) {
  ACE_TString name;
  ACE_Configuration::VALUETYPE type;
  std::vector<ACE_TString> gone;
  if (exact) {
    for (int i = 0; to.enumerate_values(target, i, name, type) == 0; ++i) {
      ACE_Configuration::VALUETYPE newType;
      if (from.find_value(source, name.c_str(), newType) != 0 || newType != type) gone.push_back(name);
    }
    for (const ACE_TString& value : gone) to.remove_value(target, value.c_str());
  }
  for (int i = 0; from.enumerate_values(source, i, name, type) == 0; ++i) {
    if (type == ACE_Configuration::STRING) {
      ACE_TString text;
      ACE_TString old;
      if (from.get_string_value(source, name.c_str(), text) != 0) continue;
      if (!exact || to.get_string_value(target, name.c_str(), old) != 0 || old != text)
        to.set_string_value(target, name.c_str(), text);
    } else if (type == ACE_Configuration::INTEGER) {
      u_int number = 0;
      u_int old = 0;
      if (from.get_integer_value(source, name.c_str(), number) != 0) continue;
      if (!exact || to.get_integer_value(target, name.c_str(), old) != 0 || old != number)
        to.set_integer_value(target, name.c_str(), number);
    } else if (type == ACE_Configuration::BINARY) {
      void* data = nullptr;
      size_t length = 0;
      if (from.get_binary_value(source, name.c_str(), data, length) == 0) {
        to.set_binary_value(target, name.c_str(), data, length);
        delete[] static_cast<char*>(data);
      }
    }
  }
  if (exact) {
    gone.clear();
    for (int i = 0; to.enumerate_sections(target, i, name) == 0; ++i) {
      ACE_Configuration_Section_Key child;
      if (from.open_section(source, name.c_str(), false, child) != 0) gone.push_back(name);
    }
    for (const ACE_TString& section : gone) to.remove_section(target, section.c_str(), true);
  }
  for (int i = 0; from.enumerate_sections(source, i, name) == 0; ++i) {
    ACE_Configuration_Section_Key child;
    ACE_Configuration_Section_Key copy;
    if (from.open_section(source, name.c_str(), false, child) != 0) continue;
    if (to.open_section(target, name.c_str(), true, copy) != 0) continue;
    mergeSection(from, to, child, copy, exact);
  }
}

void mergeHeap(ConfigurationHeap& from, ConfigurationHeap& to, bool exact) {
  HeapGuard fromGuard(from.lock());
  HeapGuard toGuard(to.lock());
  mergeSection(from, to, from.root_section(), to.root_section(), exact);
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The registry format is one value per line with the name in quotes; a line
// break in a name or value, or a quote in a name, would turn the rest of the
// text into other settings when the file is read back.
bool fitsRegistryLine(const ACE_TString& section, const ACE_TString& name, const ACE_TString* text) {
  if (section.find('\n') != ACE_TString::npos || section.find('\r') != ACE_TString::npos) return false;
  if (name.find('\n') != ACE_TString::npos || name.find('"') != ACE_TString::npos) return false;
  if (text != nullptr && text->find('\n') != ACE_TString::npos) return false;
  return true;
}

// How many value sets of collectChanged still succeed before one fails (the
// way an allocation does); -1: none fails. Set by tests only.
int g_setsBeforeFailure = -1;

bool collectedSetFails() {
  if (g_setsBeforeFailure < 0) return false;
  if (g_setsBeforeFailure == 0) return true;
  --g_setsBeforeFailure;
  return false;
}

// Copies to out every string and integer value under section (path "path")
// that baseline lacks or holds with another value. Root values are skipped.
// Returns false when a section or value cannot be stored in out: the walk
// stops there, and out is incomplete.
bool collectChanged(ConfigurationHeap& prefs, ConfigurationHeap* baseline, ACE_Configuration_Heap& out,
                    const ACE_Configuration_Section_Key& section, const ACE_TString& path) {
  if (path.length() > 0) {
    ACE_Configuration_Section_Key base;
    bool haveBase =
        baseline != nullptr && baseline->open_section(baseline->root_section(), path.c_str(), false, base) == 0;
    ACE_Configuration_Section_Key target;
    bool haveTarget = false;
    ACE_TString name;
    ACE_Configuration::VALUETYPE type;
    for (int i = 0; prefs.enumerate_values(section, i, name, type) == 0; ++i) {
      if (path == kPasswordSection && name == kPasswordKey) continue;
      bool changed = false;
      ACE_TString text;
      u_int number = 0;
      if (type == ACE_Configuration::STRING) {
        if (prefs.get_string_value(section, name.c_str(), text) != 0) continue;
        ACE_TString old;
        changed = !haveBase || baseline->get_string_value(base, name.c_str(), old) != 0 || old != text;
        if (changed && !fitsRegistryLine(path, name, &text)) {
          ACE_ERROR((LM_ERROR, "[P2PInstance::save]Value %C of section %C holds a line break, not saved\n",
                     name.c_str(), path.c_str()));
          continue;
        }
      } else if (type == ACE_Configuration::INTEGER) {
        if (prefs.get_integer_value(section, name.c_str(), number) != 0) continue;
        u_int old = 0;
        changed = !haveBase || baseline->get_integer_value(base, name.c_str(), old) != 0 || old != number;
        if (changed && !fitsRegistryLine(path, name, nullptr)) {
          ACE_ERROR((LM_ERROR, "[P2PInstance::save]Value %C of section %C holds a line break, not saved\n",
                     name.c_str(), path.c_str()));
          continue;
        }
      }
      if (!changed) continue;
      if (!haveTarget) {
        if (out.open_section(out.root_section(), path.c_str(), true, target) != 0) return false;
        haveTarget = true;
      }
      if (collectedSetFails()) return false;
      int stored = type == ACE_Configuration::STRING ? out.set_string_value(target, name.c_str(), text)
                                                     : out.set_integer_value(target, name.c_str(), number);
      if (stored != 0) return false;
    }
  }
  ACE_TString sub;
  for (int i = 0; prefs.enumerate_sections(section, i, sub) == 0; ++i) {
    ACE_Configuration_Section_Key child;
    if (prefs.open_section(section, sub.c_str(), false, child) != 0) continue;
    ACE_TString childPath = path.length() > 0 ? path + "\\" + sub : sub;
    if (!collectChanged(prefs, baseline, out, child, childPath)) return false;
  }
  return true;
}

}  // namespace

Configuration::Configuration() : m_preferenceHeap(nullptr), m_baselineHeap(nullptr), m_iniHeap(nullptr) {}

Configuration::~Configuration() { delConfigHeap(); }

Configuration* Configuration::instance() { return ConfigurationSingleton::getInstance(); }

std::wstring Configuration::getConfigDir(const std::wstring& workingDir) {
  std::wstring dir = workingDir;
  if (!dir.empty() && dir[dir.size() - 1] != L'/') dir += L'/';
  return dir + L"config/";
}

bool Configuration::newConfigDir(const std::wstring& folder) {
  std::string path = narrow(folder);
  DIR* d = ::opendir(path.c_str());
  if (d != nullptr) {
    ::closedir(d);
    return true;
  }
  ::mkdir(path.c_str(), 0700);
  d = ::opendir(path.c_str());
  if (d == nullptr) return false;
  ::closedir(d);
  return true;
}

void Configuration::delConfigHeap() {
  delete m_preferenceHeap;
  delete m_baselineHeap;
  delete m_iniHeap;
  m_preferenceHeap = nullptr;
  m_baselineHeap = nullptr;
  m_iniHeap = nullptr;
}

ErrorCode Configuration::initConfigFile(const std::wstring& configDir) {
  if (m_configDir.empty()) m_configDir = configDir;
  // A reload follows delConfigHeap; any heap still here is replaced, not leaked.
  delConfigHeap();
  m_preferenceHeap = newOpenedHeap();
  m_baselineHeap = m_preferenceHeap != nullptr ? newOpenedHeap() : nullptr;
  m_iniHeap = m_baselineHeap != nullptr ? newOpenedHeap() : nullptr;
  if (m_iniHeap == nullptr) {
    int e = systemError();
    delConfigHeap();
    ACE_ERROR((LM_ERROR, "[P2PInstance::initconfigFile]Open the config heap error:%d\n", e));
    return ErrorCode(ErrorCode::TYPE_ACE, e);
  }

  m_preferencesPath = configDir + L"Preferences";
  std::wstring configIni = configDir + L"config.ini";
  // What a save killed half-way may have left; the files themselves are whole.
  zv::platform::removeStaleTemporary(narrow(m_preferencesPath));
  zv::platform::removeStaleTemporary(narrow(configIni));

  ConfigurationFile::Result prefs = readInto(m_preferenceHeap, m_preferencesPath, kInitPrefix);
  if (prefs == ConfigurationFile::READ_REFUSED) {
    // Kept as it is, never emptied: the operator mends it.
    int e = systemError();
    delConfigHeap();
    return ErrorCode(ErrorCode::TYPE_ACE, e);
  }
  if (prefs == ConfigurationFile::READ_MISSING) {
    ACE_ERROR((LM_ERROR, "[P2PInstance::initconfigFile]No related configuration file, error:%d\n", systemError()));
    if (!newConfigDir(configDir)) {
      int e = systemError();
      ACE_ERROR((LM_ERROR, "[P2PInstance::initconfigFile]Creating configuration dir, error:%d\n", e));
      delConfigHeap();
      return ErrorCode(ErrorCode::TYPE_ACE, e);
    }
    int fd = ::open(narrow(m_preferencesPath).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      int e = systemError();
      ACE_ERROR((LM_ERROR, "[P2PInstance::initconfigFile]Creating configuration file, error:%d\n", e));
      delConfigHeap();
      return ErrorCode(ErrorCode::TYPE_ACE, e);
    }
    ::close(fd);
    if (readInto(m_preferenceHeap, m_preferencesPath, kInitPrefix) != ConfigurationFile::READ_OK) {
      int e = systemError();
      errno = e;
      ACE_ERROR((LM_ERROR, " %p | error code : %i \n", "[P2PInstance::initconfigFile]reopen configuration file", e));
      delConfigHeap();
      return ErrorCode(ErrorCode::TYPE_ACE, e);
    }
  }

  // Read once; the working and ini heaps get copies. A missing "config.ini"
  // leaves the preferences alone in force; one that does not parse stops the
  // start, so that nothing half-read is ever written back over it.
  ConfigurationFile::Result ini = readInto(m_baselineHeap, configIni, kInitPrefix);
  if (ini == ConfigurationFile::READ_REFUSED) {
    int e = systemError();
    delConfigHeap();
    return ErrorCode(ErrorCode::TYPE_ACE, e);
  }
  if (ini == ConfigurationFile::READ_OK) {
    mergeHeap(*m_baselineHeap, *m_preferenceHeap, false);
    mergeHeap(*m_baselineHeap, *m_iniHeap, false);
  }
  m_configPath = configIni;
  return ErrorCode(0, 0);
}

ErrorCode Configuration::reloadConfigFile(const std::wstring& configDir) {
  if (m_preferenceHeap == nullptr || m_baselineHeap == nullptr || m_iniHeap == nullptr) {
    return initConfigFile(configDir);
  }
  // Other threads hold these heaps without any lock of ours, so they are never
  // freed here: the files are read into fresh heaps, and the live ones take
  // the new content under their own locks. A file that does not load leaves
  // the settings in force.
  Configuration fresh;
  fresh.m_configDir = m_configDir;
  ErrorCode loaded = fresh.initConfigFile(configDir);
  if (!loaded()) return loaded;
  mergeHeap(*fresh.m_preferenceHeap, *m_preferenceHeap, true);
  mergeHeap(*fresh.m_baselineHeap, *m_baselineHeap, true);
  mergeHeap(*fresh.m_iniHeap, *m_iniHeap, true);
  m_preferencesPath = fresh.m_preferencesPath;
  m_configPath = fresh.m_configPath;
  return ErrorCode(0, 0);
}

ErrorCode Configuration::saveToPerference() {
  ACE_Guard<ACE_Thread_Mutex> guard(m_lock);
  if (m_preferenceHeap == nullptr) return ErrorCode(ErrorCode::TYPE_SYSTEM, 10);
  ACE_Configuration_Heap changed;
  if (changed.open(kSectionTableSize) != 0) return ErrorCode(ErrorCode::TYPE_ACE, systemError());
  {
    // One consistent picture of the settings, even while other threads set values.
    // The baseline is taken first, in the order initConfigFile's copies take them.
    ACE_Recursive_Thread_Mutex noBaseline;
    HeapGuard baseGuard(m_baselineHeap != nullptr ? m_baselineHeap->lock() : noBaseline);
    HeapGuard prefsGuard(m_preferenceHeap->lock());
    // A partial collection written over the file would lose the values left out.
    if (!collectChanged(*m_preferenceHeap, m_baselineHeap, changed, m_preferenceHeap->root_section(),
                        ACE_TString())) {
      ACE_ERROR((LM_ERROR, "[P2PInstance::save]Collecting the changed values failed, %W kept\n",
                 m_preferencesPath.c_str()));
      return ErrorCode(ErrorCode::TYPE_ACE, ENOMEM);
    }
  }
  if (ConfigurationFile::writeFile(narrow(m_preferencesPath), changed, false) != 0) {
    int e = systemError();
    ACE_ERROR((LM_ERROR, "[P2PInstance::save]No related configuration file: error:%d\n", e));
    return ErrorCode(ErrorCode::TYPE_ACE, e);
  }
  return ErrorCode(0, 0);
}

ErrorCode Configuration::saveToConfigIni0(const wchar_t* path) {
  ACE_Guard<ACE_Thread_Mutex> guard(m_lock);
  std::wstring target = path != nullptr ? std::wstring(path) : m_configPath;
  if (target.empty() || m_iniHeap == nullptr) return ErrorCode(ErrorCode::TYPE_SYSTEM, 10);
  HeapGuard iniGuard(m_iniHeap->lock());
  // The operator's file keeps its mode; a file written anew is the user's only.
  if (ConfigurationFile::writeFile(narrow(target), *m_iniHeap, true) != 0)
    return ErrorCode(ErrorCode::TYPE_ACE, systemError());
  return ErrorCode(0, 0);
}

ErrorCode Configuration::saveToConfigIni(const wchar_t* workingDir) {
  if (workingDir == nullptr) {
    ACE_ERROR((LM_ERROR, "[P2PInstance::getIniConfigHeap]Working path is null\n"));
    return ErrorCode(0, 0);
  }
  if (!ZVSystem::isInited()) return ErrorCode(ErrorCode::TYPE_SYSTEM, 10);
  Configuration* self = instance();
  if (self == nullptr) return ErrorCode(ErrorCode::TYPE_SYSTEM, 10);
  std::wstring path = getConfigDir(workingDir) + L"config.ini";
  return self->saveToConfigIni0(path.c_str());
}

ConfigurationHeap* Configuration::getIniConfigHeap0(const wchar_t* workingDir) {
  if (workingDir == nullptr) {
    ACE_ERROR((LM_ERROR, "[P2PInstance::getIniConfigHeap]Working path is null\n"));
    return nullptr;
  }
  ACE_Guard<ACE_Thread_Mutex> guard(m_lock);
  if (m_iniHeap != nullptr) return m_iniHeap;
  ConfigurationHeap* heap = newOpenedHeap();
  if (heap == nullptr) {
    ACE_ERROR((LM_ERROR, "[P2PInstance::getIniConfigHeap]failed to open heap\n"));
    return nullptr;
  }
  std::wstring path = getConfigDir(workingDir) + L"config.ini";
  if (isRegularFile(narrow(path)) && readInto(heap, path, kIniPrefix) != ConfigurationFile::READ_OK) {
    delete heap;
    ACE_ERROR((LM_ERROR, "[P2PInstance::getIniConfigHeap]failed to import_config from config file:%W\n", path.c_str()));
    return nullptr;
  }
  m_iniHeap = heap;
  return m_iniHeap;
}

ConfigurationHeap* Configuration::getIniConfigHeap(const wchar_t* workingDir) {
  if (!ZVSystem::isInited()) {
    ACE::init();
    zv::platform::initProcess();
    ::tzset();
    ZVSystem::init();
  }
  Configuration* self = instance();
  return self != nullptr ? self->getIniConfigHeap0(workingDir) : nullptr;
}

namespace testing {
void failCollectedSetAfter(int sets) { g_setsBeforeFailure = sets; }
}  // namespace testing

}  // namespace System
}  // namespace P2P
