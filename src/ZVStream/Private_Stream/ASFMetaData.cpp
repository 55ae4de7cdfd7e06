#include "Private_Stream/ASFMetaData.h"

#include "Private_Stream/FileStream.h"
#include "Private_Stream/MemStream.h"

#include <ace/Log_Msg.h>

#include <memory>

namespace P2P {
namespace P2PStream {

int ASFMetaData::readFileProperties(Stream& s) {
  uint32_t flags = 0;
  if (s.skip(16) == -1 || s.readU64(m_fileSize) == -1 || s.readU64(m_creationDate) == -1 ||
      s.readU64(m_dataPacketsCount) == -1 || s.readU64(m_playDuration) == -1 || s.readU64(m_sendDuration) == -1 ||
      s.readU64(m_preroll) == -1 || s.readUInt32(flags) == -1 || s.readUInt32(m_minPacketSize) == -1 ||
      s.readUInt32(m_maxPacketSize) == -1 || s.readUInt32(m_maxBitrate) == -1)
    return -1;
  m_broadcast = flags & 1;
  m_seekable = (flags & 2) != 0;
  if (m_minPacketSize != m_maxPacketSize) {
    ACE_ERROR((LM_ERROR, "[MMSStream::readMediaData] asf obj min/max not match!\r\n"));
    return -1;
  }
  return 1;
}

int ASFMetaData::readBitrates(Stream& s) {
  unsigned short count = 0;
  if (s.readShort(count) == -1) return -1;
  // The count comes from outside; the table holds stream numbers below 128.
  m_bitrateRecords = count < 127 ? count : 127;
  for (int i = 0; i < m_bitrateRecords; ++i) {
    unsigned short flags = 0;
    uint32_t average = 0;
    if (s.readShort(flags) == -1 || s.readUInt32(average) == -1) return -1;
    if (flags < 128) m_info.entries[flags].bitRate = average;
  }
  return 1;
}

int ASFMetaData::readHeaderExtension(Stream& s) {
  uint32_t dataSize = 0;
  if (s.skip(18) == -1 || s.readUInt32(dataSize) == -1) return -1;
  uint64_t walked = 0;
  while (walked < dataSize) {
    MSGUID guid;
    uint32_t size = 0;
    if (guid.read(s) == -1 || s.readUInt32(size) == -1) return -1;
    if (guid == kASFExtendedStreamPropertiesObject) {
      if (size < 0x58) {
        ACE_ERROR((LM_ERROR, "length shorter than 0x58, len:%d\n", static_cast<int>(size)));
        return -1;
      }
      m_extStreamSeen = true;
      uint32_t high = 0, dataBitrate = 0, value = 0;
      uint64_t time = 0;
      unsigned short streamNumber = 0, shortValue = 0;
      if (s.readUInt32(high) == -1 || s.readU64(time) == -1 || s.readU64(time) == -1 ||
          s.readUInt32(dataBitrate) == -1)
        return -1;
      for (int i = 0; i < 7; ++i)  // buffer size to flags
        if (s.readUInt32(value) == -1) return -1;
      if (s.readShort(streamNumber) == -1 || s.readShort(shortValue) == -1 || s.readU64(time) == -1 ||
          s.readShort(shortValue) == -1 || s.readShort(shortValue) == -1)
        return -1;
      if (streamNumber < 128) m_extDataBitrate[streamNumber] = dataBitrate;
      if (size - 88 > 0x7FFFFFFFu || s.skip(static_cast<int>(size - 88)) == -1) return -1;
    } else {
      if (size < 20) {
        ACE_ERROR((LM_ERROR, "length shorter than 20, len:%d\n", static_cast<int>(size)));
        return -1;
      }
      if (size - 20 > 0x7FFFFFFFu || s.skip(static_cast<int>(size - 20)) == -1) return -1;
    }
    walked += size;
  }
  return 1;
}

int ASFMetaData::read(Stream& s) {
  // One object's data at a time; kept off the caller's stack.
  std::unique_ptr<ASFObj> obj(new ASFObj);
  if (obj->readHead(s) == -1) return -1;
  m_headerLength = obj->m_sizeLow;
  uint32_t count = 0;
  unsigned short reserved = 0;
  if (s.readUInt32(count) == -1 || s.readShort(reserved) == -1) return -1;
  for (uint32_t i = 0; i < count; ++i) {
    int n = obj->readHead(s);
    if (n == -1 || obj->readData(s, n) == -1) return -1;
    MemStream data(obj->m_data, obj->m_dataLen);
    switch (obj->m_kind) {
      case ASF_OBJ_FILE_PROPERTIES:
        if (readFileProperties(data) == -1) return -1;
        break;
      case ASF_OBJ_STREAM_PROPERTIES: {
        ASFTypeStream type;
        if (type.read(data) == -1) return -1;
        m_info.entries[type.m_streamNumber].streamNumber = static_cast<uint16_t>(type.m_streamNumber);
        m_info.entries[type.m_streamNumber].streamType = static_cast<uint32_t>(type.m_streamType);
        break;
      }
      case ASF_OBJ_STREAM_BITRATE:
        if (readBitrates(data) == -1) return -1;
        break;
      case ASF_OBJ_HEADER_EXTENSION:
        if (readHeaderExtension(data) == -1) return -1;
        break;
      default:
        break;
    }
  }
  for (int n = 1; n <= m_bitrateRecords; ++n) {
    const ASFInfo::Entry& e = m_info.entries[n];
    uint32_t rate = m_extStreamSeen ? m_extDataBitrate[n] : e.bitRate;
    if (e.streamType == ASF_STREAM_VIDEO) m_videoBitrate = rate;
    if (e.streamType == ASF_STREAM_AUDIO) m_audioBitrate = rate;
  }
  m_totalBitrate = m_videoBitrate + m_audioBitrate;
  MSGUID next;
  uint64_t dataSize = 0;
  if (next.read(s) != -1 && s.readU64(dataSize) != -1 && next == kASFDataObject)
    m_indexPosition = m_headerLength + static_cast<uint32_t>(dataSize);
  return 1;
}

int ASFMetaData::ChangeLiveMetaToVODMeta(FileStream& file, uint64_t packets, uint64_t sendDuration,
                                         uint64_t playDuration, uint64_t fileSize) {
  MSGUID guid;
  uint64_t headerSize = 0;
  uint32_t count = 0;
  unsigned short reserved = 0;
  if (guid.read(file) == -1 || file.readU64(headerSize) == -1 || file.readUInt32(count) == -1 ||
      file.readShort(reserved) == -1)
    return -1;
  if (guid != kASFHeaderObject) return -1;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t start = file.getPos();
    uint64_t size = 0;
    if (guid.read(file) == -1 || file.readU64(size) == -1) return -1;
    if (size < 24 || size > 0x7FFFFFFF || start + size > file.GetFileLen()) return -1;
    if (guid == kASFFilePropertiesObject) {
      if (size < 104) return -1;
      if (file.skip(16) == -1 || file.writeUInt64(fileSize) == -1 || file.skip(8) == -1 ||
          file.writeUInt64(packets) == -1 || file.writeUInt64(playDuration) == -1 ||
          file.writeUInt64(sendDuration) == -1 || file.skip(8) == -1 || file.writeUInt32(2) == -1)
        return -1;
      // The packet sizes, the maximum bit rate and anything after stay.
      if (file.skip(static_cast<int>(start + size - file.getPos())) == -1) return -1;
    } else if (file.skip(static_cast<int>(size - 24)) == -1) {
      return -1;
    }
  }
  uint64_t dataSize = fileSize - (headerSize & 0xFFFFFFFFu) - 62;
  if (guid.read(file) == -1 || guid != kASFDataObject) return -1;
  if (file.writeUInt64(dataSize) == -1 || file.skip(16) == -1 || file.writeUInt64(packets) == -1 ||
      file.skip(2) == -1)
    return -1;
  file.GoEnd();
  char index[62];
  MemStream out(index, sizeof(index));
  kASFSimpleIndexObject.write(out);
  out.writeUInt64(62);
  for (int i = 0; i < 4; ++i) out.writeUInt32(0);  // file ID
  out.writeUInt64(10000000);                        // one entry a second
  out.writeUInt32(1);                               // maximum packet count
  out.writeUInt32(1);                               // index entries count
  out.writeUInt32(0);                               // packet number
  out.writeShort(1);                                // packet count
  return file.write(index, sizeof(index)) == static_cast<int>(sizeof(index)) ? 1 : -1;
}

}  // namespace P2PStream
}  // namespace P2P
