#include "Private_Switch/DistControl/DistMultiFile.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>

#include "Private_Security/SessionKey.h"
#include "Private_Switch/Ground/NetworkCallMediaInterface.h"
#include "Private_Switch/SessionKeyEDcry/SessionKeyEDcry.h"
#include "Private_Switch/SourceController/Connector.h"
#include "Private_Switch/SourceController/MetaData.h"
#include "Private_Util/ByteOrder.h"
#include "platform/FileIO.h"
#include "platform/Utf.h"

namespace P2P {
namespace Switch {

namespace {

// Reserves the file's blocks up to size; never shrinks it.
int reserve(int fd, uint64_t size) {
  if (size == 0) return 0;
  int rc = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
  if (rc == 0) return 0;
  if (rc != EOPNOTSUPP && rc != ENOSYS && rc != EINVAL) return rc;
  // A file system without fallocate: at least the length is there.
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  if (static_cast<uint64_t>(st.st_size) >= size) return 0;
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

}  // namespace

DistMultiFile::DistMultiFile()
    : total_(0), forWrite_(false), blockSize_(0), mediaPlay_(false), key_(nullptr) {}

DistMultiFile::~DistMultiFile() { fini(); }

int DistMultiFile::init(const std::vector<std::wstring>& files, const std::vector<uint64_t>& offsets,
                        const std::vector<uint64_t>& lengths, bool forWrite, uint32_t blockSize,
                        const DistMultiFileParam& param, bool mediaPlay, const std::vector<bool>* mayBeAbsent) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  if (!entries_.empty()) return -2;
  if (files.empty() || files.size() != offsets.size() || files.size() != lengths.size() ||
      (mayBeAbsent != nullptr && mayBeAbsent->size() != files.size())) {
    ACE_ERROR((LM_ERROR, "[DistMultiFile::init]bad file lists, files:%d, offsets:%d, lengths:%d\n",
               static_cast<int>(files.size()), static_cast<int>(offsets.size()), static_cast<int>(lengths.size())));
    return -1;
  }
  std::vector<Entry> entries;
  uint64_t start = 1;
  for (size_t i = 0; i < files.size(); ++i) {
    // Positions and file offsets stay inside 64 bits (and off_t).
    if (lengths[i] > static_cast<uint64_t>(INT64_MAX) - offsets[i] || lengths[i] > UINT64_MAX - start) {
      ACE_ERROR((LM_ERROR, "[DistMultiFile::init]part %d too long: %W\n", static_cast<int>(i), files[i].c_str()));
      for (Entry& e : entries)
        if (e.fd >= 0) ::close(e.fd);
      return -1;
    }
    const std::string path = zv::platform::toUtf8(files[i]);
    int fd;
    do {
      fd = forWrite ? ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)
                    : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    int rc = fd < 0 ? errno : 0;
    if (fd < 0 && rc == ENOENT && !forWrite && mayBeAbsent != nullptr && (*mayBeAbsent)[i]) rc = 0;
    if (fd >= 0 && forWrite) rc = reserve(fd, offsets[i] + lengths[i]);
    if (rc != 0) {
      ACE_ERROR((LM_ERROR, "[DistMultiFile::init]failed to %C %W, errno:%d\n", fd < 0 ? "open" : "reserve",
                 files[i].c_str(), rc));
      if (fd >= 0) ::close(fd);
      for (Entry& e : entries)
        if (e.fd >= 0) ::close(e.fd);
      return -1;
    }
    entries.push_back(Entry{files[i], fd, offsets[i], lengths[i], start});
    start += lengths[i];
  }
  entries_.swap(entries);
  total_ = start - 1;
  forWrite_ = forWrite;
  blockSize_ = blockSize;
  param_ = param;
  mediaPlay_ = mediaPlay;
  key_ = nullptr;
  return 0;
}

void DistMultiFile::closeAll() {
  for (Entry& e : entries_)
    if (e.fd >= 0) ::close(e.fd);
  entries_.clear();
  total_ = 0;
  key_ = nullptr;
  std::vector<char>().swap(unit_);
}

void DistMultiFile::fini() {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  closeAll();
}

int DistMultiFile::locate(uint64_t position, size_t& index, uint64_t& fileOffset) const {
  if (position == 0 || position > total_) return -1;
  // The first part whose start lies beyond position, then one back; empty
  // parts share their start with the next one and are skipped that way.
  size_t lo = 0, hi = entries_.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (entries_[mid].start <= position)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == 0) return -1;
  index = lo - 1;
  fileOffset = entries_[index].offset + (position - entries_[index].start);
  return 0;
}

long long DistMultiFile::readPlain(uint64_t position, uint64_t length, char* out) {
  size_t index = 0;
  uint64_t offset = 0;
  if (locate(position, index, offset) != 0) return -1;
  if (length > total_ - position + 1) length = total_ - position + 1;
  uint64_t done = 0;
  while (done < length && index < entries_.size()) {
    const Entry& e = entries_[index];
    const uint64_t inPart = e.start + e.length - (position + done);
    const uint64_t n = length - done < inPart ? length - done : inPart;
    if (e.fd < 0) {
      ACE_ERROR((LM_ERROR, "[DistMultiFile::readData]%W is not there\n", e.file.c_str()));
      return -1;
    }
    const long long got = zv::platform::preadFull(e.fd, out + done, static_cast<size_t>(n), offset);
    if (got < 0) {
      ACE_ERROR((LM_ERROR, "[DistMultiFile::readData]failed to read %W, errno:%d\n", e.file.c_str(), errno));
      return -1;
    }
    done += static_cast<uint64_t>(got);
    // A file shorter than its part ends the read here.
    if (static_cast<uint64_t>(got) < n) break;
    ++index;
    if (index < entries_.size()) offset = entries_[index].offset;
  }
  return static_cast<long long>(done);
}

int DistMultiFile::readData(uint64_t position, uint32_t length, ACE_Message_Block& block) {
  // Counts come back as int.
  if (length > static_cast<uint32_t>(INT32_MAX) / 2) return -1;
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  if (entries_.empty()) return -1;
  if (key_ != nullptr) return readEncrypted(position, length, block);
  if (position == 0 || position > total_) return -1;
  uint64_t want = length;
  if (want > total_ - position + 1) want = total_ - position + 1;
  if (block.space() < want && block.size(block.wr_ptr() - block.base() + want) != 0) return -1;
  const long long got = readPlain(position, want, block.wr_ptr());
  if (got < 0) return -1;
  block.wr_ptr(static_cast<size_t>(got));
  return static_cast<int>(got);
}

int DistMultiFile::setSessionKey(P2P::SecurityAPI::SessionKey* key) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  if (key == nullptr) {
    key_ = nullptr;
    std::vector<char>().swap(unit_);
    return 0;
  }
  if (entries_.empty() || forWrite_) return -1;
  const uint32_t h = static_cast<uint32_t>(SessionKeyEDcry::unitOverhead(key->getKeyType()));
  if (blockSize_ <= h) {
    ACE_ERROR((LM_ERROR, "[DistMultiFile::setSessionKey]block size:%u leaves no room for data\n", blockSize_));
    return -1;
  }
  key_ = key;
  // A whole unit's plain text with its CRC, and the cipher's padding.
  unit_.resize(static_cast<size_t>(blockSize_) + 16);
  return 0;
}

