/*
 * Writes, reads and creates seed files, the small records that carry a Source. A record is 4 zero
 * bytes, a 2-byte version, the uuid as text (version 0) or its 16-byte MD5 (version 1), a 2-byte
 * length, the serialised Source and a 40-character SHA-1 of what precedes it; numbers are
 * little-endian. load and save wrap readSeedData and writeSeedData in the seed lock when a CDS
 * node touches the uuid's own file. makeSeed fills a Source from a content file, optionally
 * encrypting, then goes through generateSeedFile to save.
 */
#include "Private_Switch/DistControl/SeedFile.h"

#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>
#include <ace/OS_NS_unistd.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Security/PKIKey.h"
#include "Private_Security/SecurityManager.h"
#include "Private_Security/SessionKey.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/DistSeedLock.h"
#include "Private_Switch/DistControl/SeedDirManager.h"
#include "Private_Switch/Ground/SourceUuid.h"
#include "Private_Switch/SessionKeyEDcry/SessionKeyEDcry.h"
#include "Private_Switch/SourceController/MetaData.h"
#include "Private_System/SystemTimer.h"
#include "Private_Util/TextHelpers.h"
#include "platform/FileIO.h"
#include "platform/FileMove.h"
#include "platform/Utf.h"

namespace P2P {
namespace Switch {

using P2P::Network::NetworkUtil;
using P2P::Network::Source;

namespace {

const size_t kHeadSize = 4;
const size_t kShaTextSize = 40;
const size_t kMd5Size = 16;
// Bounds the serialised Source on both sides: writeSeedData refuses more, and readSeedData checks
// the stored length before it allocates. The limit also fits the 2-byte length field.
const size_t kMaxData = 1024;
const unsigned int kDefaultStep = 4096;
const size_t kDisplayNameUnits = 50;

// Null means no observer. makeSeed calls it with the raw drawn uuid, before that is hashed, in the
// branch that draws one.
std::atomic<void (*)(const std::string&)> g_uuidObserver{nullptr};

std::string utf8(const std::wstring& path) { return zv::platform::toUtf8(path); }

// A digest through the controller's digest objects; empty on failure.
std::string digestOf(bool md5, const std::string& bytes) {
  // Callers tell failure by the size of the result: a SHA-1 has 20 raw bytes, an MD5 16, a failure
  // none.
  DistController* dist = DistController::instance();
  ACE_Message_Block out(1);
  if (dist == nullptr) return std::string();
  const int r = md5 ? dist->getMD5(bytes.data(), static_cast<int>(bytes.size()), &out)
                    : dist->getSHA(bytes.data(), static_cast<int>(bytes.size()), &out);
  if (r != 0) return std::string();
  return std::string(out.rd_ptr(), out.length());
}

// The lower-case SHA-1 text of bytes; empty on failure.
std::string sha1Text(const std::string& bytes) {
  const std::string raw = digestOf(false, bytes);
  return bytesToHex(reinterpret_cast<const unsigned char*>(raw.data()), static_cast<unsigned>(raw.size()));
}

// The MD5 of the uuid text, 16 bytes; empty on failure.
std::string md5Of(const std::string& text) {
  const std::string raw = digestOf(true, text);
  return raw.size() == kMd5Size ? raw : std::string();
}

// Reads up to n bytes at offset: the count read, -1 on an error.
long long readUpTo(int fd, off_t offset, void* out, size_t n) {
  // pread leaves the descriptor's file offset alone, which matters for a seed lock's descriptor
  // that others may share. A short read continues where it stopped, an interrupted one is
  // repeated, and end of file ends the loop with the smaller count.
  char* p = static_cast<char*>(out);
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd, p + done, n - done, offset + static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<long long>(done);
}

// Reads exactly n bytes at offset; false on a short read or an error.
bool readAt(int fd, off_t offset, void* out, size_t n) {
  return readUpTo(fd, offset, out, n) == static_cast<long long>(n);
}

// The SHA-1 (20 bytes into raw) of the whole file behind fd, read with pread.
// A seed file that big is no seed file: false beyond kMaxHeldFile bytes.
const off_t kMaxHeldFile = 1 << 20;
// Hashes whatever the file holds now, so writeSeedData must cut it to the new record first and
// append the trailer afterwards.
bool shaOfHeldFile(int fd, char* raw) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_size < 0 || st.st_size > kMaxHeldFile) return false;
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  if (!bytes.empty() && !readAt(fd, 0, &bytes[0], bytes.size())) return false;
  const std::string sha = digestOf(false, bytes);
  if (sha.size() != 20) return false;
  std::memcpy(raw, sha.data(), 20);
  return true;
}

bool writeAt(int fd, off_t offset, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::pwrite(fd, p + done, n - done, offset + static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure; repeating it could loop without end.
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

int openReadOnly(const std::wstring& path) { return ::open(utf8(path).c_str(), O_RDONLY | O_CLOEXEC); }

int checkSha(const std::wstring& path, ACE_HANDLE handle) {
  // Callers take 0 as a valid file. With a lock's descriptor at hand the check is made through
  // that descriptor.
  return handle == ACE_INVALID_HANDLE ? DistController::checkSHAValid(path) : DistController::checkSHAValid(handle, path);
}


// The uuid's own seed file in the folder the seed folders give it: the one
// file that the seed locks guard.
std::wstring ownSeedPath(const std::string& uuid) {
  if (uuid.empty()) return std::wstring();
  // getSeedDir can record an assignment when it finds the uuid's file, so this lookup may change
  // SeedDirManager's state. An empty result matches no real path, and load and save then go
  // without a lock.
  SeedDirManager* dirs = SeedDirManager::instance();
  const std::wstring folder = dirs != nullptr ? dirs->getSeedDir(uuid) : std::wstring();
  return folder.empty() ? std::wstring() : DistController::getSeedFileName(folder, uuid);
}

bool isPortalNode() {
  P2P::Network::NodeInformation* self = P2P::Network::NodeInformation::instance();
  return self != nullptr && (self->getType() & P2P::Network::NodeInformation::TYPE_PORTAL) != 0;
}

void logInvalidSource(const std::wstring& path, Source& source) {
  // A null URL must be replaced, as a std::wstring cannot be built from a null pointer.
  const std::wstring url = source.getURL() != nullptr ? source.getURL() : L"";
  ACE_ERROR((LM_ERROR, "seed file %W source is invalid, uuid:%C, bitrate:%u, url:%W, fileLen:%Q, fileName:%W\n",
             path.c_str(), source.getUUID().c_str(), source.getBitRate(), url.c_str(),
             static_cast<ACE_UINT64>(source.getFileLen()), source.getFileName().c_str()));
}

// Encryption of makeSeed: a new RC4 key (mode CBC) wrapped with key, else
// the RS key, into the source's key block; session gets the key, which the
// caller destroys through the security manager. 0, -2 without a public key,
// -3 when the key cannot be made or wrapped.
int wrapNewSessionKey(P2P::SecurityAPI::PKIKey* key, Source& source, P2P::SecurityAPI::SessionKey*& session) {
  // Cleared first, so that session is null on both failing returns.
  session = nullptr;
  SessionKeyEDcry* keys = SessionKeyEDcry::instance();
  // keys is needed even when the caller brings its own key, since it does the wrapping.
  if (key == nullptr && keys != nullptr) key = keys->getPKI();
  if (key == nullptr || keys == nullptr) {
    ACE_ERROR((LM_ERROR, "[SeedFile::makeSeed]no public key to wrap the session key\n"));
    return -2;
  }
  P2P::SecurityAPI::SecurityManager* security = P2P::SecurityAPI::SecurityManager::instance();
  P2P::SecurityAPI::SessionKey* made =
      security != nullptr ? security->createSessionKey(P2P::SecurityAPI::SessionKey::SESSIONKEYTYPE(2),
                                                       P2P::SecurityAPI::SessionKey::SESSIONKEYMODE(2))
                          : nullptr;
  std::unique_ptr<char[]> wrapped(new char[4096]);
  int length = 4096;
  // The tests run left to right: nothing is wrapped without a session key, and the key block is
  // stored only when wrapping succeeded with a positive length.
  if (made == nullptr || keys->encrySessionKeyUsingPKI(made, wrapped.get(), &length, key, false) < 0 ||
      length <= 0 || source.setEncryBLK(wrapped.get(), length) < 0) {
    // The caller does not get to see a key that failed here, so it has to be destroyed before
    // returning.
    if (made != nullptr) security->destroySessionKey(made);
    ACE_ERROR((LM_ERROR, "[SeedFile::makeSeed]failed to wrap the session key\n"));
    return -3;
  }
  // The source is marked encrypted after the key block is in place, so a failure leaves the mark
  // untouched.
  source.setBEncry(true);
  source.setEncryType(made->getKeyType());
  session = made;
  return 0;
}

}  // namespace

namespace testing {
void setNewUuidObserver(void (*observer)(const std::string&)) { g_uuidObserver.store(observer); }
}  // namespace testing

// Writes source to path in one of two ways. Without a handle the record goes into path plus
// ".tmp", which is moved to path once it is complete. With a seed lock's handle it is written in
// place and the handle stays open for the caller. Returns 0, or -1 on failure. The caller is
// expected to have checked isValid, as save does.
int SeedFile::writeSeedData(const std::wstring& path, Source& source, bool uuidAsText, ACE_HANDLE handle,
                            bool overwrite) {
  const std::wstring dir = NetworkUtil::getDir(path.c_str());
  if (NetworkUtil::checkDirValid(dir.c_str()) < 0) {
    ACE_ERROR((LM_ERROR, "Failed to save eed file %W, invalid dir\n", path.c_str()));
    return -1;
  }

  std::string data;
  {
    P2P::Network::ProtoAny any(&source);
    ACE_Message_Block* mb = any.getMB();
    // A null block leaves data empty, which the size check below turns into an error.
    if (mb != nullptr) {
      data.assign(mb->rd_ptr(), mb->length());
      mb->release();
    }
  }
  const std::string uuid = source.getUUID();
  if (data.empty() || data.size() > kMaxData) {
    const std::wstring url = source.getURL() != nullptr ? source.getURL() : L"";
    ACE_ERROR((LM_ERROR, "seed file %W source no content, uuid:%C, bitrate:%u, url:%W, fileLen:%Q, fileName:%W\n",
               path.c_str(), uuid.c_str(), source.getBitRate(), url.c_str(),
               static_cast<ACE_UINT64>(source.getFileLen()), source.getFileName().c_str()));
    return -1;
  }

  const bool own = handle == ACE_INVALID_HANDLE;
  const std::wstring tmp = path + L".tmp";
  int fd = handle;
  if (own) {
    // Not truncated: bytes of an older, longer record may stay behind the
    // new one; the digest covers them and the reader stops after L bytes.
    fd = ::open(utf8(tmp).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      ACE_ERROR((LM_ERROR, "failed to open seed file:%W\n", path.c_str()));
      return -1;
    }
  }
  // Cleans up just what this call made: a caller's handle is not closed and its file is not
  // removed. A null format means the message has been logged already.
  auto fail = [&](const char* format) {
    if (format != nullptr) ACE_ERROR((LM_ERROR, format, path.c_str()));
    if (own) {
      ::close(fd);
      ::unlink(utf8(tmp).c_str());
    }
    return -1;
  };

  // Version 1 keeps only the uuid's MD5, so the reader needs the uuid from the file name. Version
  // 0 carries the text itself, for names that do not start with the uuid, such as the ones
  // generateSeedFile builds when named is set.
  const uint16_t version = uuidAsText ? 0 : 1;
  const unsigned char head[kHeadSize] = {0, 0, 0, 0};
  off_t at = 0;
  if (!writeAt(fd, at, head, kHeadSize)) return fail("failed to write head to seed file:%W\n");
  at += kHeadSize;
  const unsigned char versionBytes[2] = {static_cast<unsigned char>(version & 0xFF),
                                         static_cast<unsigned char>(version >> 8)};
  if (!writeAt(fd, at, versionBytes, 2)) return fail("failed to write version to seed file:%W\n");
  at += 2;
  if (version == 0) {
    // The reader takes 40 characters (36 only for a file named by a
    // 36-character uuid, which no writer makes).
    if (uuid.size() != kShaTextSize || !writeAt(fd, at, uuid.data(), kShaTextSize))
      return fail("failed to write version to seed file:%W\n");
    at += kShaTextSize;
  } else {
    const std::string md5 = md5Of(uuid);
    if (md5.size() != kMd5Size || !writeAt(fd, at, md5.data(), kMd5Size))
      return fail("failed to write uuidmd5 to seed file:%W\n");
    at += kMd5Size;
  }
  // Low byte first: 300 bytes are stored as 2C 01. The data then starts at 4 + 2 + 16 + 2 = 24 for
  // version 1 and at 4 + 2 + 40 + 2 = 48 for version 0.
  const unsigned char lenBytes[2] = {static_cast<unsigned char>(data.size() & 0xFF),
                                     static_cast<unsigned char>(data.size() >> 8)};
  if (!writeAt(fd, at, lenBytes, 2)) return fail("failed to write datalen to seed file:%W\n");
  at += 2;
  if (!writeAt(fd, at, data.data(), data.size())) {
    ACE_ERROR((LM_ERROR, "failed to write data with len:%d to seed file:%W\n", static_cast<int>(data.size()),
               path.c_str()));
    return fail(nullptr);
  }

  char raw[20];
  unsigned rawLen = sizeof raw;
  bool hashed = false;
  if (own) {
    P2P::SecurityAPI::SecurityManager* security = P2P::SecurityAPI::SecurityManager::instance();
    // This descriptor is private to the call, so moving its offset disturbs nobody. The hash must
    // be taken before the trailer is written, since it covers everything in front of it.
    hashed = ::lseek(fd, 0, SEEK_SET) == 0 && security != nullptr &&
             security->fileHash(fd, P2P::SecurityAPI::HASH_SHA1, raw, &rawLen) >= 0 && rawLen == sizeof raw;
  } else {
    // The seed file itself: cut what an older record left after this one,
    // or every save would append one more trailer to the file. The locked
    // descriptor may be in use by another caller too: read it with pread,
    // never through the shared file offset.
    hashed = ::ftruncate(fd, at + static_cast<off_t>(data.size())) == 0 && shaOfHeldFile(fd, raw);
  }
  if (!hashed) {
    ACE_ERROR((LM_ERROR, "failed to get file hash when save %W\n", path.c_str()));
    if (own) ::close(fd);
    return -1;
  }
  const std::string trailer = bytesToHex(reinterpret_cast<unsigned char*>(raw), rawLen);
  struct stat st;
  // The trailer goes to the end of the file, which can lie beyond the end of the data: if an older
  // 400-byte temporary file was reused for a 324-byte record, the digest covers 400 bytes and the
  // trailer sits at 400 to 439.
  if (::fstat(fd, &st) != 0 || !writeAt(fd, st.st_size, trailer.data(), trailer.size())) {
    if (own) ::close(fd);
    return -1;
  }
  // In place there is nothing to move; replacing the path would leave the handle on a file that
  // the path no longer names.
  if (!own) return 0;

  ::close(fd);
  if (overwrite) ::unlink(utf8(path).c_str());
  if (zv::platform::moveFileReplace(tmp, path) != 0) {
    // Copied at once, because the logging calls could change errno.
    const int error = errno;
    ACE_ERROR((LM_ERROR, "[SeedFile::writeSeedData]failed to move %W to %W, error:%d %C\n", tmp.c_str(),
               path.c_str(), error, std::strerror(error)));
    ::unlink(utf8(tmp).c_str());
    return -1;
  }
  return 0;
}

// Checks the digest, parses the fields and fills source, returning 0 or -1. The uuid comes from
// the record (version 0) or from the file name (version 1), so a version 1 file cannot be read
// under another uuid's name. source may already be changed when a late check fails. A given handle
// is left open.
int SeedFile::readSeedData(const std::wstring& path, bool rename, Source& source, ACE_HANDLE handle) {
  if (checkSha(path, handle) != 0) {
    ACE_ERROR((LM_ERROR, "failed to check sha for seed file:%W\n", path.c_str()));
    return -1;
  }
  const bool own = handle == ACE_INVALID_HANDLE;
  int fd = own ? openReadOnly(path) : handle;
  if (fd < 0) {
    ACE_ERROR((LM_ERROR, "failed to open seed file:%W\n", path.c_str()));
    return -1;
  }
  auto done = [&](int result) {
    if (own) ::close(fd);
    return result;
  };

  off_t at = 0;
  // Takes the 4 head bytes, whose values are not examined, and the version in one read.
  unsigned char head[kHeadSize + 2];
  if (!readAt(fd, at, head, sizeof head)) {
    ACE_ERROR((LM_ERROR, "failed to read version from seed file:%W\n", path.c_str()));
    return done(-1);
  }
  at += sizeof head;
  const unsigned int version = head[kHeadSize] | (static_cast<unsigned int>(head[kHeadSize + 1]) << 8);
  const std::wstring name = NetworkUtil::getName(path.c_str());
  std::string uuid;
  if (version == 0) {
    // 43 is a 36-character uuid plus the 7 characters of ".zvseed"; with any other name length the
    // text is taken as 40 characters.
    const size_t n = name.size() == 43 ? 36 : 40;
    uuid.assign(n, '\0');
    if (!readAt(fd, at, &uuid[0], n)) {
      ACE_ERROR((LM_ERROR, "failed to read uuid from seed file:%W\n", path.c_str()));
      return done(-1);
    }
    at += static_cast<off_t>(n);
    // The content is outside input and the uuid names the file a load renames to.
    if (!isSourceUuidShape(uuid)) {
      ACE_ERROR((LM_ERROR, "[SeedFile::readSeedData]seed file:%W holds no valid uuid\n", path.c_str()));
      return done(-1);
    }
  } else if (version == 1) {
    // The name's length tells the uuid's: 36 + 7 for ".zvseed" makes 43, and 36 + 5 for ".stop"
    // makes 41, the latter accepted on portal nodes only. Otherwise the first 40 characters are
    // taken.
    const bool shortForm = (name.find(L".zvseed") != std::wstring::npos && name.size() == 43) ||
                           (isPortalNode() && name.find(L".stop") != std::wstring::npos && name.size() == 41);
    const size_t n = shortForm ? 36 : 40;
    if (name.size() < n) {
      ACE_ERROR((LM_ERROR, "filename uuid len error for seed file:%W\n", path.c_str()));
      return done(-1);
    }
    for (size_t i = 0; i < n; ++i) {
      const wchar_t c = name[i];
      // Tested before the cast to char, which would otherwise cut a wide character down to its low
      // bits.
      if (!((c >= L'0' && c <= L'f') || (shortForm && c == L'-'))) {
        ACE_ERROR((LM_ERROR, "filename uuid error for seed file:%W\n", path.c_str()));
        return done(-1);
      }
      uuid.push_back(static_cast<char>(c));
    }
    unsigned char stored[kMd5Size];
    // Ties the name to the content: a file renamed to another uuid fails here.
    const std::string md5 = md5Of(uuid);
    if (!readAt(fd, at, stored, kMd5Size) || md5.size() != kMd5Size ||
        std::memcmp(stored, md5.data(), kMd5Size) != 0) {
      ACE_ERROR((LM_ERROR, "uuid check error for seed file:%W\n", path.c_str()));
      return done(-1);
    }
    at += kMd5Size;
  } else {
    ACE_ERROR((LM_ERROR, "version:%u is not support for seed file:%W\n", version, path.c_str()));
    return done(-1);
  }

  unsigned char lenBytes[2];
  if (!readAt(fd, at, lenBytes, 2)) {
    ACE_ERROR((LM_ERROR, "failed to read data len from %W\n", path.c_str()));
    return done(-1);
  }
  at += 2;
  const size_t len = lenBytes[0] | (static_cast<size_t>(lenBytes[1]) << 8);
  if (len > kMaxData) {
    ACE_ERROR((LM_ERROR, "data len:%d error of %W\n", static_cast<int>(len), path.c_str()));
    return done(-1);
  }
  std::unique_ptr<ACE_Message_Block> block(new ACE_Message_Block(len + 1));
  if (!readAt(fd, at, block->wr_ptr(), len)) {
    ACE_ERROR((LM_ERROR, "failed to read data from %W\n", path.c_str()));
    return done(-1);
  }
  // Reading straight into the block does not advance its write pointer; without this step the
  // block would count as empty.
  block->wr_ptr(len);
  // The rest works from memory, so the descriptor is closed here and the returns below need no
  // done.
  done(0);

  {
    P2P::Network::ProtoAny any;
    any.setMB(P2P::Network::PROTO_SOURCE, block.get());
    any.getSource(source);
  }
  // Set after the decode, so that source ends up with the uuid checked above, whatever the record
  // put there.
  source.setUUID(uuid);

  if (!source.isValid()) {
    logInvalidSource(path, source);
    return -1;
  }
  // Recomputes the encrypted length from the plain one, so a seed whose lengths disagree is
  // refused. Media sources are exempt: makeSeed leaves their meta data out of the conversion, so
  // this formula would not match.
  if (source.getBEncry() && !source.forMediaPlay()) {
    const int type = static_cast<int>(source.getEncryType());
    const uint64_t expected = convertOriginalLenToEncryLen(source.getOriginalLen(), source.getEncryType(), source.getStep());
    if (source.getSRCEncryFileLen() != expected) {
      ACE_ERROR((LM_ERROR, "encry len in source:%Q not equal to convert len:%Q,originallen:%Q,kentype:%d\n",
                 static_cast<ACE_UINT64>(source.getSRCEncryFileLen()), static_cast<ACE_UINT64>(expected),
                 static_cast<ACE_UINT64>(source.getOriginalLen()), type));
      return -1;
    }
  }

  // The uuid just read decides the target, so a file with a descriptive name ends up in the same
  // folder under the name getSeedFileName gives.
  if (rename) {
    const std::wstring target = DistController::getSeedFileName(NetworkUtil::getDir(path.c_str()), uuid);
    if (target != path) zv::platform::moveFileReplace(path, target);
  }
  return 0;
}

// Reads the seed at path into source, under the seed read lock when this is a CDS node and path is
// the uuid's own file. A uuid already in source is used to find the lock; without one the file
// name is tried, and if that gives none the file is read unlocked. Returns 0 or -1.
int SeedFile::load(const std::wstring& path, Source& source, bool rename) {
  if (!NetworkUtil::isFileExisted(path.c_str())) return -1;
  std::string uuid = source.getUUID();
  if (uuid.empty()) {
    // A scan passes an empty source: the uuid is the one the file's name carries.
    const std::wstring name = NetworkUtil::getName(path.c_str());
    const std::wstring ext = L".zvseed";
    if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0) {
      const std::string stem = zv::platform::toUtf8(name.substr(0, name.size() - ext.size()));
      if (isSourceUuidShape(stem)) uuid = stem;
    }
  }
  DistSeedLock* locks = DistSeedLock::instance();
  ACE_HANDLE handle = ACE_INVALID_HANDLE;
  // Stays 1 when no lock is attempted. 0 means this call took the lock and must release it; a
  // positive value skips the release.
  int locked = 1;
  if (DistController::isCDSNode() && locks != nullptr && path == ownSeedPath(uuid)) {
    locked = locks->checkSeedReadLock(uuid.c_str(), true, &handle);
    if (locked < 0) {
      ACE_ERROR((LM_ERROR, "failed to get read lock when load seed info from %W\n", path.c_str()));
      return -1;
    }
  }
  const int result = readSeedData(path, rename, source, handle);
  // Our use of the lock's descriptor ends here; a lock this call took goes.
  if (locks != nullptr) locks->endHandleUse(handle);
  if (locked == 0) locks->checkSeedReadLock(uuid.c_str(), false, nullptr);
  return result;
}

// Returns 0 after writing, 1 when a seed that passes the digest check is already there and
// overwrite is false, and -1 on failure. A file at path that fails the check is rewritten even
// without overwrite.
int SeedFile::save(const std::wstring& path, Source& source, bool uuidAsText, bool overwrite) {
  if (!source.isValid()) {
    logInvalidSource(path, source);
    return -1;
  }
  const std::string uuid = source.getUUID();
  DistSeedLock* locks = DistSeedLock::instance();
  ACE_HANDLE handle = ACE_INVALID_HANDLE;
  int locked = 1;
  if (DistController::isCDSNode() && locks != nullptr && path == ownSeedPath(uuid)) {
    locked = locks->checkSeedWriteLock(uuid.c_str(), true, handle);
    if (locked < 0) {
      ACE_ERROR((LM_ERROR, "failed to get write lock when save seed info into %W\n", path.c_str()));
      return -1;
    }
  }
  int result;
  // Runs after the write lock is taken, where one applies, so the test and the write that depends
  // on it fall under the same lock.
  if (!overwrite && checkSha(path, handle) == 0) {
    ACE_DEBUG((LM_DEBUG, "seedFile:%W is existed, src:%C\n", path.c_str(), uuid.c_str()));
    result = 1;
  } else {
    result = writeSeedData(path, source, uuidAsText, handle, overwrite);
  }
  if (locks != nullptr) locks->endHandleUse(handle);
  if (locked == 0) {
    ACE_HANDLE none = ACE_INVALID_HANDLE;
    locks->checkSeedWriteLock(uuid.c_str(), false, none);
  }
  return result;
}

// A given name is kept with its dots; a name derived from the file loses everything from the last
// dot on, so "/v/a.b.mkv" gives "a.b". Both are cut to the same limit.
std::wstring SeedFile::displayNameOf(const std::wstring& srcFile, const wchar_t* given) {
  std::wstring name;
  if (given != nullptr && *given != L'\0') {
    name = given;
  } else {
    name = NetworkUtil::getName(srcFile.c_str());
    const size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos) name.erase(dot);
  }
  return zv::platform::truncateUtf16(name, kDisplayNameUnits);
}

