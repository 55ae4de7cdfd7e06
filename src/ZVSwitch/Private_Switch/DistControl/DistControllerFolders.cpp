// The distribution controller's file names and working folders.

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <dirent.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/Source.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/DistPaths.h"
#include "platform/Utf.h"

namespace P2P {
namespace Switch {

using P2P::Network::NetworkUtil;
using P2P::Network::NodeInformation;

namespace {
const uint64_t kSliceBytes = 10485760;
const size_t kAgentEntryChars = 40;

std::atomic<testing::DiskSpaceProbe> g_diskProbe{nullptr};

std::wstring widen(const std::string& text) { return zv::platform::fromUtf8(text); }
std::string narrow(const std::wstring& text) { return zv::platform::toUtf8(text); }

// Every missing level of a folder (which ends in "/"), then whether it is one.
bool makeAllLevels(const std::wstring& dir) {
  std::wstring path = dir;
  if (NetworkUtil::createRelativeFold(path, 0) != 0) return false;
  return NetworkUtil::isDir(dir.c_str());
}

bool endsWith(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// An entry of the folder whose name ends in suffix (any, with an empty suffix
// only files count). False when the folder does not open.
bool folderHolds(const std::wstring& dir, const char* suffix, bool& opened) {
  opened = false;
  DIR* d = ::opendir(narrow(dir).c_str());
  if (d == nullptr) return false;
  opened = true;
  bool found = false;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (*suffix != '\0') {
      if (endsWith(name, suffix)) found = true;
    } else if (NetworkUtil::isFileExisted((dir + widen(name)).c_str())) {
      found = true;
    }
    if (found) break;
  }
  ::closedir(d);
  return found;
}

}  // namespace

// A peer's or a seed file's name must not lead out of the package folder.
bool DistController::isPlainFileName(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  if (name.find_first_of(L"/\\") != std::wstring::npos) return false;
  if (name.size() >= 2 && name[1] == L':') return false;
  return true;
}

void testing::setDiskSpaceProbe(DiskSpaceProbe probe) { g_diskProbe = probe; }

// ---- file names -----------------------------------------------------------

std::wstring DistController::getZvdataFileName(const std::wstring& folder, const std::string& uuid) {
  return folder + widen(uuid) + L".zvdata";
}

std::wstring DistController::getSeedFileName(const std::wstring& folder, const std::string& uuid) {
  return folder + widen(uuid) + L".zvseed";
}

std::wstring DistController::getMetFileName(const std::wstring& folder, const std::string& uuid) {
  return folder + widen(uuid) + L".zvmet";
}

std::wstring DistController::getImFileName(const std::wstring& folder, const std::string& uuid) {
  return folder + widen(uuid) + L".im";
}

std::wstring DistController::getZvlinkFileName(const std::wstring& folder, const std::string& uuid) {
  const std::wstring dir = folder + L"zvlink/";
  NetworkUtil::checkDirValid(dir.c_str());
  return dir + widen(uuid) + L".zvlink";
}

std::wstring DistController::getMoveToName(const std::wstring& folder, const P2P::Network::Source& source) {
  const std::wstring name = source.getFileName();
  if (!isPlainFileName(name)) {
    ACE_ERROR((LM_ERROR, "[DistController::getMoveToName]refused file name:%W of %C\n", name.c_str(),
               source.getUUID().c_str()));
    return std::wstring();
  }
  return folder + widen(source.getUUID()) + L"/" + name;
}

std::wstring DistController::getZVSliceName(const std::string& uuid, uint64_t position, const std::wstring& folder) {
  // Positions are 1-based; 0 counts as the first byte.
  const uint64_t slice = (position == 0 ? 0 : (position - 1) / kSliceBytes) + 1;
  return folder + widen(uuid) + L"_" + std::to_wstring(slice) + L".zvslice";
}

void DistController::getAllZVSliceName(const std::string& uuid, bool mediaPlay, uint64_t length, uint32_t rawMetaLen,
                                       const std::wstring& folder, std::vector<std::wstring>& names,
                                       std::vector<uint32_t>& offsets, std::vector<int64_t>& lengths) {
  if (length == 0) return;
  if (mediaPlay) {
    names.push_back(getZVSliceName(uuid, 1, folder));
    offsets.push_back(rawMetaLen);
    lengths.push_back(static_cast<int64_t>(length));
    return;
  }
  const uint64_t last = (length - 1) / kSliceBytes;
  for (uint64_t n = 0; n <= last; ++n) {
    names.push_back(getZVSliceName(uuid, 1 + n * kSliceBytes, folder));
    offsets.push_back(0);
    lengths.push_back(static_cast<int64_t>(n < last ? kSliceBytes : length - last * kSliceBytes));
  }
}

bool DistController::checkPisZVSlice(const std::string& uuid, bool mediaPlay,
                                     const std::set<P2P::Network::IndexTandem>& held, const std::wstring& folder) {
  if (mediaPlay) return NetworkUtil::isFileExisted(getZVSliceName(uuid, 1, folder).c_str());
  for (const P2P::Network::IndexTandem& range : held) {
    if (range.second < range.first) continue;
    // Slice by slice from the first position's to the last one's: stepping
    // the position by 10 MiB from an unaligned start would skip the last slice.
    const uint64_t firstSlice = range.first == 0 ? 0 : (range.first - 1) / kSliceBytes;
    const uint64_t lastSlice = range.second == 0 ? 0 : (range.second - 1) / kSliceBytes;
    for (uint64_t s = firstSlice; s <= lastSlice; ++s) {
      if (!NetworkUtil::isFileExisted(getZVSliceName(uuid, s * kSliceBytes + 1, folder).c_str())) return false;
    }
  }
  return true;
}

bool DistController::isEncryptedMediaFile(const std::wstring& name) {
  static const std::wstring kExt = L".zvm";
  return name.size() > kExt.size() && name.compare(name.size() - kExt.size(), kExt.size(), kExt) == 0;
}

// ---- working folders ------------------------------------------------------

int DistController::getTmpDir(const std::string& uuid, bool relayOrVideo, const std::wstring& shareDir, bool check,
                              std::wstring& out) {
  DistController* dist = instance();
  std::wstring privateName, tmpName;
  if (dist != nullptr) {
    dist->getPrivateDirName(privateName);
    dist->getTmpDirName(tmpName);
  }
  std::wstring path = shareDir;
  if (!privateName.empty()) {
    path += privateName;
    NetworkUtil::checkDirValid(path.c_str());
  }
  std::vector<std::wstring> levels;
  levels.push_back(tmpName);
  if (relayOrVideo) {
    levels.push_back(DistController::isCDSNode() ? L"Relay/" : L"VOD/");
  } else {
    levels.push_back(L"PV/");
    levels.push_back(widen(uuid) + L"/");
  }
  for (const std::wstring& level : levels) {
    path += level;
    if (check) {
      const int result = NetworkUtil::checkDirValid(path.c_str());
      if (result < 0) return result;
    }
  }
  out = path;
  return 0;
}

std::wstring DistController::getBackupDir(const std::wstring& folder) {
  DistController* dist = instance();
  std::wstring privateName;
  if (dist != nullptr) dist->getPrivateDirName(privateName);
  return folder + privateName + L"backup/";
}

int DistController::getDiskSpace(const std::wstring& folder, uint64_t& freeBytes, uint64_t& totalBytes) {
  const std::string path = narrow(folder);
  int result = -1;
  if (testing::DiskSpaceProbe probe = g_diskProbe.load()) {
    result = probe(path, freeBytes, totalBytes);
  } else {
    struct statvfs st;
    if (::statvfs(path.c_str(), &st) == 0) {
      freeBytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
      totalBytes = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
      result = 0;
    }
  }
  if (result != 0) {
    ACE_ERROR((LM_ERROR, "get dir:%W error", folder.c_str()));
    return -1;
  }
  return 0;
}

int DistController::parseCdsNodeBasic(const std::wstring& text, std::vector<P2P::Network::CDSNodeBasic>& out) {
  for (const std::string& entry : distpaths::splitList(narrow(text), ";", ";")) {
    std::vector<std::string> fields;
    size_t at = 0;
    for (;;) {
      const size_t comma = entry.find(',', at);
      fields.push_back(entry.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    if (fields.size() < 3) return -1;
    std::vector<char> addrText(fields[0].begin(), fields[0].end());
    addrText.push_back('\0');
    std::vector<P2P::Network::Proto_Addr> addrs;
    NetworkUtil::getAddrFromStr(addrText.data(), addrs);
    if (addrs.size() != 1 || addrs[0].getIntIP() == 0) return -1;
    if (fields[1].empty()) return -1;
    const std::string& number = fields[2];
    if (number.empty() || number.size() > 10 || number.find_first_not_of("0123456789") != std::string::npos) return -1;
    const unsigned long long value = std::strtoull(number.c_str(), nullptr, 10);
    if (value > UINT32_MAX) return -1;
    P2P::Network::CDSNodeBasic node;
    node.addr = addrs[0];
    node.text2 = fields[1];
    node.value1 = static_cast<uint32_t>(value);
    out.push_back(node);
  }
  return 0;
}

int DistController::paserstrtovec(const std::string& text, std::vector<std::string>& out) {
  size_t at = 0;
  for (;;) {
    const size_t semi = text.find(';', at);
    if (semi == std::string::npos) break;
    if (semi > at) out.push_back(text.substr(at, semi - at));
    at = semi + 1;
  }
  if (at < text.size()) out.push_back(text.substr(at, kAgentEntryChars));
  return 0;
}

int DistController::readAgentFile(const std::string&, const std::wstring& path, std::vector<std::string>& out) {
  FILE* file = std::fopen(narrow(path).c_str(), "rb");
  if (file == nullptr) {
    ACE_ERROR((LM_ERROR, "cant open file:%W", path.c_str()));
    return -1;
  }
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  std::rewind(file);
  if (size <= 0) {
    std::fclose(file);
    return -1;
  }
  std::string text(static_cast<size_t>(size), '\0');
  const size_t got = std::fread(&text[0], 1, text.size(), file);
  std::fclose(file);
  if (got != text.size()) {
    ACE_ERROR((LM_ERROR, "write len not equal,should write:%d,final write:%d,cant open file:%W",
               static_cast<int>(size), static_cast<int>(got), path.c_str()));
    return -1;
  }
  return paserstrtovec(text, out);
}

int DistController::setShareDir(const std::vector<std::wstring>& dirs) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  if (dirs.empty()) return -1;
  const bool cds = DistController::isCDSNode();
  shareDirs_.clear();
  size_t failed = 0;
  for (std::wstring dir : dirs) {
    NetworkUtil::standardizeDir(dir);
    bool ok = !dir.empty() && makeAllLevels(dir);
    bool present = false;
    if (ok) {
      for (const std::wstring& existing : shareDirs_) {
        if (existing == dir) {
          present = true;
          break;
        }
        if (distpaths::startsWith(dir, existing) || distpaths::startsWith(existing, dir)) {
          ACE_ERROR((LM_ERROR, "share dir:%W conflicts with existed share dir:%W", dir.c_str(), existing.c_str()));
          ok = false;
          break;
        }
      }
    }
    if (!ok) {
      ACE_ERROR((LM_ERROR, "failed to set share dir:%W", dir.c_str()));
      ++failed;
      continue;
    }
    if (present) continue;
    if (!cds) shareDirs_.clear();
    shareDirs_.push_back(dir);
  }
  if (failed == 0) return 0;
  return failed == dirs.size() ? -1 : -2;
}

bool DistController::isInShareDir(const std::wstring& path) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  for (const std::wstring& share : shareDirs_)
    if (distpaths::startsWith(path, share)) return true;
  return false;
}

void DistController::getAllShareDir(const char* uuid, uint64_t need, std::vector<std::wstring>& out,
                                    std::wstring* found) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  std::map<std::string, std::wstring>::iterator saveTo =
      uuid != nullptr ? saveToMap_.find(uuid) : saveToMap_.end();
  if (need == 0 && found == nullptr) {
    out.insert(out.end(), shareDirs_.begin(), shareDirs_.end());
    if (saveTo != saveToMap_.end()) out.push_back(saveTo->second);
    return;
  }
  const bool cds = DistController::isCDSNode();
  std::set<std::wstring> candidates;
  std::wstring saveToDir;
  if (saveTo != saveToMap_.end()) {
    saveToDir = saveTo->second;
    candidates.insert(saveToDir);
  }
  if (cds || saveToDir.empty()) candidates.insert(shareDirs_.begin(), shareDirs_.end());

