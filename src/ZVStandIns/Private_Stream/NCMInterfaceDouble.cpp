#include "Private_Stream/NCMInterfaceDouble.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/Thread_Mutex.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <utility>

#include "Private_Switch/SourceController/MetaData.h"
#include "Private_Util/ByteOrder.h"
#include "platform/FileIO.h"
#include "platform/Utf.h"

namespace P2P {
namespace P2PStream {

namespace {

ACE_Thread_Mutex g_lock;
std::map<std::wstring, std::pair<uint32_t, uint32_t>> g_files;

// An item of length bytes of fd from offset; false when the file is short.
bool readItem(int fd, uint64_t offset, uint32_t length, const char* name, std::vector<MetaData>& out) {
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

const MetaData* findItem(const std::vector<MetaData>& items, const char* name) {
  for (const MetaData& item : items)
    if (item.getPropertyName() == name) return &item;
  return nullptr;
}

}  // namespace

void NCMInterfaceDouble::declareMetaFile(const std::wstring& path, uint32_t rawMetaLen, uint32_t indexLen) {
  ACE_Guard<ACE_Thread_Mutex> guard(g_lock);
  g_files[path] = std::make_pair(rawMetaLen, indexLen);
}

void NCMInterfaceDouble::forgetMetaFiles() {
  ACE_Guard<ACE_Thread_Mutex> guard(g_lock);
  g_files.clear();
}

int NCMInterfaceDouble::getMetaData(const std::wstring& file, const std::wstring& folder, std::vector<MetaData>& out,
                                    P2P::Network::Source& source, bool first, bool flag) {
  std::pair<uint32_t, uint32_t> lengths;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(g_lock);
    auto it = g_files.find(file);
    if (it == g_files.end()) return -1;
    lengths = it->second;
  }
  const int fd = zv::platform::openRegularFile(zv::platform::toUtf8(file));
  if (fd < 0) {
    ACE_ERROR((LM_ERROR, "cant open file:%W", file.c_str()));
    return -1;
  }
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) >= uint64_t{lengths.first} + lengths.second;
  if (ok && lengths.first > 0) ok = readItem(fd, 0, lengths.first, "RAWMETA", out);
  if (ok && lengths.second > 0)
    ok = readItem(fd, static_cast<uint64_t>(st.st_size) - lengths.second, lengths.second, "INDX1", out);
  ::close(fd);
  if (!ok) ACE_ERROR((LM_ERROR, "failed to read meta data, file is:%W", file.c_str()));
  return ok ? 1 : -1;
}

int NCMInterfaceDouble::saveMetaData(void* file, const std::wstring& folder, P2P::Network::Source& source,
                                     std::vector<MetaData>& blocks, bool flag) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(file));
  if (fd < 0) {
    ACE_ERROR((LM_ERROR, "invalid handle"));
    return -1;
  }
  const MetaData* head = findItem(blocks, "RAWMETA");
  const MetaData* index = findItem(blocks, "INDX1");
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
