#include "Private_Util/VzArchive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>

#include "Private_Network/NetworkUtil.h"
#include "Private_Util/ByteOrder.h"
#include "Private_Util/ByteReader.h"
#include "Private_Util/ByteWriter.h"
#include "platform/FileIO.h"
#include "platform/FileMove.h"
#include "platform/Utf.h"

using P2P::Network::NetworkUtil;

namespace {

const size_t kPrefixLen = 8;
const size_t kCountLen = 2;
const size_t kEntryFixedLen = 10;
const size_t kTotalLen = 8;
const size_t kReadStep = 1024;

std::string fsPath(const std::wstring& path) { return zv::platform::toUtf8(path); }

// The longest header a writer can make: every entry with the longest name.
const uint64_t kMaxHeaderLen =
    kCountLen + static_cast<uint64_t>(VZ_MAX_ENTRIES) * (kEntryFixedLen + VZ_MAX_NAME_BYTES - 1) + kTotalLen;

// ---- Packing ----

int addEntry(const std::wstring& full, const std::wstring& base, std::vector<FileNameAndSize>& entries) {
  if (base.empty() || base.back() != L'/' || full.compare(0, base.size(), base) != 0) return -4;
  FileNameAndSize entry;
  entry.base = base;
  entry.name = full.substr(base.size());
  if (entry.name.empty() || entry.name[0] == L'/') return -4;
  // The reader refuses longer names, so such an archive could never be unpacked.
  if (zv::platform::utf8Length(entry.name.data(), entry.name.size()) >= VZ_MAX_NAME_BYTES) return -4;
  if (entries.size() >= VZ_MAX_ENTRIES) return -3;
  entries.push_back(entry);
  return 0;
}

// Adds every file below folder (ending with '/'), depth first in listing
// order. Links to folders are not followed, so a loop cannot make the walk
// endless; they are listed as files and fail when measured.
int walkFolder(const std::wstring& folder, const std::wstring& base, std::vector<FileNameAndSize>& entries) {
  DIR* dir = ::opendir(fsPath(folder).c_str());
  if (dir == nullptr) return 0;
  int rc = 0;
  while (rc == 0) {
    const struct dirent* item = ::readdir(dir);
    if (item == nullptr) break;
    if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
    const std::wstring child = folder + zv::platform::fromUtf8(item->d_name, std::strlen(item->d_name));
    struct stat st;
    if (::lstat(fsPath(child).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      rc = walkFolder(child + L'/', base, entries);
    } else {
      rc = addEntry(child, base, entries);
    }
  }
  ::closedir(dir);
  return rc;
}

// ---- Reading the header ----

// Reads up to n bytes into p: fewer only at the end of the source; -1 on a read error.
long long readSource(FILE_GZ_HANDLE source, unsigned char* p, size_t n) {
  if (source.handle != ACE_INVALID_HANDLE) return zv::platform::readFull(source.handle, p, n);
  return gzread(source.gz, p, static_cast<unsigned>(n));
}

// Moves the source back over n bytes read beyond the header.
bool giveBack(FILE_GZ_HANDLE source, size_t n) {
  if (n == 0) return true;
  const long long back = -static_cast<long long>(n);
  if (source.handle == ACE_INVALID_HANDLE) return gzseek(source.gz, static_cast<z_off_t>(back), SEEK_CUR) >= 0;
  return ::lseek(source.handle, static_cast<off_t>(back), SEEK_CUR) >= 0;
}

// ---- Unpacking ----

bool isSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// A name that stays below the destination wherever it is unpacked, a Windows
// peer included: relative, no drive, no ".." component, no NUL.
bool isContainedName(const std::wstring& name) {
  if (name.empty() || isSeparator(name[0])) return false;
  if (name.size() >= 2 && name[1] == L':') return false;
  if (name.find(L'\0') != std::wstring::npos) return false;
  size_t begin = 0;
  while (begin <= name.size()) {
    size_t end = begin;
    while (end < name.size() && !isSeparator(name[end])) ++end;
    if (name.compare(begin, end - begin, L"..") == 0) return false;
    begin = end + 1;
  }
  return true;
}

void removeFiles(const std::vector<std::wstring>& paths) {
  for (const std::wstring& p : paths) ::unlink(fsPath(p).c_str());
}

// Writes the entries' contents from gz into their ".vztmp" files; made gets
// every file created, in entry order.
class Unpacker {
 public:
  Unpacker(const std::wstring& destination, const std::vector<FileNameAndSize>& entries)
      : destination_(destination), entries_(entries) {}
  ~Unpacker() { closeOut(); }

  // 0 when every entry is complete and the stream ended with the last one.
  int run(gzFile gz) {
    const int rc = pump(gz);
    if (!closeOut() && rc == 0) return -1;
    return rc;
  }

  const std::vector<std::wstring>& made() const { return made_; }
  bool truncated() const { return truncated_; }

 private:
  int pump(gzFile gz) {
    int rc = beginNext();
    char buffer[kReadStep];
    while (rc == 0) {
      const int got = gzread(gz, buffer, sizeof buffer);
      if (got < 0) return -1;
      if (got == 0) {
        int err = Z_OK;
        gzerror(gz, &err);
        // A gzip stream cut short reads like one that ended.
        if (err == Z_BUF_ERROR || next_ < entries_.size()) {
          truncated_ = true;
          return -2;
        }
        break;
      }
      size_t pos = 0;
      while (rc == 0 && pos < static_cast<size_t>(got)) {
        if (out_ < 0) return -2;  // more data than the header announces
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left_, static_cast<uint64_t>(got) - pos));
        if (!zv::platform::writeAll(out_, buffer + pos, n)) return -1;
        pos += n;
        left_ -= n;
        if (left_ == 0) {
          if (!closeOut()) return -1;
          ++next_;
          rc = beginNext();
        }
      }
    }
    return rc;
  }

