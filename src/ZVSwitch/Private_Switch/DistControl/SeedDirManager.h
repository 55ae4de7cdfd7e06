#ifndef ZV_SWITCH_SEEDDIRMANAGER_H
#define ZV_SWITCH_SEEDDIRMANAGER_H

#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace Switch {

// The seed folders and the seed folder of each uuid. Any thread; its own
// mutex. setSeedDir and addSeedDir read the distribution controller's
// folders before they take the mutex, so the controller lock and this mutex
// are never held together.
class SeedDirManager {
 public:
  SeedDirManager() {}
  virtual ~SeedDirManager() {}
  static SeedDirManager* instance();

  // Replaces the seed folders (and forgets every assignment). 0, -1 when
  // every entry failed (or the list is empty), -2 when some did.
  int setSeedDir(const std::vector<std::wstring>& dirs);
  // -1 when the folder cannot be made, 0 added, 1 already known. A folder
  // under a share folder is moved under the private folder first.
  int addSeedDir(const std::wstring& dir);
  // The uuid's folder: its assigned one, else the first that holds its seed
  // file (then assigned), else the least used (not assigned). Empty without
  // seed folders.
  std::wstring getSeedDir(const std::string& uuid);
  // Assigns a known folder to a uuid that has none yet.
  void saveSeedDir(const std::string& uuid, const std::wstring& dir);
  // Appends the seed folders in their order.
  void getAllSeedDir(std::vector<std::wstring>& out);

 private:
  SeedDirManager(const SeedDirManager&) = delete;
  SeedDirManager& operator=(const SeedDirManager&) = delete;

  // Under lock_: standard form, private-folder rewrite, creation, insertion.
  int addSeedDirLocked(std::wstring dir, const std::wstring& privateName, const std::vector<std::wstring>& shares);

  ACE_Thread_Mutex lock_;
  // Folder -> count of the uuids assigned to it.
  std::map<std::wstring, uint32_t> seedDirs_;
  std::unordered_map<std::string, std::wstring> uuidDirs_;
};

typedef P2P::System::P2P_Singleton<SeedDirManager, ACE_Recursive_Thread_Mutex> SeedDirManagerSingleton;

}  // namespace Switch
}  // namespace P2P

#endif
