#include "Private_Util/StoredZip.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <cwchar>

#include "Private_Util/ByteWriter.h"
#include "Private_Util/Crc32.h"
#include "platform/Clock.h"
#include "platform/FileIO.h"
#include "platform/FileMove.h"
#include "platform/Utf.h"

namespace {

const uint32_t kLocalHeaderSig = 0x04034B50;
const uint32_t kDataDescriptorSig = 0x08074B50;
const uint32_t kCentralHeaderSig = 0x02014B50;
const uint32_t kZip64EndSig = 0x06064B50;
const uint32_t kZip64LocatorSig = 0x07064B50;
const uint32_t kEndSig = 0x06054B50;

const uint16_t kVersion = 10;
const uint16_t kFlagDataDescriptor = 0x0008;
const uint16_t kMethodStored = 0;
const uint16_t kZip64ExtraId = 0x0001;

const uint64_t kMax32 = 0xFFFFFFFFu;
const unsigned kMax16 = 0xFFFF;

const size_t kLocalHeaderLen = 30;
const size_t kCentralHeaderLen = 46;
const size_t kZip64EndLen = 56;
const size_t kZip64LocatorLen = 20;
const size_t kEndLen = 22;

const size_t kCopyStep = 10240;
const uint64_t kLargeArchive = 0x100000000ull;

std::string fsPath(const std::wstring& path) { return zv::platform::toUtf8(path); }

// MS-DOS time and date of now, in UTC.
void dosNow(uint16_t* time, uint16_t* date) {
  const time_t now = static_cast<time_t>(zv::platform::wallClock().sec());
  struct tm t;
  gmtime_r(&now, &t);
  *time = static_cast<uint16_t>(t.tm_hour * 2048 + t.tm_min * 32 + t.tm_sec / 2);
  *date = static_cast<uint16_t>((t.tm_year + 1900 - 1980) * 512 + (t.tm_mon + 1) * 32 + t.tm_mday);
}

// The path from after its first ":/" (a drive), else without one leading '/'.
std::string entryName(const wchar_t* path) {
  std::wstring name(path != nullptr ? path : L"");
  const size_t drive = name.find(L":/");
  if (drive != std::wstring::npos) {
    name.erase(0, drive + 2);
  } else if (!name.empty() && name[0] == L'/') {
    name.erase(0, 1);
  }
  return zv::platform::toUtf8(name);
}

bool writeBlock(int fd, const ACE_Message_Block& block, uint64_t* position) {
  if (!zv::platform::writeAll(fd, block.rd_ptr(), block.length())) return false;
  *position += block.length();
  return true;
}

struct Written {
  uint64_t size;
  uint64_t offset;
  unsigned crc;
};

// Stores one file at *position: local header, data, data descriptor.
bool storeFile(int fd, const std::wstring& file, uint64_t* position, Written* w) {
  const int64_t size = zv::platform::regularFileSize(fsPath(file));
  if (size <= 0) return false;
  w->size = static_cast<uint64_t>(size);
  w->offset = *position;
  ACE_Message_Block record;
  if (getLocalFileHeader(file.c_str(), w->size, record) != 0 || !writeBlock(fd, record, position)) return false;

  const int in = zv::platform::openRegularFile(fsPath(file));
  if (in < 0) return false;
  unsigned char buffer[kCopyStep];
  unsigned crc = 0;
  uint64_t copied = 0;
  bool ok = true;
  for (;;) {
    const long long got = zv::platform::readFull(in, buffer, sizeof buffer);
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    crc = crc32_(crc, buffer, static_cast<unsigned>(got));
    if (!zv::platform::writeAll(fd, buffer, static_cast<size_t>(got))) {
      ok = false;
      break;
    }
    copied += static_cast<uint64_t>(got);
  }
  ::close(in);
  *position += copied;
  // The headers already carry the measured size: a file that changed since
  // would make the archive lie about its own layout.
  if (!ok || copied != w->size) return false;
  w->crc = crc;
  return getDataDescriptor(crc, w->size, record) == 0 && writeBlock(fd, record, position);
}

bool writeDirectory(int fd, const std::vector<std::wstring>& files, const std::vector<Written>& written,
                    uint64_t* position) {
  ACE_Message_Block record;
  const uint64_t dirOffset = *position;
  for (size_t i = 0; i < files.size(); ++i) {
    if (getCentralDirFileHeader(files[i].c_str(), written[i].size, written[i].crc, written[i].offset, record) != 0 ||
        !writeBlock(fd, record, position))
      return false;
  }
  const unsigned dirSize = static_cast<unsigned>(*position - dirOffset);
  const unsigned count = static_cast<unsigned>(files.size());
  ACE_Message_Block end;
  bool zip64 = false;
  if (getEndCentralDirRecord(count, dirSize, dirOffset, end, &zip64) != 0) return false;
  if (zip64) {
    const uint64_t zip64Offset = *position;
    if (getZip64EndRecord(files.size(), dirSize, dirOffset, record) != 0 || !writeBlock(fd, record, position))
      return false;
    if (getZip64EndLocator(zip64Offset, record) != 0 || !writeBlock(fd, record, position)) return false;
  }
  return writeBlock(fd, end, position);
}

}  // namespace

