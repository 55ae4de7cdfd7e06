// Link files and the multi-file maps of DistController.
#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "Private_Network/NetworkUtil.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Util/ByteReader.h"
#include "Private_Util/ByteWriter.h"
#include "platform/FileIO.h"
#include "platform/FileMove.h"
#include "platform/Utf.h"

namespace P2P {
namespace Switch {

using P2P::Network::NetworkUtil;

namespace {

const uint32_t kLinkVersion = 2;
const size_t kDigestText = 40;
const size_t kUuidLength = 40;
const wchar_t kLinkSuffix[] = L".zvlink";
// The save-to text of a package without a save-to folder.
const wchar_t kNoSaveTo[] = L"|";

std::string fsName(const std::wstring& path) { return zv::platform::toUtf8(path); }

// The stored form of a uuid: its MD5, from dc's digest object.
bool uuidDigest(DistController* dc, const char* uuid, unsigned char out[16]) {
  ACE_Message_Block block(17);
  if (dc->getMD5(uuid, static_cast<int>(std::strlen(uuid)), &block) != 0 ||
      block.length() != 16)
    return false;
  std::memcpy(out, block.rd_ptr(), 16);
  return true;
}

// ---- Member names ----

bool isSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// A name that stays below any folder it is joined to: not empty, no drive
// prefix, no "." or ".." component. Leading separators are allowed only where
// the name is joined to a folder (a name whose top folder was stripped keeps
// its separator).
bool isContainedName(const std::wstring& name, bool leadingSeparators) {
  size_t i = 0;
  if (leadingSeparators) {
    while (i < name.size() && isSeparator(name[i])) ++i;
  } else if (!name.empty() && isSeparator(name[0])) {
    return false;
  }
  if (i == name.size()) return false;
  const wchar_t c = name[i];
  if (i + 1 < name.size() && name[i + 1] == L':' && ((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'))) return false;
  while (i <= name.size()) {
    size_t end = i;
    while (end < name.size() && !isSeparator(name[end])) ++end;
    const std::wstring part = name.substr(i, end - i);
    if (part == L"." || part == L"..") return false;
    i = end + 1;
  }
  return true;
}

// A name as the link file stores it: saveTo followed by a contained name, or,
// without a save-to folder, a contained name alone.
bool isLinkedName(const std::wstring& saveTo, const std::wstring& name) {
  if (saveTo.empty()) return isContainedName(name, true);
  return name.compare(0, saveTo.size(), saveTo) == 0 && isContainedName(name.substr(saveTo.size()), true);
}

// The first component of a member name: up to its first "/", or, when it has
// none, up to its first "\". False when it has neither.
bool firstComponent(const std::wstring& name, std::wstring& first, size_t& at) {
  at = name.find(L'/');
  if (at == std::wstring::npos) at = name.find(L'\\');
  if (at == std::wstring::npos) return false;
  first = name.substr(0, at);
  return true;
}

// ---- The layout ----

// UTF-8 text of n bytes.
bool readText(P2P::Util::ByteReader& in, uint32_t n, std::wstring& out) {
  const unsigned char* raw = nullptr;
  if (!in.view(raw, n)) return false;
  out = zv::platform::fromUtf8(std::string(reinterpret_cast<const char*>(raw), n));
  return true;
}

// The body of a link file (everything before its digest), which the digest
// check has just read whole; a read that fails ends the body where it failed.
// False when the file cannot be opened.
bool readLinkBody(const std::wstring& path, std::string& body) {
  const int fd = zv::platform::openRegularFile(fsName(path));
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  body.assign(size > kDigestText ? size - kDigestText : 0, '\0');
  const long long got = body.empty() ? 0 : zv::platform::readFull(fd, &body[0], body.size());
  body.resize(got > 0 ? static_cast<size_t>(got) : 0);
  ::close(fd);
  return true;
}

// Deletes a damaged link file and gives the reader's failure.
int dropLink(const std::wstring& path) {
  ::unlink(fsName(path).c_str());
  return -1;
}

}  // namespace

int DistController::insertMultiFileInfo(const char* uuid, const wchar_t* shareDir,
                                        const std::vector<MultiFileStruct>& files) {
  if (uuid == nullptr) {
    ACE_ERROR((LM_ERROR, "uuid is none when insertMultiFileInfo"));
    return -1;
  }
  std::vector<MultiFileStruct> members(files);
  for (MultiFileStruct& m : members) {
    NetworkUtil::standardizeDir(m.name, true);
    if (!isContainedName(m.name, false)) {
      ACE_ERROR((LM_ERROR, "member name:%W of %C is refused when insertMultiFileInfo", m.name.c_str(), uuid));
      return -1;
    }
  }
  std::wstring dir;
  if (shareDir != nullptr) {
    dir = shareDir;
    NetworkUtil::standardizeDir(dir);
    if (NetworkUtil::checkDirValid(dir.c_str()) == -1) {
      ACE_ERROR((LM_ERROR, "sharedir:%W is invalid when insertMultiFileInfo, uuid:%C", dir.c_str(), uuid));
      return -1;
    }
    std::wstring tmpName;
    getTmpDirName(tmpName);
    const std::wstring tmp = dir + tmpName;
    if (NetworkUtil::checkDirValid(tmp.c_str()) == -1) return -1;
  }
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  if (shareDir != nullptr) saveToMap_[uuid] = dir;
  multiFileMap_[uuid].swap(members);
  return 0;
}

bool DistController::hasMultiFileInfo(const char* uuid) {
  if (uuid == nullptr) return false;
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  return multiFileMap_.count(uuid) != 0;
}

void DistController::deleteMultiFileInfo(const char* uuid) {
  if (uuid == nullptr) return;
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  saveToMap_.erase(uuid);
  multiFileMap_.erase(uuid);
}

int DistController::readFromMulFileMap(const char* uuid, const wchar_t* dataDir, std::vector<std::wstring>& names,
                                       std::vector<uint32_t>& offsets, std::vector<int64_t>& lengths) {
  if (dataDir == nullptr || NetworkUtil::checkDirValid(dataDir) == -1) {
    ACE_ERROR((LM_ERROR, "data path:%W is invalid", dataDir != nullptr ? dataDir : L""));
    return -1;
  }
  std::wstring dir(dataDir);
  NetworkUtil::standardizeDir(dir);
  std::vector<MultiFileStruct> members;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    std::map<std::string, std::vector<MultiFileStruct> >::const_iterator it =
        uuid != nullptr ? multiFileMap_.find(uuid) : multiFileMap_.end();
    if (it == multiFileMap_.end()) {
      ACE_ERROR((LM_ERROR, "no multi file info for %C", uuid != nullptr ? uuid : ""));
      return -1;
    }
    members = it->second;
  }
  for (const MultiFileStruct& m : members) {
    if (!isContainedName(m.name, true)) {
      ACE_ERROR((LM_ERROR, "member name:%W of %C is refused", m.name.c_str(), uuid));
      return -1;
    }
    std::wstring path = dir + m.name;
    NetworkUtil::standardizeDir(path, true);
    const int made = NetworkUtil::createRelativeFold(path, static_cast<int>(dir.size()) - 1);
    if (made < 0) {
      ACE_ERROR((LM_ERROR, "create fold failed,path:%W", path.c_str()));
      return made;
    }
    names.push_back(path);
    offsets.push_back(0);
    lengths.push_back(static_cast<int64_t>(m.length));
  }
  return 0;
}

bool DistController::isOnlyOneFileLinked(const char* uuid, std::wstring& name) {
  if (uuid == nullptr) return false;
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  std::map<std::string, std::vector<MultiFileStruct> >::const_iterator it = multiFileMap_.find(uuid);
  if (it == multiFileMap_.end() || it->second.size() != 1) return false;
  name = it->second[0].name;
  return true;
}

bool DistController::isSameTopDirLinked(const char* uuid, std::wstring& top) {
  if (uuid == nullptr) return false;
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  std::map<std::string, std::vector<MultiFileStruct> >::const_iterator it = multiFileMap_.find(uuid);
  if (it == multiFileMap_.end() || it->second.empty()) return false;
  std::wstring first;
  size_t at;
  if (!firstComponent(it->second[0].name, first, at)) return false;
  for (size_t i = 1; i < it->second.size(); ++i) {
    std::wstring other;
    if (!firstComponent(it->second[i].name, other, at) || other != first) return false;
  }
  top = first;
  return true;
}

void DistController::removeMulFileTopDirName(const char* uuid, const wchar_t* top) {
  if (uuid == nullptr || top == nullptr) return;
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  std::map<std::string, std::vector<MultiFileStruct> >::iterator it = multiFileMap_.find(uuid);
  if (it == multiFileMap_.end()) return;
  for (MultiFileStruct& m : it->second) {
    std::wstring first;
    size_t at;
    if (firstComponent(m.name, first, at) && first == top) m.name.erase(0, at);
  }
}

int DistController::creatMulFileLinkFile(const char* uuid, const wchar_t* saveTo, const wchar_t* oneFileName,
                                         bool needSHACheckWhenUpload, std::wstring& linkFile) {
  if (uuid == nullptr || std::strlen(uuid) != kUuidLength) return -1;
  std::wstring saveToText = kNoSaveTo;
  if (saveTo != nullptr) {
    std::wstring dir(saveTo);
    NetworkUtil::standardizeDir(dir);
    if (NetworkUtil::checkDirValid(dir.c_str()) == -1) {
      ACE_ERROR((LM_ERROR, "data path:%W is invalid", saveTo));
      return -1;
    }
    saveToText = dir;
  }
  const std::wstring saveToDir = saveTo != nullptr ? saveToText : std::wstring();

  // More than a little room, the most first.
  std::vector<std::wstring> shareDirs;
  getAllShareDir(nullptr, 1024, shareDirs, nullptr);
  if (shareDirs.empty()) {
    ACE_ERROR((LM_ERROR, "system share path is empty"));
    return -1;
  }

  std::vector<MultiFileStruct> members;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    std::map<std::string, std::vector<MultiFileStruct> >::const_iterator it = multiFileMap_.find(uuid);
    if (it == multiFileMap_.end()) {
      ACE_ERROR((LM_ERROR, "no multi file info for %C", uuid));
      return -1;
    }
    if (it->second.empty()) {
      ACE_ERROR((LM_ERROR, "multi file info is empty of %C", uuid));
      return -1;
    }
    members = it->second;
  }

  // What each member is stored as; a one-member name must stay where the
  // reader will look, like the members' own names.
  std::vector<std::wstring> stored;
  for (const MultiFileStruct& m : members) {
    stored.push_back(members.size() == 1 && oneFileName != nullptr ? std::wstring(oneFileName) : saveToDir + m.name);
    if (!isLinkedName(saveToDir, stored.back())) {
      ACE_ERROR((LM_ERROR, "file name:%W is not under save dir:%W, uuid:%C", stored.back().c_str(),
                 saveToText.c_str(), uuid));
      return -1;
    }
  }

  const std::wstring finalName = getZvlinkFileName(shareDirs[0], uuid);
  const std::wstring tmpName = finalName + L".tmp";
  const std::string tmpPath = fsName(tmpName);
  int fd;
  do {
    fd = ::open(tmpPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    ACE_ERROR((LM_ERROR, "open file fail,filename:%W", tmpName.c_str()));
    return -1;
  }
  // Each field is written on its own so that a failure names the field.
  bool failed = false;
  auto put = [&](const std::string& bytes) {
    if (!zv::platform::writeAll(fd, bytes.data(), bytes.size())) {
      ::close(fd);
      ::unlink(tmpPath.c_str());
      failed = true;
    }
    return !failed;
  };
  std::string field;
  P2P::Util::ByteWriter out(field);
  out.le32(kLinkVersion);
  if (!put(field)) {
    ACE_ERROR((LM_ERROR, "save version failed, filename:%W", tmpName.c_str()));
    return -1;
  }
  unsigned char md5[16];
  if (!uuidDigest(this, uuid, md5)) {
    ::close(fd);
    ::unlink(tmpPath.c_str());
    ACE_ERROR((LM_ERROR, "save uuidmd5 failed, filename:%W", tmpName.c_str()));
    return -1;
  }
  if (!put(std::string(reinterpret_cast<const char*>(md5), 16))) {
    ACE_ERROR((LM_ERROR, "save uuidmd5 failed, filename:%W", tmpName.c_str()));
    return -1;
  }
  if (!put(std::string(1, needSHACheckWhenUpload ? '\1' : '\0'))) {
    ACE_ERROR((LM_ERROR, "save needSHACheckWhenUpload failed, uuid:%C", uuid));
    return -1;
  }
  const std::string saveToUtf8 = zv::platform::toUtf8(saveToText);
  field.clear();
  out.le32(static_cast<uint32_t>(saveToUtf8.size()));
  if (!put(field)) {
    ACE_ERROR((LM_ERROR, "save saveTo len failed, dir:%W", saveToText.c_str()));
    return -1;
  }
  if (!put(saveToUtf8)) {
    ACE_ERROR((LM_ERROR, "save saveTo dir failed, dir:%W, len:%u", saveToText.c_str(),
               static_cast<unsigned>(saveToUtf8.size())));
    return -1;
  }
  field.clear();
  out.le32(static_cast<uint32_t>(members.size()));
  if (!put(field)) {
    ACE_ERROR((LM_ERROR, "save file num:%u failed, filename:%W", static_cast<unsigned>(members.size()),
               tmpName.c_str()));
    return -1;
  }
  for (size_t i = 0; i < members.size(); ++i) {
    const std::wstring& name = stored[i];
    const std::string nameUtf8 = zv::platform::toUtf8(name);
    field.clear();
    out.le32(static_cast<uint32_t>(nameUtf8.size()));
    if (!put(field)) {
      ACE_ERROR((LM_ERROR, "save filename len failed, filename:%W", name.c_str()));
      return -1;
    }
    if (!put(nameUtf8)) {
      ACE_ERROR((LM_ERROR, "save file name failed, filename:%W, len:%u", name.c_str(),
                 static_cast<unsigned>(nameUtf8.size())));
      return -1;
    }
    field.clear();
    out.le32(0);
    if (!put(field)) {
      ACE_ERROR((LM_ERROR, "save file offset failed, filename:%W, offset:%u", name.c_str(), 0u));
      return -1;
    }
    field.clear();
    out.le64(members[i].length);
    if (!put(field)) {
      ACE_ERROR((LM_ERROR, "save file len failed, filename:%W, filelen:%Q", name.c_str(),
                 static_cast<ACE_UINT64>(members[i].length)));
      return -1;
    }
  }
  ::close(fd);

  std::string digest;
  if (getFileSha(tmpName, digest) != 0) {
    ACE_ERROR((LM_ERROR, "failed get file sha from seed file:%W", tmpName.c_str()));
    ::unlink(tmpPath.c_str());
    return -1;
  }
  do {
    fd = ::open(tmpPath.c_str(), O_RDWR | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    ACE_ERROR((LM_ERROR, "failed reopen seed file:%W", tmpName.c_str()));
    ::unlink(tmpPath.c_str());
    return -1;
  }
  const bool appended = ::lseek(fd, 0, SEEK_END) >= 0 && zv::platform::writeAll(fd, digest.data(), digest.size()) &&
                        ::fsync(fd) == 0;
  ::close(fd);
  if (!appended) return -1;

  // A failed move leaves nothing usable: report it rather than a link file
  // that is not there.
  if (zv::platform::moveFileReplace(tmpName, finalName) != 0) {
    ACE_ERROR((LM_ERROR, "failed to move %W to %W", tmpName.c_str(), finalName.c_str()));
    ::unlink(tmpPath.c_str());
    return -1;
  }
  linkFile = finalName;
  return 1;
}

int DistController::getLinkSha(const wchar_t* path, std::string& uuid, unsigned char* needSHACheck) {
  if (path == nullptr) return -2;
  const std::wstring name = NetworkUtil::getName(path);
  const size_t suffix = sizeof kLinkSuffix / sizeof kLinkSuffix[0] - 1;
  if (name.size() <= suffix || name.compare(name.size() - suffix, suffix, kLinkSuffix) != 0) return -2;
  const std::string id = zv::platform::toUtf8(name.substr(0, name.size() - suffix));
  if (id.size() != kUuidLength) return -2;
  if (checkSHAValid(path) != 0) return -1;

  std::string body;
  if (!readLinkBody(path, body)) return -1;
  P2P::Util::ByteReader in(body.data(), body.size());
  uint32_t version = 0;
  if (!in.le32(version) || (version != 1 && version != 2)) {
    ACE_ERROR((LM_ERROR, "zvlink file:%W version:%u error", path, version));
    return -1;
  }
  unsigned char stored[16], expected[16];
  if (!in.bytes(stored, 16) || !uuidDigest(instance(), id.c_str(), expected) || std::memcmp(stored, expected, 16) != 0) {
    ACE_ERROR((LM_ERROR, "zvlink uuid check failed, filename:%W", path));
    return -1;
  }
  uint8_t flag = 0;
  if (!in.u8(flag)) {
    ACE_ERROR((LM_ERROR, "failed to read needSHACheckWhenUpload from zvlink filename:%W", path));
    return -1;
  }
  if (needSHACheck != nullptr) *needSHACheck = flag;
  uuid = id;
  return 0;
}

int DistController::getFileFromZvlink(const char* uuid, const wchar_t* path, bool checkLength, std::wstring& saveTo,
                                      std::vector<std::wstring>& names, std::vector<uint32_t>& offsets,
                                      std::vector<int64_t>& lengths, uint64_t& total) {
  total = 0;
  if (uuid == nullptr || path == nullptr) return -1;
  if (checkSHAValid(path) != 0) {
    ACE_ERROR((LM_ERROR, "failed to check sha for zvlink file:%W", path));
    return dropLink(path);
  }
  std::string body;
  if (!readLinkBody(path, body)) {
    ACE_ERROR((LM_ERROR, "open file fail, filename:%W", path));
    return dropLink(path);
  }
  P2P::Util::ByteReader in(body.data(), body.size());
  uint32_t version = 0;
  if (!in.le32(version) || (version != 1 && version != 2)) {
    ACE_ERROR((LM_ERROR, "zvlink file:%W version:%u error", path, version));
    return dropLink(path);
  }
  unsigned char stored[16], expected[16];
  if (!in.bytes(stored, 16)) return dropLink(path);
  if (!uuidDigest(instance(), uuid, expected) || std::memcmp(stored, expected, 16) != 0) {
    ACE_ERROR((LM_ERROR, "zvlink uuid check failed, filename:%W", path));
    return dropLink(path);
  }
  uint8_t flag;
  if (!in.u8(flag)) {
    ACE_ERROR((LM_ERROR, "failed to read needSHACheckWhenUpload from zvlink filename:%W", path));
    return dropLink(path);
  }
  uint32_t len = 0;
  if (!in.le32(len)) {
    ACE_ERROR((LM_ERROR, "failed to read saveTo len from zvlink filename:%W", path));
    return dropLink(path);
  }
  std::wstring dir;
  if (!readText(in, len, dir)) {
    ACE_ERROR((LM_ERROR, "failed to read filename from zvlink filename:%W, len:%u", path, len));
    return dropLink(path);
  }
  if (dir == kNoSaveTo) dir.clear();
  saveTo = dir;
  uint32_t count = 0;
  if (!in.le32(count)) return dropLink(path);
  for (uint32_t i = 0; i < count; ++i) {
    std::wstring name;
    if (!in.le32(len)) {
      ACE_ERROR((LM_ERROR, "failed to read filename len from zvlink filename:%W", path));
      return dropLink(path);
    }
    if (!readText(in, len, name)) {
      ACE_ERROR((LM_ERROR, "failed to read filename from zvlink filename:%W, len:%u", path, len));
      return dropLink(path);
    }
    if (!isLinkedName(dir, name)) {
      ACE_ERROR((LM_ERROR, "file:%W lies outside the save dir of zvlink filename:%W", name.c_str(), path));
      return dropLink(path);
    }
    names.push_back(name);
    int64_t length;
    if (version == 2) {
      uint32_t offset;
      if (!in.le32(offset)) {
        ACE_ERROR((LM_ERROR, "failed to read file:%W offset from zvlink filename:%W", name.c_str(), path));
        return dropLink(path);
      }
      offsets.push_back(offset);
      uint64_t saved;
      if (!in.le64(saved)) {
        ACE_ERROR((LM_ERROR, "failed to read file:%W len from zvlink filename:%W", name.c_str(), path));
        return dropLink(path);
      }
      length = static_cast<int64_t>(saved);
      lengths.push_back(length);
      if (checkLength) {
        const int64_t current = zv::platform::regularFileSize(fsName(name));
        if (current < 0 || current != length) {
          ACE_ERROR((LM_ERROR, "failed to check file:%W len from zvlink filename:%W, saveFileLen:%Q, curFileLen:%Q",
                     name.c_str(), path, static_cast<ACE_INT64>(length), static_cast<ACE_INT64>(current)));
          return dropLink(path);
        }
      }
    } else {
      length = zv::platform::regularFileSize(fsName(name));
      lengths.push_back(length);
      if (checkLength && length < 0) {
        ACE_ERROR((LM_ERROR, "failed to check file:%W len from zvlink filename:%W, curFileLen:%Q", name.c_str(), path,
                   static_cast<ACE_INT64>(length)));
        return dropLink(path);
      }
    }
    if (length >= 0) total += static_cast<uint64_t>(length);
  }
  return 0;
}

int DistController::getLinkedMembers(const char* uuid, const std::wstring& path, const std::wstring& folder,
                                     bool checkLength, std::wstring& saveTo, std::vector<std::wstring>& names,
                                     std::vector<uint32_t>& offsets, std::vector<int64_t>& lengths) {
  uint64_t total = 0;
  names.clear();
  offsets.clear();
  lengths.clear();
  // The reader would check relative names against the process's own folder.
  if (getFileFromZvlink(uuid, path.c_str(), false, saveTo, names, offsets, lengths, total) != 0) return -1;
  if (saveTo.empty())
    for (std::wstring& name : names) name = folder + name;
  // A version-1 file holds neither offsets nor lengths: the members' sizes
  // where they really lie.
  if (offsets.size() != names.size()) {
    offsets.assign(names.size(), 0);
    for (size_t i = 0; i < names.size(); ++i) lengths[i] = zv::platform::regularFileSize(fsName(names[i]));
  }
  for (size_t i = 0; checkLength && i < names.size(); ++i) {
    if (lengths[i] < 0 || zv::platform::regularFileSize(fsName(names[i])) != lengths[i]) {
      ACE_ERROR((LM_ERROR, "[DistController::getLinkedMembers]file:%W of zvlink filename:%W is not %Q bytes\n",
                 names[i].c_str(), path.c_str(), static_cast<ACE_INT64>(lengths[i])));
      return -1;
    }
  }
  return 0;
}

void DistController::removeZvLinkFile(const char* uuid) {
  if (uuid == nullptr) return;
  // Every share folder: the writer chose one by free space, which changes.
  std::vector<std::wstring> shareDirs;
  getAllShareDir(nullptr, 0, shareDirs, nullptr);
  for (const std::wstring& dir : shareDirs) {
    const std::wstring name = getZvlinkFileName(dir, uuid);
    if (NetworkUtil::isFileExisted(name.c_str())) ::unlink(fsName(name).c_str());
  }
}

}  // namespace Switch
}  // namespace P2P
