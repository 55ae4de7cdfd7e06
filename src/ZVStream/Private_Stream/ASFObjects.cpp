#include "Private_Stream/ASFObjects.h"

#include <cstdio>
#include <cstring>

namespace P2P {
namespace P2PStream {

namespace {
const ACE_Time_Value kReadTimeout(180, 0);
}

const MSGUID kASFHeaderObject(0x75B22630, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C});
const MSGUID kASFDataObject(0x75B22636, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C});
const MSGUID kASFFilePropertiesObject(0x8CABDCA1, 0xA947, 0x11CF, {0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65});
const MSGUID kASFStreamPropertiesObject(0xB7DC0791, 0xA9B7, 0x11CF,
                                        {0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65});
const MSGUID kASFStreamBitratePropertiesObject(0x7BF875CE, 0x468D, 0x11D1,
                                               {0x8D, 0x82, 0x00, 0x60, 0x97, 0xC9, 0xA2, 0xB2});
const MSGUID kASFExtendedStreamPropertiesObject(0x14E6A5CB, 0xC672, 0x4332,
                                                {0x83, 0x99, 0xA9, 0x69, 0x52, 0x06, 0x5B, 0x5A});
const MSGUID kASFHeaderExtensionObject(0x5FBF03B5, 0xA92E, 0x11CF,
                                       {0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65});
const MSGUID kASFSimpleIndexObject(0x33000890, 0xE5B1, 0x11CF, {0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB});
const MSGUID kASFAudioMedia(0xF8699E40, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B});
const MSGUID kASFVideoMedia(0xBC19EFC0, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B});

MSGUID::MSGUID(uint32_t d1, uint16_t d2, uint16_t d3, const unsigned char (&d4)[8]) : Data1(d1), Data2(d2), Data3(d3) {
  std::memcpy(Data4, d4, 8);
}

int MSGUID::read(Stream& s) {
  if (s.readUInt32(Data1) == -1) return -1;
  if (s.readShort(Data2) == -1) return -1;
  if (s.readShort(Data3) == -1) return -1;
  if (s.read(reinterpret_cast<char*>(Data4), 8, kReadTimeout) == -1) return -1;
  return 1;
}

int MSGUID::write(Stream& s) const {
  if (s.writeUInt32(Data1) == -1) return -1;
  if (s.writeShort(static_cast<short>(Data2)) == -1) return -1;
  if (s.writeShort(static_cast<short>(Data3)) == -1) return -1;
  if (s.write(reinterpret_cast<const char*>(Data4), 8) == -1) return -1;
  return 1;
}

bool MSGUID::operator==(const MSGUID& o) const {
  return Data1 == o.Data1 && Data2 == o.Data2 && Data3 == o.Data3 && std::memcmp(Data4, o.Data4, 8) == 0;
}

void MSGUID::toString(char* out) const {
  std::snprintf(out, 37, "%X-%X-%X-%02X%02X%02X%02X%02X%02X%02X%02X", Data1, Data2, Data3, Data4[0], Data4[1],
                Data4[2], Data4[3], Data4[4], Data4[5], Data4[6], Data4[7]);
}

int ASFChunk::read(Stream& s) {
  if (s.readShort(m_type) == -1) return -1;
  if (s.readShort(m_chunkLen) == -1) return -1;
  if (m_type == 0x4324) {  // "$C": nothing of it is kept
    if (s.skip(m_chunkLen) == -1) return -1;
    return m_chunkLen + 4;
  }
  if (s.readUInt32(m_sequence) == -1) return -1;
  if (s.readShort(m_incarnationFlags) == -1) return -1;
  if (s.readShort(m_packetSize) == -1) return -1;
  m_dataLen = static_cast<short>(m_chunkLen) - 8;
  if (m_dataLen < 0 || m_dataLen > 65536) return -1;
  if (s.read(m_data, m_dataLen, kReadTimeout) == -1) return -1;
  return m_chunkLen + 4;
}

int ASFChunk::write(Stream& s) {
  if (writeHead(s) == -1) return -1;
  if (writeData(s) == -1) return -1;
  return m_chunkLen + 4;
}