// Fills the remaining fields of source and saves it in seedDir, returning 0 or -1 and the path in
// seedPath. With named set the file name starts with the content file's name and the record holds
// the uuid as text; otherwise getSeedFileName names the file and the record holds the MD5. For a
// named seed, seedDir must end in a separator, because the name is appended directly.
int SeedFile::generateSeedFile(bool named, const std::wstring& srcFile, const std::wstring& seedDir,
                               const wchar_t* displayName, int days, bool writeDisc, const char* distTag,
                               const char* tagSuffix, unsigned int step, Source& source, std::wstring& seedPath) {
  if (srcFile.find(L'\\') != std::wstring::npos || seedDir.find(L'\\') != std::wstring::npos) {
    ACE_ERROR((LM_ERROR, "there's invalid character '\\' in srcFileName or seedDir\n"));
    return -1;
  }
  // makeSeed has set the uuid before it calls, so the content is hashed here for callers that
  // bring none.
  if (source.getOriginalUUID().empty()) {
    std::string sha;
    if (DistController::getFileSha(srcFile, sha) != 0) {
      ACE_ERROR((LM_ERROR, "[SeedFile::generateSeedFile]failed to get SHA of file:%W\n", srcFile.c_str()));
      return -1;
    }
    source.setOriginalUUID(sha);
  }
  if (days != 0) {
    const long now = static_cast<long>(P2P::System::SystemTimer::gettimeofday().sec());
    // Two days are added to the ones asked for: days 1 expires after 3 * 86400 = 259200 seconds.
    // With days 0 the expiry in source stays as it is.
    source.setExpireSec(now + (static_cast<long>(days) + 2) * 86400L);
  }
  source.setName(displayName);
  if (source.getOriginalLen() == 0) {
    const int64_t size = zv::platform::regularFileSize(utf8(srcFile));
    if (size > 0) source.setOriginalLen(static_cast<uint64_t>(size));
  }
  const std::wstring fileName = NetworkUtil::getName(srcFile.c_str());
  // Keeps a name set earlier, such as the ".zvm" name makeSeed gives for an encrypted copy; a
  // named seed file is still called after srcFile.
  if (source.getFileName().empty()) source.setFileName(fileName.c_str(), false);
  source.setWriteDisc(writeDisc);
  std::string tag = distTag != nullptr ? distTag : "";
  // "a" with suffix "b" gives "a#b"; a null distTag with the same suffix gives "#b".
  if (tagSuffix != nullptr) tag += std::string("#") + tagSuffix;
  source.setDistTag(tag.c_str());
  source.setStep(step);
  source.setOK();

  const std::string uuid = source.getUUID();
  int result;
  if (named) {
    seedPath = seedDir + fileName + L"_" + std::wstring(uuid.begin(), uuid.end()) + L".seed";
    result = save(seedPath, source, true, false);
  } else {
    seedPath = DistController::getSeedFileName(seedDir, uuid);
    result = save(seedPath, source, false, false);
  }
  // The 1 from save counts as success: the seed already at seedPath stays, and the fields filled
  // in above are not written to it.
  if (result < 0) {
    ACE_ERROR((LM_ERROR, "[SeedFile::generateSeedFile]failed to save source for file:%W\n", srcFile.c_str()));
    return -1;
  }
  return 0;
}