int DistMultiFile::readEncrypted(uint64_t position, uint32_t length, ACE_Message_Block& block) {
  const P2P::SecurityAPI::SessionKey::SESSIONKEYTYPE type = key_->getKeyType();
  const uint64_t unit = blockSize_;
  const uint64_t chunkMax = unit - static_cast<uint64_t>(SessionKeyEDcry::unitOverhead(type));
  // Encrypted reads start at a unit; unit k carries the plain bytes from k * (unit - h).
  if (position == 0 || (position - 1) % unit != 0) return -1;
  uint64_t plain = convertEncryLenToOriginalLen_(position - 1, type, blockSize_) + 1;
  if (plain > total_) return -1;
  const uint64_t units = (static_cast<uint64_t>(length) + unit - 1) / unit;
  int produced = 0;
  for (uint64_t u = 0; u < units && plain <= total_; ++u) {
    const uint64_t chunk = total_ - plain + 1 < chunkMax ? total_ - plain + 1 : chunkMax;
    if (readPlain(plain, chunk, unit_.data() + 4) != static_cast<long long>(chunk)) {
      ACE_ERROR((LM_ERROR, "[DistMultiFile::readData]short read of %Q bytes at %Q\n", static_cast<ACE_UINT64>(chunk),
                 static_cast<ACE_UINT64>(plain)));
      return -1;
    }
    const uint32_t crc = static_cast<uint32_t>(
        ::crc32(0, reinterpret_cast<const unsigned char*>(unit_.data() + 4), static_cast<uInt>(chunk)));
    P2P::Util::putLE32(reinterpret_cast<unsigned char*>(unit_.data()), crc);
    const size_t room = unit_.size();
    if (block.space() < room && block.size(block.wr_ptr() - block.base() + room) != 0) return -1;
    int out = static_cast<int>(room);
    if (SessionKeyEDcry::instance()->encryptdata(unit_.data(), static_cast<int>(chunk) + 4, block.wr_ptr(), &out,
                                                 key_) < 0) {
      ACE_ERROR((LM_ERROR, "[DistMultiFile::readData]encrypt error at %Q\n", static_cast<ACE_UINT64>(position)));
      return -2;
    }
    block.wr_ptr(static_cast<size_t>(out));
    produced += out;
    plain += chunk;
  }
  return produced;
}

int DistMultiFile::writeData(uint64_t position, const char* data, uint32_t length, uint64_t limit) {
  if (length > static_cast<uint32_t>(INT32_MAX)) return -1;
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  if (entries_.empty() || !forWrite_) return -1;
  if (limit > total_) limit = total_;
  if (position == 0 || position > limit || (length > 0 && data == nullptr)) return -1;
  uint64_t n = length;
  if (n > limit - position + 1) n = limit - position + 1;
  size_t index = 0;
  uint64_t offset = 0;
  if (locate(position, index, offset) != 0) return -1;
  uint64_t done = 0;
  while (done < n) {
    const Entry& e = entries_[index];
    const uint64_t inPart = e.start + e.length - (position + done);
    const uint64_t part = n - done < inPart ? n - done : inPart;
    if (!zv::platform::pwriteAll(e.fd, data + done, static_cast<size_t>(part), offset)) {
      ACE_ERROR((LM_ERROR, "[DistMultiFile::writeData]failed to write %W, errno:%d\n", e.file.c_str(), errno));
      return -1;
    }
    done += part;
    if (++index < entries_.size()) offset = entries_[index].offset;
  }
  return static_cast<int>(done);
}

int DistMultiFile::saveMetaData(P2P::Network::Source& source, std::vector<MetaData>& metas) {
  NetworkCallMediaInterface* ncmi = Connector::instance()->getNCMI();
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  if (ncmi == nullptr || entries_.empty() || entries_[0].fd < 0) return -1;
  // The media layer takes a Windows-style handle: the descriptor's value.
  void* handle = reinterpret_cast<void*>(static_cast<intptr_t>(entries_[0].fd));
  return ncmi->saveMetaData(handle, entries_[0].file, source, metas, false);
}

}  // namespace Switch
}  // namespace P2P