int ASFChunk::writeHead(Stream& s) {
  if (s.writeShort(static_cast<short>(m_type)) == -1 || s.writeShort(static_cast<short>(m_chunkLen)) == -1 ||
      s.writeUInt32(m_sequence) == -1 || s.writeShort(static_cast<short>(m_incarnationFlags)) == -1 ||
      s.writeShort(static_cast<short>(m_packetSize)) == -1)
    return -1;
  return 12;
}

int ASFChunk::writeData(Stream& s) {
  if (m_dataLen < 0 || m_dataLen > 65536) return -1;
  return s.write(m_data, m_dataLen);
}

void ASFChunk::reset() {
  m_type = 0;
  m_chunkLen = 0;
  m_sequence = 0;
  m_incarnationFlags = 0;
  m_packetSize = 0;
  m_dataLen = 0;
}

int ASFObj::kindOf(const MSGUID& g) {
  if (g == kASFHeaderObject) return ASF_OBJ_HEADER;
  if (g == kASFDataObject) return ASF_OBJ_DATA;
  if (g == kASFFilePropertiesObject) return ASF_OBJ_FILE_PROPERTIES;
  if (g == kASFStreamPropertiesObject) return ASF_OBJ_STREAM_PROPERTIES;
  if (g == kASFStreamBitratePropertiesObject) return ASF_OBJ_STREAM_BITRATE;
  if (g == kASFExtendedStreamPropertiesObject) return ASF_OBJ_EXT_STREAM_PROPERTIES;
  if (g == kASFHeaderExtensionObject) return ASF_OBJ_HEADER_EXTENSION;
  return ASF_OBJ_OTHER;
}

int ASFObj::readHead(Stream& s) {
  if (m_guid.read(s) == -1) return -1;
  if (s.readUInt32(m_sizeLow) == -1 || s.readUInt32(m_sizeHigh) == -1) return -1;
  m_kind = kindOf(m_guid);
  if (m_sizeHigh != 0 || m_sizeLow < 24 || m_sizeLow - 24 > 0x7FFFFFFFu) return -1;
  return static_cast<int>(m_sizeLow - 24);
}

int ASFObj::readData(Stream& s, int n) {
  if (n < 0 || n > 8192 || m_sizeHigh != 0) return -1;
  if (s.read(m_data, n, kReadTimeout) == -1) return -1;
  m_dataLen = n;
  return n;
}

int ASFTypeStream::read(Stream& s) {
  MSGUID type;
  if (type.read(s) == -1) return -1;
  if (s.skip(32) == -1) return -1;
  unsigned short flags = 0;
  if (s.readShort(flags) == -1) return -1;
  m_streamNumber = flags & 0x7F;
  static const MSGUID kJfif(0x35907DE0, 0xE415, 0x11CF, {0xA9, 0x17, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B});
  static const MSGUID kDegradableJpeg(0x91BD222C, 0xF21C, 0x497A, {0x8B, 0x6D, 0x5A, 0xA8, 0x6B, 0xFC, 0x01, 0x85});
  static const MSGUID kBinary(0x3AFB65E2, 0x47EF, 0x40F2, {0xAC, 0x2C, 0x70, 0xA9, 0x0D, 0x71, 0xD3, 0x43});
  static const MSGUID kCommand(0xB61BE100, 0x5B4E, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B});
  if (type == kASFAudioMedia) m_streamType = ASF_STREAM_AUDIO;
  else if (type == kASFVideoMedia) m_streamType = ASF_STREAM_VIDEO;
  else if (type == kCommand) m_streamType = ASF_STREAM_COMMAND;
  else if (type == kJfif) m_streamType = ASF_STREAM_JFIF;
  else if (type == kDegradableJpeg) m_streamType = ASF_STREAM_DEGRADABLE_JPEG;
  else if (type == kBinary) m_streamType = ASF_STREAM_BINARY;
  else m_streamType = ASF_STREAM_OTHER;
  return 50;
}

}  // namespace P2PStream
}  // namespace P2P
