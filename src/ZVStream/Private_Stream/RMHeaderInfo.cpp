#include "Private_Stream/RMHeaderInfo.h"

#include "Private_Stream/MemStream.h"
#include "Private_Stream/RMBigEndian.h"

#include <ace/Message_Block.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace P2P {
namespace P2PStream {

using namespace rm;


namespace {

int append(ACE_Message_Block* block, const char* bytes, size_t length) {
  if (block->space() < length &&
      block->size(static_cast<size_t>(block->wr_ptr() - block->base()) + length) == -1)
    return -1;
  return block->copy(bytes, length);
}

std::string base64(const char* data, size_t length) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const unsigned char* in = reinterpret_cast<const unsigned char*>(data);
  std::string out;
  for (size_t i = 0; i < length; i += 3) {
    uint32_t v = uint32_t(in[i]) << 16;
    if (i + 1 < length) v |= uint32_t(in[i + 1]) << 8;
    if (i + 2 < length) v |= in[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < length ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < length ? kAlphabet[v & 63] : '=';
  }
  return out;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string subtype(const std::string& mime) {
  size_t slash = mime.find('/');
  return slash == std::string::npos ? std::string() : mime.substr(slash + 1);
}

int readText16(Stream& s) {
  uint16_t length = 0;
  RM_TRY(readU16(s, length));
  return s.skip(length);
}

const uint32_t kPROP = 0x50524F50;
const uint32_t kMDPR = 0x4D445052;
const uint32_t kCONT = 0x434F4E54;
const uint32_t kDATA = 0x44415441;

// The eleven lines every stream's section shares.
int appendStreamLines(ACE_Message_Block* out, const RMMediaProperties& m, const std::string& subtype) {
  double seconds = m.m_duration * 0.001;
  appendLine(out, "b=AS:%d", static_cast<int>(m.m_avgBitRate / 1000));
  appendLine(out, "a=control:streamid=%d", static_cast<int>(m.m_streamNumber));
  appendLine(out, "a=range:npt=0-%f", seconds);
  appendLine(out, "a=length:npt=%f", seconds);
  appendLine(out, "a=rtpmap:101 %s/1000", subtype.c_str());
  appendLine(out, "a=mimetype:string;\"%s\"", m.m_mimeType.c_str());
  appendLine(out, "a=AvgBitRate:integer;%d", static_cast<int>(m.m_avgBitRate));
  appendLine(out, "a=AvgPacketSize:integer;%d", static_cast<int>(m.m_avgPacketSize));
  appendLine(out, "a=MaxBitRate:integer;%d", static_cast<int>(m.m_maxBitRate));
  appendLine(out, "a=MaxPacketSize:integer;%d", static_cast<int>(m.m_maxPacketSize));
  std::string opaque = base64(m.m_typeSpecific.rd_ptr(), m.m_typeSpecific.length());
  return appendLine(out, "a=OpaqueData:buffer;\"%s\"", opaque.c_str());
}

}  // namespace

int appendLine(ACE_Message_Block* block, const char* text) {
  size_t length = std::strlen(text);
  if (length > 0) append(block, text, length);
  return append(block, "\r\n", 2);
}

int RMHeaderInfo::readHeader(Stream& s) {
  char tag[4];
  uint32_t headerSize = 0, fileVersion = 0, headerCount = 0;
  uint16_t version = 0;
  m_mediaProperties.clear();
  m_audio = m_video = nullptr;
  RM_TRY(s.read(tag, 4, kReadTimeout));
  RM_TRY(readU32(s, headerSize));
  RM_TRY(readU16(s, version));
  if (version == 0 || version == 1) {
    RM_TRY(readU32(s, fileVersion));
    RM_TRY(readU32(s, headerCount));
  }
  if (headerCount <= 2) return 1;
  int index = 0;
  // A count from outside may claim more chunks than there are bytes: the
  // walk ends where no whole chunk tag is left (a memory stream reads zeros
  // past its end without moving).
  for (uint32_t counter = 2; counter < headerCount && !s.eof(); ++counter) {
    uint32_t chunk = 0, size = 0;
    uint16_t chunkVersion = 0;
    int tagRead = readU32(s, chunk);
    if (tagRead == -1) return -1;
    if (tagRead != 4) break;
    RM_TRY(readU32(s, size));
    RM_TRY(readU16(s, chunkVersion));
    if (chunk == kPROP && chunkVersion == 0) {
      uint32_t* fields[] = {&m_maxBitRate, &m_avgBitRate, &m_maxPacketSize, &m_avgPacketSize, &m_packetCount,
                            &m_duration,   &m_preroll,    &m_indexOffset,   &m_dataOffset};
      for (uint32_t* f : fields) RM_TRY(readU32(s, *f));
      RM_TRY(readU16(s, m_streamCount));
      RM_TRY(readU16(s, m_flags));
    } else if (chunk == kMDPR && chunkVersion == 0) {
      std::unique_ptr<RMMediaProperties> m(new RMMediaProperties);
      RM_TRY(m->read(s));
      std::string mime = lower(m->m_mimeType);
      if (mime.find("audio") != std::string::npos) {
        m_audio = m.get();
        m_audioSubtype = subtype(m->m_mimeType);
      } else if (mime.find("video") != std::string::npos) {
        m_video = m.get();
        m_videoSubtype = subtype(m->m_mimeType);
      }
      m_mediaProperties[index++] = std::move(m);
    } else if (chunk == kCONT) {
      for (int i = 0; i < 4; ++i) RM_TRY(readText16(s));
    } else if (chunk == kDATA) {
      uint16_t next = 0;
      RM_TRY(readU32(s, m_dataPacketCount));
      RM_TRY(readU16(s, next));
      m_dataHeadSize = 12;
      if (next == 0) {
        uint32_t a = 0, b = 0;
        RM_TRY(readU32(s, a));
        RM_TRY(readU32(s, b));
        m_dataHeadSize = 20;
      }
    }
  }
  return 1;
}

int RMHeaderInfo::findProperty(const char* name, std::string& value) {
  for (auto& entry : m_mediaProperties) {
    for (auto& p : entry.second->m_logical.m_properties) {
      if (p.second.m_name.find(name) != std::string::npos) {
        value = p.second.m_value;
        return 1;
      }
    }
  }
  return 1;
}

int RMHeaderInfo::buildSdp(ACE_Message_Block* header, ACE_Message_Block* output) {
  MemStream in(header->rd_ptr(), static_cast<int>(header->length()));
  RM_TRY(readHeader(in));
  findProperty("ASMRuleBook", m_ruleBook);
  if (!m_audio || !m_video) return -1;
  const RMMediaProperties& a = *m_audio;
  const RMMediaProperties& v = *m_video;

  appendLine(output, "v=0");
  appendLine(output, "a=SdpplinVersion:1610645285");
  appendLine(output, "a=Flags:integer;%d", static_cast<int>(m_flags));
  appendLine(output, "a=IsRealDataType:integer;1");
  appendLine(output, "a=StreamCount:integer;2");
  appendLine(output, "a=ASMRuleBook:string;\"%s\"", m_ruleBook.c_str());
  appendLine(output, "a=range:npt=0-0");

  appendLine(output, "m=audio 0 RTP/AVP 101");
  appendStreamLines(output, a, m_audioSubtype);
  appendLine(output, "a=RMFF 1.0 Flags:buffer;\"AAIAAgAA\"");
  appendLine(output,
             "a=ASMRuleBook:string;\"priority=5,averagebandwidth=%d,PNMKeyFrameRule=T;priority=5,averagebandwidth=0,"
             "PNMNonKeyFrameRule=T,OnDepend=\\\"0\\\",OffDepend=\\\"0\\\";\"",
             static_cast<int>(a.m_avgBitRate));
  appendLine(output, "a=StreamName:string;\"Audio Stream\"");

  appendLine(output, "m=video 0 RTP/AVP 101");
  appendStreamLines(output, v, m_videoSubtype);
  appendLine(output, "a=RMFF 1.0 Flags:buffer;\"AAMAAgAAAAI=\"");
  appendLine(output,
             "a=ASMRuleBook:string;\"priority=9,AverageBandwidth=%d,MaximumBandwidth=%d,TimeStampDelivery=TRUE,"
             "PNMKeyFrameRule=T;OnDepend=\\\"0\\\",priority=5,AverageBandwidth=0,MaximumBandwidth=0,"
             "TimeStampDelivery=TRUE,PNMNonKeyFrameRule=T;\"",
             static_cast<int>(v.m_avgBitRate), static_cast<int>(v.m_maxBitRate));
  appendLine(output, "a=StreamName:string;\"Video Stream\"");
  return 1;
}


}  // namespace P2PStream
}  // namespace P2P