  // Rank: 2 holds the package's data, 1 the save-to folder, 0 by free space.
  struct Ranked {
    int tier;
    uint64_t free;
    std::wstring dir;
  };
  std::vector<Ranked> kept;
  std::set<std::wstring> bad;
  bool haveFound = false;
  for (const std::wstring& dir : candidates) {
    if (!makeAllLevels(dir)) {
      ACE_ERROR((LM_ERROR, "failed to check share dir %W", dir.c_str()));
      if (!saveToDir.empty() && dir == saveToDir) {
        saveToMap_.erase(uuid);
      } else {
        bad.insert(dir);
      }
      continue;
    }
    if (uuid != nullptr) {
      bool hasData = false;
      bool opened = false;
      const std::wstring id = widen(uuid);
      if (cds) {
        hasData = folderHolds(dir + L"auto_relay/" + id + L"/", ".zvslice", opened);
        if (!opened) hasData = folderHolds(dir + id + L"/", ".zvslice", opened);
      } else {
        std::wstring tmp;
        if (getTmpDir(uuid, false, dir, false, tmp) == 0) hasData = folderHolds(tmp, "", opened);
        if (!hasData && getTmpDir(uuid, true, dir, false, tmp) == 0) hasData = folderHolds(tmp, "", opened);
      }
      if (hasData) {
        kept.push_back(Ranked{2, 0, dir});
        if (found != nullptr && !haveFound) *found = dir;
        haveFound = true;
        continue;
      }
    }
    uint64_t freeBytes = 0, totalBytes = 0;
    if (getDiskSpace(dir, freeBytes, totalBytes) != 0 || freeBytes <= need) {
      ACE_ERROR((LM_ERROR, "[DistController::getAllShareDir]not enough space in %W, total:%Q, free:%Q, need:%Q\n",
                 dir.c_str(), totalBytes, freeBytes, need));
      continue;
    }
    kept.push_back(Ranked{!saveToDir.empty() && dir == saveToDir ? 1 : 0, freeBytes, dir});
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Ranked& a, const Ranked& b) {
    if (a.tier != b.tier) return a.tier > b.tier;
    return a.tier == 0 && a.free > b.free;
  });
  for (const Ranked& r : kept) out.push_back(r.dir);
  if (!bad.empty()) {
    std::vector<std::wstring> good;
    for (const std::wstring& share : shareDirs_)
      if (bad.count(share) == 0) good.push_back(share);
    shareDirs_.swap(good);
  }
}

bool DistController::isCDSNode() {
  NodeInformation* node = NodeInformation::instance();
  return node != nullptr && (node->getType() & NodeInformation::TYPE_CDS) != 0;
}

}  // namespace Switch
}  // namespace P2P