// Builds a seed for one content file: measures it, wraps a key and optionally makes an encrypted
// copy, reads media meta data, chooses the uuid, then saves through generateSeedFile. Returns 0;
// -1 for a failure with the file, its meta data or the uuid; -2 or -3 from the key wrapping; -4
// when the encrypted copy fails; -5 when the seed cannot be saved. source may be partly filled
// after a failure.
int SeedFile::makeSeed(const std::wstring& srcFileIn, const std::wstring& seedDirIn, std::wstring& seedPath,
                       Source& source, bool encrypt, bool uuidFromDigest, P2P::SecurityAPI::PKIKey* key,
                       unsigned int step, const wchar_t* displayName, int days, bool writeDisc, const char* distTag,
                       const wchar_t* encryDir) {
  // The step goes into the digest-based uuid and the encrypted length, so the default is settled
  // before either is computed.
  if (step == 0) step = kDefaultStep;
  source.setStep(step);

  std::wstring srcFile = srcFileIn;
  NetworkUtil::standardizeDir(srcFile, true);
  std::wstring seedDir = seedDirIn;
  NetworkUtil::standardizeDir(seedDir);

  const std::wstring name = displayNameOf(srcFile, displayName);
  source.setName(name.c_str());

  const int64_t size = zv::platform::regularFileSize(utf8(srcFile));
  if (size <= 0) {
    ACE_ERROR((LM_ERROR, "[SeedFile::makeSeed]file %W is empty or cannot be opened\n", srcFile.c_str()));
    return -1;
  }
  source.setOriginalLen(static_cast<uint64_t>(size));

  const std::wstring fileFolder = NetworkUtil::getDir(srcFile.c_str());
  std::wstring fileName = NetworkUtil::getName(srcFile.c_str());
  std::string copyDigest;
  if (encrypt) {
    P2P::SecurityAPI::SessionKey* session = nullptr;
    const int wrapped = wrapNewSessionKey(key, source, session);
    if (wrapped < 0) return wrapped;
    int copied = 0;
    // Without encryDir no copy is written: source just carries the wrapped key, and the encrypted
    // length is computed further down.
    if (encryDir != nullptr && *encryDir != L'\0') {
      std::wstring copyDir = encryDir;
      NetworkUtil::standardizeDir(copyDir);
      const std::wstring copyName = fileName + L".zvm";
      uint64_t copyLen = 0;
      if (DistController::encryFile(fileFolder, srcFile, copyDir + copyName, session, step, copyLen, source,
                                    copyDigest) != 0 ||
          copyDigest.empty()) {
        ACE_ERROR((LM_ERROR, "[SeedFile::makeSeed]failed to make the encrypted copy of %W\n", srcFile.c_str()));
        // Kept in a variable instead of returned, so that the session key is destroyed on this
        // path too.
        copied = -4;
      } else {
        fileName = copyName;
        source.setSRCEncryFileLen(copyLen);
      }
    }
    P2P::SecurityAPI::SecurityManager::instance()->destroySessionKey(session);
    if (copied < 0) return copied;
  }

  // A package carries no media meta data.
  if (source.forMediaPlay() && (source.getRawMetaLen() == 0 || source.getIndexLen() == 0)) {
    std::vector<MetaData> metas;
    if (DistController::getMetaInfoInterface(fileFolder, srcFile, source, nullptr, metas, false) != 0) {
      ACE_ERROR((LM_ERROR, "failed to get meta data for %W\n", srcFile.c_str()));
      return -1;
    }
  }

  // Reached when no copy has set the length. Meta data and index are counted unchanged and the
  // rest is converted: with size 10000 and 1000 bytes of meta data, 9000 are converted and 1000
  // added. When the meta data is as large as the file or larger, plain is 0 instead of wrapping
  // around.
  if (encrypt && source.getSRCEncryFileLen() == 0) {
    const uint64_t meta = static_cast<uint64_t>(source.getRawMetaLen()) + source.getIndexLen();
    const uint64_t plain = static_cast<uint64_t>(size) > meta ? static_cast<uint64_t>(size) - meta : 0;
    source.setSRCEncryFileLen(
        convertOriginalLenToEncryLen(plain, P2P::SecurityAPI::SessionKey::SESSIONKEYTYPE(2), step) + meta);
  }

  source.setFileName(fileName.c_str(), false);

  std::string uuid;
  if (!copyDigest.empty()) {
    // The uuid follows from the encrypted copy: its digest text is joined to itself and hashed, so
    // equal digests give equal uuids.
    uuid = sha1Text(copyDigest + copyDigest);
  } else if (uuidFromDigest) {
    std::string digest;
    if (DistController::getFileSha(srcFile, digest) != 0) {
      ACE_ERROR((LM_ERROR, "[SeedFile::makeSeed]failed to get SHA of file:%W\n", srcFile.c_str()));
      return -1;
    }
    // The recipe that fileHashVerdict repeats: the step, low byte first, then the digest text. The
    // same content with another step therefore gets another uuid.
    const unsigned char stepBytes[4] = {static_cast<unsigned char>(step), static_cast<unsigned char>(step >> 8),
                                        static_cast<unsigned char>(step >> 16),
                                        static_cast<unsigned char>(step >> 24)};
    uuid = sha1Text(std::string(reinterpret_cast<const char*>(stepBytes), 4) + digest);
    // Lets a downloader check the content against the uuid it was made from.
    source.setAttrEx("zvsha", digest.c_str());
  } else {
    // Here the uuid does not depend on the content: a fresh draw goes into the hash together with
    // the path, so repeated calls for one file give different uuids.
    std::string drawn;
    if (!NetworkUtil::newUUID(drawn)) {
      ACE_ERROR((LM_ERROR, "[SeedFile::makeSeed]failed to make a uuid for %W\n", srcFile.c_str()));
      return -1;
    }
    void (*observer)(const std::string&) = g_uuidObserver.load();
    if (observer != nullptr) observer(drawn);
    const std::u16string units = zv::platform::toUtf16(srcFile);
    std::string bytes;
    // Spells the path as UTF-16 with the low byte first, '/' becoming 2F 00, so the hashed bytes
    // do not depend on the width of wchar_t.
    for (char16_t u : units) {
      bytes.push_back(static_cast<char>(u & 0xFF));
      bytes.push_back(static_cast<char>(u >> 8));
    }
    uuid = sha1Text(bytes + drawn);
  }
  // Catches a failed sha1Text from any of the three branches, since its empty text is not 40
  // characters long.
  if (uuid.size() != kShaTextSize) {
    ACE_ERROR((LM_ERROR, "[SeedFile::makeSeed]failed to take the uuid of %W\n", srcFile.c_str()));
    return -1;
  }
  source.setOriginalUUID(uuid);
  // The encrypted form gets a uuid derived from the plain one: the SHA-1 of its 40 characters
  // written twice. This step is skipped when a copy was made.
  if (encrypt && copyDigest.empty()) source.setEncryUUID(sha1Text(uuid + uuid).c_str());

  if (generateSeedFile(true, srcFile, seedDir, name.c_str(), days, writeDisc, distTag, nullptr, step, source,
                       seedPath) < 0)
    return -5;
  return 0;
}

}  // namespace Switch
}  // namespace P2P
