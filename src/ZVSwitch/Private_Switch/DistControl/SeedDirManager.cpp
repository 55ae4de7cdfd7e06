/*
 * Chooses the folder in which a uuid's seed file lives. seedDirs_ maps the folders to use counts
 * and uuidDirs_ maps uuids to folders; lock_ guards both, and the two must change together.
 * setSeedDir and addSeedDir fill the folder set through addSeedDirLocked, getSeedDir looks up or
 * proposes a folder, and saveSeedDir makes a proposal stick.
 */
#include "Private_Switch/DistControl/SeedDirManager.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

#include "Private_Network/NetworkUtil.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/DistPaths.h"

namespace P2P {
namespace Switch {

using P2P::Network::NetworkUtil;

namespace {
// The controller's private folder name and share folders, read before the
// seed folders' mutex is taken.
void controllerFolders(std::wstring& privateName, std::vector<std::wstring>& shares) {
  DistController* dist = DistController::instance();
  if (dist == nullptr) return;
  dist->getPrivateDirName(privateName);
  dist->getAllShareDir(nullptr, 0, shares, nullptr);
}
}  // namespace

SeedDirManager* SeedDirManager::instance() { return SeedDirManagerSingleton::getInstance(); }

int SeedDirManager::setSeedDir(const std::vector<std::wstring>& dirs) {
  std::wstring privateName;
  std::vector<std::wstring> shares;
  controllerFolders(privateName, shares);
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  // An empty list is refused before the clear and so keeps the present folders, whereas a list
  // whose entries all fail leaves none.
  if (dirs.empty()) return -1;
  seedDirs_.clear();
  uuidDirs_.clear();
  size_t failed = 0;
  for (const std::wstring& dir : dirs) {
    if (addSeedDirLocked(dir, privateName, shares) < 0) {
      ACE_ERROR((LM_ERROR, "failed to set seed dir:%W", dir.c_str()));
      ++failed;
    }
  }
  if (failed == 0) return 0;
  // A duplicate entry returns 1 and is no failure: one bad folder of three gives -2, three of
  // three give -1.
  return failed == dirs.size() ? -1 : -2;
}

int SeedDirManager::addSeedDir(const std::wstring& dir) {
  std::wstring privateName;
  std::vector<std::wstring> shares;
  controllerFolders(privateName, shares);
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  return addSeedDirLocked(dir, privateName, shares);
}

int SeedDirManager::addSeedDirLocked(std::wstring dir, const std::wstring& privateName,
                                     const std::vector<std::wstring>& shares) {
  NetworkUtil::standardizeDir(dir);
  if (dir.empty()) {
    ACE_ERROR((LM_ERROR, "failed to create seed dir:%W", dir.c_str()));
    return -1;
  }
  if (!privateName.empty()) {
    for (const std::wstring& share : shares) {
      if (!distpaths::startsWith(dir, share)) continue;
      // With share "/data/" and private name "priv/", "/data/seeds/" becomes "/data/priv/seeds/";
      // a path already holding "/data/priv/" stays. The first matching share decides.
      if (dir.find(share + privateName) == std::wstring::npos) dir = share + privateName + dir.substr(share.size());
      break;
    }
  }
  // The creation call gets a copy, so dir, the map key below, keeps its form.
  std::wstring levels = dir;
  if (NetworkUtil::createRelativeFold(levels, 0) != 0 || !NetworkUtil::isDir(dir.c_str())) {
    ACE_ERROR((LM_ERROR, "failed to create seed dir:%W", dir.c_str()));
    return -1;
  }
  return seedDirs_.insert(std::make_pair(dir, 0u)).second ? 0 : 1;
}

std::wstring SeedDirManager::getSeedDir(const std::string& uuid) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  std::unordered_map<std::string, std::wstring>::const_iterator assigned = uuidDirs_.find(uuid);
  if (assigned != uuidDirs_.end()) return assigned->second;
  std::map<std::wstring, uint32_t>::iterator least = seedDirs_.end();
  for (std::map<std::wstring, uint32_t>::iterator it = seedDirs_.begin(); it != seedDirs_.end(); ++it) {
    if (NetworkUtil::isFileExisted(DistController::getSeedFileName(it->first, uuid).c_str())) {
      // The file on disk settles the folder, so the assignment is recorded and later calls skip
      // the search.
      uuidDirs_[uuid] = it->first;
      ++it->second;
      return it->first;
    }
    // The strict comparison lets the first folder win a tie: counts 2, 1, 1 pick the second
    // folder.
    if (least == seedDirs_.end() || it->second < least->second) least = it;
  }
  return least != seedDirs_.end() ? least->first : std::wstring();
}

// An existing assignment is not changed here and an unknown folder is ignored; otherwise the
// folder's count would drift from uuidDirs_.
void SeedDirManager::saveSeedDir(const std::string& uuid, const std::wstring& dir) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  if (uuidDirs_.count(uuid) != 0) return;
  std::map<std::wstring, uint32_t>::iterator known = seedDirs_.find(dir);
  if (known == seedDirs_.end()) return;
  uuidDirs_[uuid] = dir;
  ++known->second;
}

void SeedDirManager::getAllSeedDir(std::vector<std::wstring>& out) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  for (const std::pair<const std::wstring, uint32_t>& entry : seedDirs_) out.push_back(entry.first);
}

}  // namespace Switch
}  // namespace P2P