  // Opens the next entry with data; entries of no bytes are created on the way.
  int beginNext() {
    while (out_ < 0 && next_ < entries_.size()) {
      std::wstring full = destination_ + entries_[next_].name;
      if (NetworkUtil::createRelativeFold(full, static_cast<int>(destination_.size()) - 1) != 0) return -1;
      const std::wstring temp = full + L".vztmp";
      // Shortened on open: a longer file left by an earlier failed run would
      // otherwise keep its tail and fail the size check.
      out_ = ::open(fsPath(temp).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (out_ < 0) return -1;
      made_.push_back(temp);
      left_ = entries_[next_].size;
      if (left_ > 0) break;
      if (!closeOut()) return -1;
      ++next_;
    }
    return 0;
  }

  bool closeOut() {
    if (out_ < 0) return true;
    const int rc = ::close(out_);
    out_ = -1;
    return rc == 0;
  }

  const std::wstring& destination_;
  const std::vector<FileNameAndSize>& entries_;
  std::vector<std::wstring> made_;
  size_t next_ = 0;
  uint64_t left_ = 0;
  int out_ = -1;
  bool truncated_ = false;
};

// Every ".vztmp" file has its entry's size, then each is renamed over its name.
int finishFiles(const std::vector<std::wstring>& made, const std::vector<FileNameAndSize>& entries) {
  for (size_t i = 0; i < made.size(); ++i) {
    struct stat st;
    if (::stat(fsPath(made[i]).c_str(), &st) != 0 || static_cast<uint64_t>(st.st_size) != entries[i].size) return -1;
  }
  for (const std::wstring& temp : made) {
    const std::wstring final = temp.substr(0, temp.size() - std::wcslen(L".vztmp"));
    if (zv::platform::moveFileReplace(fsPath(temp), fsPath(final)) != 0) return -1;
  }
  return 0;
}

}  // namespace

