#ifndef ZV_STREAM_RMHEADERINFO_H
#define ZV_STREAM_RMHEADERINFO_H

// A RealMedia file header (".RMF" with its PROP, MDPR, CONT and DATA chunks)
// as the media layer needs it, and the SDP a RealMedia player expects for it.
// Numbers are kept in host order. One thread at a time.

#include "Private_Stream/RMMediaProperties.h"
#include "Private_Stream/Stream.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

class ACE_Message_Block;

namespace P2P {
namespace P2PStream {

// Appends text (when not empty) and "\r\n", growing block as needed; the
// result of the second append (0, or -1).
int appendLine(ACE_Message_Block* block, const char* text);
// The printf-formatted text and "\r\n" (a template, so that a plain text
// still takes the form above).
template <typename Arg, typename... Args>
int appendLine(ACE_Message_Block* block, const char* format, Arg arg, Args... args) {
  int n = std::snprintf(nullptr, 0, format, arg, args...);
  if (n < 0) return -1;
  std::string text(static_cast<size_t>(n), '\0');
  std::snprintf(&text[0], text.size() + 1, format, arg, args...);
  return appendLine(block, text.c_str());
}

class RMHeaderInfo {
 public:
  RMHeaderInfo() = default;
  RMHeaderInfo(const RMHeaderInfo&) = delete;
  RMHeaderInfo& operator=(const RMHeaderInfo&) = delete;

  // Reads the header from s (each read waits up to 180 s). 1; -1 for a failed
  // read or a media chunk beyond the tables. The walk ends early at the end of
  // the stream.
  int readHeader(Stream& s);
  // Reads the header in header (rd_ptr to wr_ptr) and appends its SDP to
  // output. 1; -1, with nothing written, for a header that does not read or
  // lacks an audio or a video stream.
  int buildSdp(ACE_Message_Block* header, ACE_Message_Block* output);
  // The first logical property whose name contains name gives value; value is
  // left alone when none does. Always 1.
  int findProperty(const char* name, std::string& value);

  uint32_t m_maxBitRate = 0;
  uint32_t m_avgBitRate = 0;
  uint32_t m_maxPacketSize = 0;
  uint32_t m_avgPacketSize = 0;
  uint32_t m_packetCount = 0;
  uint32_t m_duration = 0;
  uint32_t m_preroll = 0;
  uint32_t m_indexOffset = 0;
  uint32_t m_dataOffset = 0;
  uint16_t m_streamCount = 0;
  uint16_t m_flags = 0;
  uint32_t m_dataPacketCount = 0;
  int m_dataHeadSize = 0;
  std::string m_ruleBook;
  std::string m_audioSubtype;
  std::string m_videoSubtype;
  // Owned here; the stream pointers point into it.
  std::map<int, std::unique_ptr<RMMediaProperties>> m_mediaProperties;
  RMMediaProperties* m_audio = nullptr;
  RMMediaProperties* m_video = nullptr;
};

}  // namespace P2PStream
}  // namespace P2P

#endif
