#ifndef ZV_STANDINS_NCMINTERFACEDOUBLE_H
#define ZV_STANDINS_NCMINTERFACEDOUBLE_H

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/Thread_Mutex.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "Private_Switch/Ground/NetworkCallMediaInterface.h"
#include "Private_Switch/SourceController/MetaData.h"
#include "Private_Util/ByteOrder.h"
#include "platform/FileIO.h"
#include "platform/Utf.h"

namespace P2P {
namespace P2PStream {

// The media layer's callbacks before it exists. Meta data only for files a
// test declared: "RAWMETA" is the first rawMetaLen bytes, "INDX1" the last
// indexLen bytes of the file (neither when its length is 0); -1 for any
// other file. saveMetaData writes the head at the start of the side file and
// the index after it (index-length flag: a u32 little-endian length first)
// or at the source's file length minus its index length. Nothing queued for
// any client. Any thread. Header-only, as the media layer's other stand-ins.
class NCMInterfaceDouble : public NetworkCallMediaInterface {
 public:
  int getMetaData(const std::wstring& file, const std::wstring& folder, std::vector<MetaData>& out,
                  P2P::Network::Source& source, bool first, bool flag) override;
  int saveMetaData(void* file, const std::wstring& folder, P2P::Network::Source& source,
                   std::vector<MetaData>& blocks, bool flag) override;
  int clearClientQueue(const char* id) override { return 0; }

  // Declares (or re-declares) the meta lengths of the media file at path;
  // process-wide, any thread.
  static void declareMetaFile(const std::wstring& path, uint32_t rawMetaLen, uint32_t indexLen);
  static void forgetMetaFiles();
};

namespace ncmidouble {

inline ACE_Thread_Mutex& lock() {
  static ACE_Thread_Mutex mutex;
  return mutex;
}

inline std::map<std::wstring, std::pair<uint32_t, uint32_t>>& files() {
  static std::map<std::wstring, std::pair<uint32_t, uint32_t>> table;
  return table;
}

// An item of length bytes of fd from offset; false when the file is short.
inline bool readItem(int fd, uint64_t offset, uint32_t length, const char* name, std::vector<MetaData>& out) {
  ACE_Message_Block* block = new ACE_Message_Block(length + 1);
  if (zv::platform::preadFull(fd, block->wr_ptr(), length, offset) != static_cast<long long>(length)) {
    block->release();
    return false;
  }
  block->wr_ptr(length);
  MetaData item;
  item.setPropertyName(name);
  item.setMetaData(block);
  block->release();
  out.push_back(item);
  return true;
}

inline const MetaData* findItem(const std::vector<MetaData>& items, const char* name) {
  for (const MetaData& item : items)
    if (item.getPropertyName() == name) return &item;
  return nullptr;
}

}  // namespace ncmidouble

inline void NCMInterfaceDouble::declareMetaFile(const std::wstring& path, uint32_t rawMetaLen, uint32_t indexLen) {
  ACE_Guard<ACE_Thread_Mutex> guard(ncmidouble::lock());
  ncmidouble::files()[path] = std::make_pair(rawMetaLen, indexLen);
}

inline void NCMInterfaceDouble::forgetMetaFiles() {
  ACE_Guard<ACE_Thread_Mutex> guard(ncmidouble::lock());
  ncmidouble::files().clear();
}

inline int NCMInterfaceDouble::getMetaData(const std::wstring& file, const std::wstring& folder, std::vector<MetaData>& out,
                                    P2P::Network::Source& source, bool first, bool flag) {
  std::pair<uint32_t, uint32_t> lengths;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(ncmidouble::lock());
    auto it = ncmidouble::files().find(file);
    if (it == ncmidouble::files().end()) return -1;
    lengths = it->second;
  }
  const int fd = zv::platform::openRegularFile(zv::platform::toUtf8(file));
  if (fd < 0) {
    ACE_ERROR((LM_ERROR, "cant open file:%W", file.c_str()));
    return -1;
  }
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) >= uint64_t{lengths.first} + lengths.second;
  if (ok && lengths.first > 0) ok = ncmidouble::readItem(fd, 0, lengths.first, "RAWMETA", out);
  if (ok && lengths.second > 0)
    ok = ncmidouble::readItem(fd, static_cast<uint64_t>(st.st_size) - lengths.second, lengths.second, "INDX1", out);
  ::close(fd);
  if (!ok) ACE_ERROR((LM_ERROR, "failed to read meta data, file is:%W", file.c_str()));
  return ok ? 1 : -1;
}

inline int NCMInterfaceDouble::saveMetaData(void* file, const std::wstring& folder, P2P::Network::Source& source,
                                     std::vector<MetaData>& blocks, bool flag) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(file));
  if (fd < 0) {
    ACE_ERROR((LM_ERROR, "invalid handle"));
    return -1;
  }
  const MetaData* head = ncmidouble::findItem(blocks, "RAWMETA");
  const MetaData* index = ncmidouble::findItem(blocks, "INDX1");
  if (head == nullptr && index == nullptr) {
    ACE_ERROR((LM_ERROR, "[NCMInterface::saveMetaData] NO INDX1 and RAW METADATA"));
    return -1;
  }
  uint64_t at = 0;
  if (head != nullptr && head->length() > 0) {
    if (!zv::platform::pwriteAll(fd, head->getMetaData()->rd_ptr(), head->length(), 0)) return -1;
    at = head->length();
  }
  if (index == nullptr || index->length() == 0) return 1;
  if (flag) {
    unsigned char length[4];
    P2P::Util::putLE32(length, static_cast<uint32_t>(index->length()));
    if (!zv::platform::pwriteAll(fd, length, sizeof length, at)) return -1;
    at += sizeof length;
  } else {
    const uint64_t fileLen = source.getFileLen();
    if (fileLen < source.getIndexLen()) {
      ACE_ERROR((LM_ERROR, "file size less than indx data"));
      return -1;
    }
    at = fileLen - source.getIndexLen();
  }
  return zv::platform::pwriteAll(fd, index->getMetaData()->rd_ptr(), index->length(), at) ? 1 : -1;
}

}  // namespace P2PStream
}  // namespace P2P

#endif
