#include "Private_Stream/ASFFile.h"

#include "Private_Stream/ASFPacket.h"
#include "Private_Stream/FileStream.h"
#include "Private_Stream/MemStream.h"
#include "platform/Utf.h"

#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace P2P {
namespace P2PStream {

namespace {

const size_t kHeadBlockSize = 2097152;

bool writeAll(int fd, const char* buffer, size_t len) {
  size_t done = 0;
  while (done < len) {
    ssize_t w = ::write(fd, buffer + done, len - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

ASFFile::ASFFile(const wchar_t* path) : m_path(path ? path : L"") {}

ASFFile::~ASFFile() {
  if (m_head) m_head->release();
}

int ASFFile::readasfmeta() {
  if (m_head) m_head->release();
  m_head = new ACE_Message_Block(kHeadBlockSize);
  FileStream file(m_path.c_str());
  if (file.ini(0) != 1) return -1;
  int r = file.read(m_head->wr_ptr(), 20, ACE_Time_Value(180, 0));
  if (r != 20) {
    ACE_ERROR((LM_ERROR, "read result error ,size is :%d\n", r));
    file.fini();
    return -1;
  }
  const unsigned char* head = reinterpret_cast<const unsigned char*>(m_head->wr_ptr());
  if (head[0] != 0x30 || head[1] != 0x26 || head[2] != 0xB2 || head[3] != 0x75) {
    ACE_ERROR((LM_ERROR, "not asf header\n"));
    file.fini();
    return -1;
  }
  uint32_t size = 0;
  std::memcpy(&size, head + 16, 4);
  m_head->wr_ptr(20);
  int64_t n = static_cast<int64_t>(size) + 30;
  if (n > static_cast<int64_t>(kHeadBlockSize) - 40) {
    ACE_ERROR((LM_ERROR, "[ASFFileStream::readmetadata] metadata length is out of range\n"));
    file.fini();
    return -1;
  }
  r = file.read(m_head->wr_ptr(), static_cast<int>(n), ACE_Time_Value(180, 0));
  file.fini();
  if (r != n) {
    ACE_ERROR((LM_ERROR, "read result error ,size is :%d\n", r));
    return -1;
  }
  m_head->wr_ptr(static_cast<size_t>(n));
  MemStream block(m_head->rd_ptr(), static_cast<int>(m_head->length()));
  if (m_asfmeta.read(block) == -1) {
    ACE_ERROR((LM_ERROR, "read asf m_asfmeta return error\n"));
    return -1;
  }
  return 1;
}

int ASFFile::getmetalen() const { return m_head ? static_cast<int>(m_head->length()) : 0; }

int ASFFile::CheckBegin(const char* packet) const {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(packet);
  return p[0] == 0x82 && p[1] == 0 && p[2] == 0 ? 1 : -1;
}

int ASFFile::copyPackets(int source, int target, uint64_t startOffset, uint64_t endOffset, uint32_t packetSize) {
  std::vector<char> packet(packetSize);
  bool copying = false;
  for (uint64_t offset = startOffset; offset <= endOffset; offset += packetSize) {
    int64_t r = FileStream::readFully(source, packet.data(), packetSize);
    if (r != static_cast<int64_t>(packetSize)) {
      ACE_ERROR((LM_ERROR, "cant read packetsize:%d from file\n", static_cast<int>(packetSize)));
      return -1;
    }
    if (offset + packetSize > m_asfmeta.m_indexPosition || packetSize < 3 || CheckBegin(packet.data()) != 1) break;
    ASFSingleDataPacket parsed;
    MemStream in(packet.data(), static_cast<int>(packetSize));
    if (parsed.read(in) == -1) return -1;
    if (!copying && !parsed.m_keyFrame) continue;
    copying = true;
    if (m_firstPacket && parsed.m_sendTime != 0) {
      m_firstSendTime = parsed.m_sendTime;
      m_firstPacket = false;
    }
    int times[ASFSingleDataPacket::kMaxPayloads];
    int count = parsed.m_numberOfPayloads;
    if (count == 0) {
      times[0] = parsed.m_lastPresentationTime - static_cast<int>(m_firstSendTime);
      count = 1;
    } else {
      for (int i = 0; i < count; ++i) times[i] = parsed.m_presentationTime[i] - static_cast<int>(m_firstSendTime);
    }
    MemStream rewrite(packet.data(), static_cast<int>(packetSize));
    ASFSingleDataPacket vod;
    if (vod.ModifyToVod(rewrite, static_cast<int>(parsed.m_sendTime - m_firstSendTime), times, count,
                        parsed.m_replicatedLen) == -1)
      return -1;
    m_totalDuration += parsed.m_payload.m_duration;
    // Some muxers leave packet durations at 0; the send times then tell how
    // long the copied packets last.
    uint64_t reach = static_cast<uint64_t>(parsed.m_sendTime - m_firstSendTime) + parsed.m_payload.m_duration;
    if (reach > m_totalDuration) m_totalDuration = reach;
    ++m_packetsWritten;
    if (!writeAll(target, packet.data(), packetSize)) return -1;
  }
  return 1;
}

int ASFFile::cutintosmallfile(const wchar_t* output, uint64_t start, uint64_t end) {
  if (start >= end || !output) return -1;
  if (!m_head && readasfmeta() != 1) return -1;
  m_packetsWritten = 0;
  m_totalDuration = 0;
  m_firstSendTime = 0;
  m_firstPacket = true;

  uint64_t seconds = m_asfmeta.m_sendDuration / 10000000;
  uint64_t packetSize = m_asfmeta.m_maxPacketSize;
  uint64_t headLength = m_head->length();
  uint64_t packets = m_asfmeta.m_dataPacketsCount;
  // The offsets below divide by both.
  if (seconds == 0 || packetSize == 0) return -1;
  if (packetSize > 0x7FFFFFFF) {
    ACE_ERROR((LM_ERROR, "packetsize smaller than 0,value:%d\n", static_cast<int>(packetSize)));
    return -1;
  }
  uint64_t startOffset = headLength + (packets * start / seconds) * packetSize;
  uint64_t endOffset = headLength + (packets * end / seconds) * packetSize;
  uint64_t indexPosition = m_asfmeta.m_indexPosition;
  if (!(headLength <= startOffset && headLength < endOffset && startOffset < indexPosition &&
        endOffset <= indexPosition))
    return -1;

  std::string sourcePath = zv::platform::toUtf8(m_path);
  std::string outPath = zv::platform::toUtf8(output);
  std::string tmpPath = outPath + ".tmp";
  int source = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (source == -1) return -1;
  if (::lseek(source, static_cast<off_t>(startOffset), SEEK_SET) == -1) {
    ::close(source);
    return -1;
  }
  int target = ::open(tmpPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (target == -1) {
    ::close(source);
    return -1;
  }
  bool ok = writeAll(target, m_head->rd_ptr(), m_head->length()) &&
            copyPackets(source, target, startOffset, endOffset, static_cast<uint32_t>(packetSize)) == 1;
  ::close(source);
  if (::close(target) != 0) ok = false;
  if (ok) {
    std::wstring tmpWide = zv::platform::fromUtf8(tmpPath);
    FileStream patch(tmpWide.c_str());
    ok = patch.ini(1) == 1 &&
         m_asfmeta.ChangeLiveMetaToVODMeta(patch, m_packetsWritten, m_totalDuration * 10000,
                                           (m_asfmeta.m_preroll + m_totalDuration) * 10000,
                                           headLength + m_packetsWritten * packetSize + 62) == 1;
    patch.fini();
  }
  // A failed cut leaves no half-written file for the next one to build on.
  if (!ok || ::rename(tmpPath.c_str(), outPath.c_str()) != 0) {
    ::unlink(tmpPath.c_str());
    return -1;
  }
  return 1;
}

}  // namespace P2PStream
}  // namespace P2P