int packageFileNameAndSize(const std::vector<std::wstring>& paths, ACE_Message_Block& out,
                           std::vector<FileNameAndSize>& entries) {
  entries.clear();
  for (std::wstring path : paths) {
    NetworkUtil::standardizeDir(path, true);
    if (NetworkUtil::isDir(path.c_str())) NetworkUtil::standardizeDir(path);
    int rc;
    if (!path.empty() && path.back() == L'/') {
      const std::wstring self = path.substr(0, path.size() - 1);
      rc = walkFolder(path, NetworkUtil::getDir(self.c_str()), entries);
    } else {
      rc = addEntry(path, NetworkUtil::getDir(path.c_str()), entries);
    }
    if (rc != 0) return rc;
  }
  if (entries.empty()) return -4;

  std::string body;
  P2P::Util::ByteWriter w(body);
  w.be16(static_cast<uint16_t>(entries.size()));
  uint64_t total = 0;
  for (FileNameAndSize& entry : entries) {
    const int64_t size = zv::platform::regularFileSize(fsPath(entry.base + entry.name));
    if (size <= 0) return -1;
    entry.size = static_cast<uint64_t>(size);
    const std::string name = zv::platform::toUtf8(entry.name);
    w.be64(entry.size);
    w.be16(static_cast<uint16_t>(name.size()));
    body += name;
    total += entry.size;
  }
  w.be64(total);

  std::string header;
  P2P::Util::ByteWriter h(header);
  h.be32(0);
  h.be32(static_cast<uint32_t>(body.size()));
  header += body;
  const size_t used = static_cast<size_t>(out.wr_ptr() - out.base());
  if (out.space() < header.size() && out.size(used + header.size()) != 0) return -1;
  return out.copy(header.data(), header.size()) == 0 ? 0 : -1;
}

int parseFileNameAndSize(FILE_GZ_HANDLE source, const wchar_t* destination, std::vector<FileNameAndSize>& entries,
                         unsigned& headerBytes) {
  headerBytes = 0;
  if (destination == nullptr || (source.handle == ACE_INVALID_HANDLE && source.gz == nullptr)) return -4;
  if (NetworkUtil::checkDirValid(destination) == -1) return -4;

  std::vector<unsigned char> buffer(kReadStep);
  const long long first = readSource(source, buffer.data(), buffer.size());
  if (first <= 0) return -1;
  if (static_cast<size_t>(first) < kPrefixLen + kCountLen) return -2;
  const uint32_t length = P2P::Util::getBE32(buffer.data() + 4);
  const unsigned count = P2P::Util::getBE16(buffer.data() + kPrefixLen);
  if (count > VZ_MAX_ENTRIES) return -3;

  entries.clear();
  entries.resize(count);
  if (length < kCountLen || length > kMaxHeaderLen) return -2;
  // The whole header in hand, then read from there alone.
  size_t have = static_cast<size_t>(first);
  const size_t headerEnd = kPrefixLen + length;
  if (have < headerEnd) {
    buffer.resize(headerEnd);
    const long long more = readSource(source, buffer.data() + have, headerEnd - have);
    if (more < 0 || have + static_cast<size_t>(more) < headerEnd) return -2;
    have = headerEnd;
  }
  P2P::Util::ByteReader in(buffer.data() + kPrefixLen + kCountLen, length - kCountLen);
  uint64_t sum = 0;
  for (FileNameAndSize& entry : entries) {
    uint64_t size = 0;
    uint16_t nameLen = 0;
    const unsigned char* name = nullptr;
    if (!in.be64(size) || !in.be16(nameLen) || nameLen >= VZ_MAX_NAME_BYTES || !in.view(name, nameLen)) return -2;
    entry.base = destination;
    entry.name = zv::platform::fromUtf8(reinterpret_cast<const char*>(name), nameLen);
    entry.size = size;
    sum += size;
  }
  uint64_t total = 0;
  if (!in.be64(total) || in.remaining() != 0 || total != sum) return -2;

  if (!giveBack(source, have - headerEnd)) return -1;
  headerBytes = length + static_cast<unsigned>(kPrefixLen);
  return 0;
}