std::wstring zipArchivePath(const wchar_t* archive) {
  std::wstring path(archive != nullptr ? archive : L"");
  const size_t first = path.find(L".zip");
  if (first == std::wstring::npos || first + 4 != path.size()) path += L".zip";
  return path;
}

std::wstring largeZipArchivePath(const std::wstring& path) {
  std::wstring renamed(path);
  const size_t dot = renamed.rfind(L'.');
  renamed.insert(dot == std::wstring::npos ? renamed.size() : dot, L"(if open failed, unzip with latest 7-zip)");
  return renamed;
}

int zip_nocompress(const std::vector<std::wstring>& files, const wchar_t* archive) {
  if (archive == nullptr || *archive == L'\0') return -1;
  const std::wstring path = zipArchivePath(archive);
  // Shortened on open: a shorter archive written over a longer one would
  // otherwise keep the old end record at the end, where readers look for it.
  const int fd = ::open(fsPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  uint64_t position = 0;
  std::vector<Written> written(files.size());
  bool ok = true;
  for (size_t i = 0; ok && i < files.size(); ++i) ok = storeFile(fd, files[i], &position, &written[i]);
  ok = ok && writeDirectory(fd, files, written, &position);
  if (::close(fd) != 0) ok = false;
  if (!ok) return -1;
  // Some older tools cannot open ZIP64 archives; the name tells the user what can.
  if (position >= kLargeArchive) zv::platform::moveFileReplace(fsPath(path), fsPath(largeZipArchivePath(path)));
  return 0;
}

int getLocalFileHeader(const wchar_t* name, uint64_t size, ACE_Message_Block& out) {
  const std::string n = entryName(name);
  if (n.size() > kMax16) return -1;
  const bool zip64 = size >= kMax32;
  const size_t extra = zip64 ? 20 : 0;
  if (out.init(kLocalHeaderLen + n.size() + extra) != 0) return -1;
  uint16_t time, date;
  dosNow(&time, &date);
  P2P::Util::ByteWriter w(out);
  w.le32(kLocalHeaderSig);
  w.le16(kVersion);
  w.le16(kFlagDataDescriptor);
  w.le16(kMethodStored);
  w.le16(time);
  w.le16(date);
  w.le32(0);  // the CRC follows the data, in the descriptor
  w.le32(zip64 ? kMax32 : size);
  w.le32(zip64 ? kMax32 : size);
  w.le16(n.size());
  w.le16(extra);
  w.bytes(n.data(), n.size());
  if (zip64) {
    w.le16(kZip64ExtraId);
    w.le16(16);
    w.le64(size);
    w.le64(size);
  }
  return 0;
}

int getDataDescriptor(unsigned crc, uint64_t size, ACE_Message_Block& out) {
  const bool zip64 = size >= kMax32;
  if (out.init(zip64 ? 24 : 16) != 0) return -1;
  P2P::Util::ByteWriter w(out);
  w.le32(kDataDescriptorSig);
  w.le32(crc);
  if (zip64) {
    w.le64(size);
    w.le64(size);
  } else {
    w.le32(size);
    w.le32(size);
  }
  return 0;
}

int getCentralDirFileHeader(const wchar_t* name, uint64_t size, unsigned crc, uint64_t localHeaderOffset,
                            ACE_Message_Block& out) {
  const std::string n = entryName(name);
  if (n.size() > kMax16) return -1;
  const bool sizeZip64 = size >= kMax32;
  const bool offsetZip64 = localHeaderOffset >= kMax32;
  const size_t extra = (sizeZip64 || offsetZip64) ? 4 + (sizeZip64 ? 16 : 0) + (offsetZip64 ? 8 : 0) : 0;
  if (out.init(kCentralHeaderLen + n.size() + extra) != 0) return -1;
  uint16_t time, date;
  dosNow(&time, &date);
  P2P::Util::ByteWriter w(out);
  w.le32(kCentralHeaderSig);
  w.le16(kVersion);  // made by
  w.le16(kVersion);  // needed
  w.le16(kFlagDataDescriptor);
  w.le16(kMethodStored);
  w.le16(time);
  w.le16(date);
  w.le32(crc);
  w.le32(sizeZip64 ? kMax32 : size);
  w.le32(sizeZip64 ? kMax32 : size);
  w.le16(n.size());
  w.le16(extra);
  w.le16(0);  // comment length
  w.le16(0);  // disk number start
  w.le16(0);  // internal attributes
  w.le32(0);  // external attributes
  w.le32(offsetZip64 ? kMax32 : localHeaderOffset);
  w.bytes(n.data(), n.size());
  if (extra > 0) {
    w.le16(kZip64ExtraId);
    w.le16(extra - 4);
    if (sizeZip64) {
      w.le64(size);
      w.le64(size);
    }
    if (offsetZip64) w.le64(localHeaderOffset);
  }
  return 0;
}

int getZip64EndRecord(uint64_t entries, unsigned centralDirSize, uint64_t centralDirOffset, ACE_Message_Block& out) {
  if (out.init(kZip64EndLen) != 0) return -1;
  P2P::Util::ByteWriter w(out);
  w.le32(kZip64EndSig);
  w.le64(kZip64EndLen - 12);  // the record after this field
  w.le16(kVersion);
  w.le16(kVersion);
  w.le32(0);  // this disk
  w.le32(0);  // disk of the central directory
  w.le64(entries);
  w.le64(entries);
  w.le64(centralDirSize);
  w.le64(centralDirOffset);
  return 0;
}

int getZip64EndLocator(uint64_t zip64EndRecordOffset, ACE_Message_Block& out) {
  if (out.init(kZip64LocatorLen) != 0) return -1;
  P2P::Util::ByteWriter w(out);
  w.le32(kZip64LocatorSig);
  w.le32(0);  // disk of the ZIP64 end record
  w.le64(zip64EndRecordOffset);
  w.le32(1);  // disks in all
  return 0;
}

int getEndCentralDirRecord(unsigned entries, unsigned centralDirSize, uint64_t centralDirOffset,
                           ACE_Message_Block& out, bool* needsZip64) {
  const bool countZip64 = entries >= kMax16;
  const bool offsetZip64 = centralDirOffset >= kMax32;
  if (needsZip64 != nullptr) *needsZip64 = countZip64 || offsetZip64;
  if (out.init(kEndLen) != 0) return -1;
  P2P::Util::ByteWriter w(out);
  w.le32(kEndSig);
  w.le16(0);  // this disk
  w.le16(0);  // disk of the central directory
  w.le16(countZip64 ? kMax16 : entries);
  w.le16(countZip64 ? kMax16 : entries);
  w.le32(centralDirSize);
  w.le32(offsetZip64 ? kMax32 : centralDirOffset);
  w.le16(0);  // comment length
  return 0;
}
