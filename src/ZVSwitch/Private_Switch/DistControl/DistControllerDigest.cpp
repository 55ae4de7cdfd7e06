// File digests and file encryption of the distribution controller.
#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Private_Network/Source.h"
#include "Private_Security/SecurityManager.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/DistMetaFile.h"
#include "Private_Switch/DistControl/DistMultiFile.h"
#include "Private_Switch/DistControl/SeedDirManager.h"
#include "Private_Switch/Ground/NetworkCallMediaInterface.h"
#include "Private_Switch/Ground/ProcessState.h"
#include "Private_Switch/SessionKeyEDcry/SessionKeyEDcry.h"
#include "Private_Switch/SourceController/Connector.h"
#include "Private_Switch/SourceController/MetaData.h"
#include "Private_Util/ByteOrder.h"
#include "Private_Util/TextHelpers.h"
#include "platform/FileIO.h"
#include "platform/Utf.h"

using P2P::SecurityAPI::DigitalDigest;
using P2P::SecurityAPI::HASHTYPE;
using P2P::SecurityAPI::SecurityManager;

namespace P2P {
namespace Switch {

namespace {

const unsigned SHA_LEN = 20;
const unsigned MD5_LEN = 16;
// The stored digest text at the end of seed and link files.
const int SHA_TEXT_LEN = 40;

std::string hexOf(const char* data, unsigned length) {
  return bytesToHex(reinterpret_cast<const unsigned char*>(data), length);
}

// A digest object of the caller's own, destroyed on every path.
struct OwnDigest {
  explicit OwnDigest(HASHTYPE type) : digest(SecurityManager::instance()->createDigitalDigest(type)) {}
  ~OwnDigest() { SecurityManager::instance()->destroyDigitalDigest(digest); }
  DigitalDigest* digest;
};

// Digest of data into out with the reused object in slot (made when
// missing, destroyed after a failure); the caller holds the slot's lock.
int digestInto(DigitalDigest*& slot, HASHTYPE type, const char* data, int length, ACE_Message_Block* out) {
  if (data == nullptr || length <= 0 || out == nullptr) return -1;
  SecurityManager* security = SecurityManager::instance();
  if (slot == nullptr) slot = security->createDigitalDigest(type);
  if (slot == nullptr) return -1;
  if (slot->init() != 1 || slot->update(data, static_cast<unsigned>(length)) != 1) {
    // A digest object that failed once is not trusted again.
    security->destroyDigitalDigest(slot);
    slot = nullptr;
    return -1;
  }
  const unsigned want = type == P2P::SecurityAPI::HASH_MD5 ? MD5_LEN : SHA_LEN;
  if (out->size(want + 1) != 0) return -1;
  out->reset();
  unsigned produced = want + 1;
  if (slot->final(out->wr_ptr(), &produced) != 1 || produced != want) return -1;
  out->wr_ptr(want);
  return 0;
}

}  // namespace

int DistController::getMD5(const char* data, int length, ACE_Message_Block* out) {
  ACE_Guard<ACE_Thread_Mutex> guard(md5Lock_);
  return getMD50(data, length, out);
}

int DistController::getMD50(const char* data, int length, ACE_Message_Block* out) {
  return digestInto(md5Digest_, P2P::SecurityAPI::HASH_MD5, data, length, out);
}

int DistController::getSHA(const char* data, int length, ACE_Message_Block* out) {
  ACE_Guard<ACE_Thread_Mutex> guard(sha1Lock_);
  return digestInto(sha1Digest_, P2P::SecurityAPI::HASH_SHA1, data, length, out);
}

int DistController::getFileSha(const std::wstring& path, std::string& out) {
  const int fd = zv::platform::openRegularFile(zv::platform::toUtf8(path));
  if (fd < 0) return -1;
  char digest[SHA_LEN];
  unsigned length = sizeof digest;
  const int rc = SecurityManager::instance()->fileHash(fd, P2P::SecurityAPI::HASH_SHA1, digest, &length);
  ::close(fd);
  if (rc != 1 || length != SHA_LEN) return -1;
  out = hexOf(digest, length);
  return 0;
}

int DistController::getFileSha(const std::vector<std::wstring>& files, int readSize, std::string& out,
                               uint64_t& total, std::vector<uint32_t>* fileCRCs, ProcessState* state,
                               std::vector<uint32_t>* blockCRCs) {
  if (files.empty()) {
    ACE_ERROR((LM_ERROR, "[DistController::getFileSha]filevec is empty\n"));
    return -1;
  }
  if (readSize <= 0) {
    ACE_ERROR((LM_ERROR, "[DistController::getFileSha]readsize:%d invalid\n", readSize));
    return -1;
  }
  if (state != nullptr) state->reportPercent(0);
  std::vector<uint64_t> sizes;
  uint64_t sum = 0;
  for (const std::wstring& file : files) {
    const int64_t size = zv::platform::regularFileSize(zv::platform::toUtf8(file));
    if (size < 0) {
      ACE_ERROR((LM_ERROR, "[DistController::getFileSha]cant open file:%W\n", file.c_str()));
      return -1;
    }
    sizes.push_back(static_cast<uint64_t>(size));
    sum += static_cast<uint64_t>(size);
  }
  const size_t firstCRC = fileCRCs != nullptr ? fileCRCs->size() : 0;
  if (fileCRCs != nullptr) fileCRCs->insert(fileCRCs->end(), files.size(), 0u);

  DistMultiFile set;
  const int rc = set.init(files, std::vector<uint64_t>(files.size(), 0), sizes, false, static_cast<uint32_t>(readSize),
                          DistMultiFileParam(sum, static_cast<uint32_t>(readSize)), false);
  if (rc < 0) {
    ACE_ERROR((LM_ERROR, "[DistController::getFileSha]DistMultiFile init fail\n"));
    return rc;
  }
  OwnDigest own(P2P::SecurityAPI::HASH_SHA1);
  if (own.digest == nullptr) return -1;
  if (own.digest->init() != 1) {
    ACE_ERROR((LM_ERROR, "[DistController::getFileSha]digest init fail\n"));
    return -1;
  }
  ACE_Message_Block piece(static_cast<size_t>(readSize));
  size_t file = 0;  // the file that holds the next position
  for (uint64_t position = 1; position <= sum;) {
    if (state != nullptr) {
      bool wanted = true;
      if (state->isWanted(wanted) < 0) {
        ACE_ERROR((LM_ERROR, "[DistController::getFileSha]cant get process active flag\n"));
        return -1;
      }
      if (!wanted) return -100;
    }
    const uint64_t left = sum - position + 1;
    const int readLen = left < static_cast<uint64_t>(readSize) ? static_cast<int>(left) : readSize;
    piece.reset();
    const int result = set.readData(position, static_cast<uint32_t>(readLen), piece);
    if (result != readLen) {
      ACE_ERROR((LM_ERROR, "[DistController::getFileSha]readlen not equal result , readlen:%d,result:%d\n", readLen,
                 result));
      return -1;
    }
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(piece.rd_ptr());
    if (blockCRCs != nullptr)
      blockCRCs->push_back(static_cast<uint32_t>(::crc32(0, bytes, static_cast<uInt>(readLen))));
    if (fileCRCs != nullptr) {
      // Each file's CRC takes exactly its own bytes of the piece, also where
      // the piece runs on into the next file.
      uint64_t at = 0;
      while (at < static_cast<uint64_t>(readLen) && file < files.size()) {
        const DistMultiFile::Entry& e = set.entries()[file];
        const uint64_t inFile = e.start + e.length - (position + at);
        const uint64_t n = static_cast<uint64_t>(readLen) - at < inFile ? static_cast<uint64_t>(readLen) - at : inFile;
        uint32_t& crc = (*fileCRCs)[firstCRC + file];
        crc = static_cast<uint32_t>(::crc32(crc, bytes + at, static_cast<uInt>(n)));
        at += n;
        if (n == inFile) ++file;
      }
    }
    if (own.digest->update(piece.rd_ptr(), static_cast<unsigned>(readLen)) != 1) {
      ACE_ERROR((LM_ERROR, "[DistController::getFileSha]digest update readlen:%d\n", readLen));
      return -1;
    }
    position += static_cast<uint64_t>(readLen);
    if (state != nullptr) {
      uint64_t percent = (position - 1) * 100 / sum;
      if (percent > 99) percent = 99;
      const int answer = state->reportPercent(static_cast<int>(percent));
      if (answer < 0) {
        ACE_ERROR((LM_ERROR, "[DistController::getFileSha]update process error\n"));
        return answer;
      }
    }
  }
  char digest[SHA_LEN + 1];
  unsigned length = sizeof digest;
  const int result = own.digest->final(digest, &length);
  if (result != 1 || length != SHA_LEN) {
    ACE_ERROR((LM_ERROR, "[DistController::getFileSha]result:%d,rtnlen:%d\n", result, static_cast<int>(length)));
    return -1;
  }
  out = hexOf(digest, SHA_LEN);
  total = sum;
  return 1;
}

int DistController::checkSHAValid(const std::wstring& path) {
  const int fd = zv::platform::openRegularFile(zv::platform::toUtf8(path));
  if (fd < 0) return -1;
  const int rc = checkSHAValid(fd, path);
  ::close(fd);
  return rc;
}

int DistController::checkSHAValid(ACE_HANDLE handle, const std::wstring& path) {
  struct stat st;
  if (handle == ACE_INVALID_HANDLE || ::fstat(handle, &st) != 0 || st.st_size <= SHA_TEXT_LEN) return -1;
  if (st.st_size - SHA_TEXT_LEN > INT32_MAX) return -1;
  const int bodyLen = static_cast<int>(st.st_size - SHA_TEXT_LEN);
  std::vector<char> body(static_cast<size_t>(bodyLen));
  char stored[SHA_TEXT_LEN + 1] = {0};
  int rc = -1;
  const long long got = zv::platform::preadFull(handle, body.data(), body.size(), 0);
  const long long shaGot = got == bodyLen ? zv::platform::preadFull(handle, stored, SHA_TEXT_LEN, bodyLen) : 0;
  ACE_Message_Block sha(SHA_LEN + 1);
  if (got != bodyLen) {
    ACE_ERROR((LM_ERROR, "file:%W readsize:%d filesize:%d mismatch\n", path.c_str(), static_cast<int>(got), bodyLen));
  } else if (shaGot != SHA_TEXT_LEN) {
    ACE_ERROR((LM_ERROR, "file:%W read sha len:%d\n", path.c_str(), static_cast<int>(shaGot)));
  } else if (instance()->getSHA(body.data(), bodyLen, &sha) == 0) {
    const std::string computed = hexOf(sha.rd_ptr(), static_cast<unsigned>(sha.length()));
    if (std::memcmp(computed.data(), stored, SHA_TEXT_LEN) != 0)
      ACE_ERROR((LM_ERROR, "file:%W read sha:%C not same as computed:%C\n", path.c_str(), stored, computed.c_str()));
    else
      rc = 0;
  }
  // The caller reads the file next from its start.
  ::lseek(handle, 0, SEEK_SET);
  return rc;
}

int DistController::getMetaInfoInterface(const std::wstring& folder, const std::wstring& file,
                                         P2P::Network::Source& source, ACE_Message_Block* rawMeta,
                                         std::vector<MetaData>& metas, bool flag) {
  NetworkCallMediaInterface* ncmi = Connector::instance()->getNCMI();
  if (ncmi == nullptr) return -1;
  if (ncmi->getMetaData(file, folder, metas, source, false, flag) < 0) {
    ACE_ERROR((LM_ERROR, "[DistController::getMetaInfoInterface]cant get metadata,filename:%W\n", file.c_str()));
    return -1;
  }
  for (const MetaData& meta : metas) {
    const std::string name = meta.getPropertyName();
    const std::string length = std::to_string(meta.length());
    if (name == "RAWMETA") {
      if (rawMeta != nullptr) {
        if (rawMeta->size(meta.length() + 1) != 0) return -1;
        rawMeta->reset();
        if (meta.length() > 0) rawMeta->copy(meta.getMetaData()->rd_ptr(), meta.length());
      }
      source.setAttrEx("RM", length.c_str());
    } else if (name == "INDX1") {
      source.setAttrEx("IL", length.c_str());
    }
  }
  return 0;
}

int DistController::getEncryFileSha(const char* unused, const char* text, std::string& out, uint64_t length,
                                    uint64_t& encryLength, P2P::SecurityAPI::SessionKey* key, int blockSize,
                                    P2P::SecurityAPI::PKIKey* pki) {
  (void)unused;
  std::vector<char> bytes(1024);
  int wrapped = static_cast<int>(bytes.size());
  if (key == nullptr ||
      SessionKeyEDcry::instance()->encrySessionKeyUsingPKI(key, bytes.data(), &wrapped, pki, false) != 0 ||
      wrapped < 0 || wrapped > static_cast<int>(bytes.size())) {
    ACE_ERROR((LM_ERROR, "[DistController::getEncryFileSha]encrySessionKeyUsingPKI failed\n"));
    return -1;
  }
  bytes.resize(static_cast<size_t>(wrapped));
  const char* second = text != nullptr ? text : "";
  bytes.insert(bytes.end(), second, second + std::strlen(second) + 1);
  ACE_Message_Block sha(SHA_LEN + 1);
  if (getSHA(bytes.data(), static_cast<int>(bytes.size()), &sha) != 0) return -1;
  out = hexOf(sha.rd_ptr(), static_cast<unsigned>(sha.length()));
  encryLength = convertOriginalLenToEncryLen_(length, key->getKeyType(), static_cast<unsigned int>(blockSize));
  return 0;
}

int DistController::encryCRCVector(const std::vector<uint32_t>& crcs, ACE_Message_Block* out,
                                   P2P::SecurityAPI::SessionKey* key) {
  if (key == nullptr) {
    ACE_ERROR((LM_ERROR, "[DistController::encryCRCVector]no sessionkey\n"));
    return -1;
  }
  // Four bytes and the padding of a block cipher fit 20 bytes.
  const size_t perValue = 20;
  if (out == nullptr || out->size(crcs.size() * perValue + 1) != 0) return -1;
  out->reset();
  for (uint32_t crc : crcs) {
    unsigned char value[4];
    P2P::Util::putLE32(value, crc);
    int room = static_cast<int>(perValue);
    if (SessionKeyEDcry::instance()->encryptdata(reinterpret_cast<char*>(value), 4, out->wr_ptr(), &room, key) < 0) {
      ACE_ERROR((LM_ERROR, "[DistController::encryCRCVector]encrypt return error\n"));
      return -1;
    }
    out->wr_ptr(static_cast<size_t>(room));
  }
  return 0;
}

int DistController::encryFile(const std::wstring& folder, const std::wstring& srcFile, const std::wstring& outFile,
                              P2P::SecurityAPI::SessionKey* key, uint32_t blockSize, uint64_t& length,
                              P2P::Network::Source& source, std::string& uuid) {
  if (key == nullptr) {
    ACE_ERROR((LM_ERROR, "[DistController::encryFile]sessionkey is null\n"));
    return -1;
  }
  ACE_Message_Block raw(1);
  std::vector<MetaData> metas;
  if (getMetaInfoInterface(folder, srcFile, source, &raw, metas, false) != 0) {
    ACE_ERROR((LM_ERROR, "[DistController::encryFile]failed to get meta data for %W\n", srcFile.c_str()));
    return -1;
  }
  uint64_t indexLen = 0;
  for (const MetaData& meta : metas)
    if (meta.getPropertyName() == "INDX1") indexLen = meta.length();
  const uint64_t metaLen = raw.length();
  const int64_t fileLen = zv::platform::regularFileSize(zv::platform::toUtf8(srcFile));
  if (fileLen < 0 || static_cast<uint64_t>(fileLen) < metaLen + indexLen) {
    ACE_ERROR((LM_ERROR, "[DistController::encryFile]file:%W of %Q bytes cannot hold meta:%Q and index:%Q\n",
               srcFile.c_str(), static_cast<ACE_UINT64>(fileLen < 0 ? 0 : fileLen), static_cast<ACE_UINT64>(metaLen),
               static_cast<ACE_UINT64>(indexLen)));
    return -1;
  }
  const P2P::SecurityAPI::SessionKey::SESSIONKEYTYPE type = key->getKeyType();
  const uint64_t dataLen = static_cast<uint64_t>(fileLen) - metaLen - indexLen;
  const uint64_t encryDataLen = convertOriginalLenToEncryLen_(dataLen, type, blockSize);
  const uint64_t encryLen = metaLen + encryDataLen + indexLen;

  // The plain set is the data part alone, so the index is never encrypted.
  DistMultiFile in;
  if (in.init({srcFile}, {metaLen}, {dataLen}, false, blockSize, DistMultiFileParam(dataLen, blockSize),
              source.forMediaPlay()) != 0 ||
      in.setSessionKey(key) != 0) {
    ACE_ERROR((LM_ERROR, "[DistController::encryFile]failed to open %W\n", srcFile.c_str()));
    return -1;
  }
  // A fresh output file: an older, longer one would keep its tail.
  ::unlink(zv::platform::toUtf8(outFile).c_str());
  DistMultiFile out;
  if (out.init({outFile}, {metaLen}, {encryLen - metaLen}, true, blockSize, DistMultiFileParam(encryLen, blockSize),
               source.forMediaPlay()) != 0) {
    ACE_ERROR((LM_ERROR, "[DistController::encryFile]failed to open %W\n", outFile.c_str()));
    return -1;
  }
  OwnDigest own(P2P::SecurityAPI::HASH_SHA1);
  if (own.digest == nullptr || own.digest->init() != 1 ||
      (metaLen > 0 && own.digest->update(raw.rd_ptr(), static_cast<unsigned>(metaLen)) != 1))
    return -1;
  ACE_Message_Block piece(static_cast<size_t>(blockSize) + 16);
  for (uint64_t position = 1; position <= encryDataLen; position += blockSize) {
    const uint64_t left = encryDataLen - position + 1;
    const int need = left < blockSize ? static_cast<int>(left) : static_cast<int>(blockSize);
    piece.reset();
    const int got = in.readData(position, static_cast<uint32_t>(need), piece);
    if (got != need) {
      ACE_ERROR((LM_ERROR, "[DistController::encryFile]read error,need read:%d,real read:%d\n", need, got));
      return -1;
    }
    if (own.digest->update(piece.rd_ptr(), static_cast<unsigned>(got)) != 1) return -1;
    if (out.writeData(position, piece.rd_ptr(), static_cast<uint32_t>(got), encryDataLen) != got) {
      ACE_ERROR((LM_ERROR, "[DistController::encryFile]write error,index:%Q,buflen:%d,maxlen:%Q\n",
                 static_cast<ACE_UINT64>(position), got, static_cast<ACE_UINT64>(encryDataLen)));
      return -1;
    }
  }
  char digest[SHA_LEN + 1];
  unsigned digestLen = sizeof digest;
  if (own.digest->final(digest, &digestLen) != 1 || digestLen != SHA_LEN) return -1;
  const std::string text = hexOf(digest, SHA_LEN);
  source.setEncryUUID(text.c_str());
  source.setSRCEncryFileLen(encryLen);
  // Head and index go where the media layer puts them in a ".zvm".
  if (!metas.empty() && out.saveMetaData(source, metas) < 0) {
    ACE_ERROR((LM_ERROR, "[DistController::encryFile]failed to save meta data into %W\n", outFile.c_str()));
    return -1;
  }
  in.fini();
  out.fini();
  length = encryLen;
  uuid = text;
  return 0;
}

namespace {

// The meta file of source in its seed folder; empty without seed folders.
std::string metFilePath(const P2P::Network::Source& source) {
  const std::string uuid = source.getUUID();
  const std::wstring folder = SeedDirManager::instance()->getSeedDir(uuid);
  if (folder.empty()) return std::string();
  return zv::platform::toUtf8(DistController::getMetFileName(folder, uuid));
}

}  // namespace

bool DistController::isZVMetFileExisted(P2P::Network::Source& source) {
  const std::string path = metFilePath(source);
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int DistController::makeZVMetFileForPVSeed(P2P::Network::Source& source, uint32_t rangeHint,
                                           ACE_Message_Block* metaBlocks) {
  if (!source.isValid()) return -1;
  const std::string path = metFilePath(source);
  if (path.empty()) return -1;
  if (isZVMetFileExisted(source)) return 1;
  // Exclusive: one made meanwhile by another thread or process is kept too.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return 1;
    ACE_ERROR((LM_ERROR, "[DistController::makeZVMetFileForPVSeed]failed to create %C, errno:%d\n", path.c_str(),
               errno));
    return -1;
  }
  const int rc = DistMetaFile::write(source, fd, rangeHint, metaBlocks);
  ::close(fd);
  // A half-written meta file would pass for an existing one from now on.
  if (rc < 0) ::unlink(path.c_str());
  return rc;
}

}  // namespace Switch
}  // namespace P2P