int zvzip(const wchar_t* list, const wchar_t* archive) {
  if (list == nullptr) return -4;
  std::vector<std::wstring> items;
  const std::wstring all(list);
  size_t begin = 0;
  while (begin <= all.size()) {
    size_t end = all.find(L'|', begin);
    if (end == std::wstring::npos) end = all.size();
    if (end > begin) items.push_back(all.substr(begin, end - begin));
    begin = end + 1;
  }

  ACE_Message_Block header;
  std::vector<FileNameAndSize> entries;
  const int rc = packageFileNameAndSize(items, header, entries);
  if (rc < 0) return rc;

  std::wstring target;
  if (archive != nullptr && *archive != L'\0') {
    target = archive;
  } else {
    target = NetworkUtil::getName(items.front().c_str()) + (items.size() > 1 ? L"__" : L"") + L".vz";
  }
  NetworkUtil::standardizeDir(target, true);
  const std::wstring temp = target + L".vztmp";

  gzFile gz = gzopen(fsPath(temp).c_str(), "wb");
  if (gz == nullptr) return -1;
  bool ok = gzwrite(gz, header.rd_ptr(), static_cast<unsigned>(header.length())) ==
            static_cast<int>(header.length());
  char buffer[kReadStep];
  for (size_t i = 0; ok && i < entries.size(); ++i) {
    const int fd = zv::platform::openRegularFile(fsPath(entries[i].base + entries[i].name));
    if (fd < 0) {
      ok = false;
      break;
    }
    uint64_t copied = 0;
    for (;;) {
      const long long got = zv::platform::readFull(fd, buffer, sizeof buffer);
      if (got <= 0) {
        ok = got == 0;
        break;
      }
      if (gzwrite(gz, buffer, static_cast<unsigned>(got)) != got) {
        ok = false;
        break;
      }
      copied += static_cast<uint64_t>(got);
    }
    ::close(fd);
    // A file that changed since it was measured would shift every later entry.
    if (copied != entries[i].size) ok = false;
  }
  if (gzclose(gz) != Z_OK) ok = false;
  if (!ok) return -1;
  return zv::platform::moveFileReplace(fsPath(temp), fsPath(target)) == 0 ? 0 : -1;
}

int zvunzip(const wchar_t* archive, const wchar_t* destination) {
  if (archive == nullptr || *archive == L'\0') return -4;
  std::wstring path(archive);
  NetworkUtil::standardizeDir(path, true);
  const int fd = zv::platform::openRegularFile(fsPath(path));
  gzFile gz = fd >= 0 ? gzdopen(fd, "rb") : nullptr;
  if (gz == nullptr) {
    if (fd >= 0) ::close(fd);
    return -1;
  }

  std::wstring folder;
  if (destination != nullptr) {
    folder = destination;
    NetworkUtil::standardizeDir(folder);
  } else {
    folder = NetworkUtil::getDir(path.c_str());
  }
  std::vector<FileNameAndSize> entries;
  unsigned headerBytes = 0;
  int rc = NetworkUtil::checkDirValid(folder.c_str()) == -1 ? -4 : 0;
  if (rc == 0) {
    FILE_GZ_HANDLE source;
    source.gz = gz;
    rc = parseFileNameAndSize(source, folder.c_str(), entries, headerBytes);
  }
  // The whole list is judged before the first file is written.
  for (size_t i = 0; rc == 0 && i < entries.size(); ++i) {
    if (!isContainedName(entries[i].name)) rc = -4;
  }
  if (rc != 0) {
    gzclose(gz);
    return rc;
  }

  Unpacker unpacker(folder, entries);
  rc = unpacker.run(gz);
  gzclose(gz);
  // Half an archive must not pass for a finished unpack, not even on disk.
  if (unpacker.truncated()) {
    removeFiles(unpacker.made());
    return rc;
  }
  if (rc != 0) return rc;
  return finishFiles(unpacker.made(), entries);
}
