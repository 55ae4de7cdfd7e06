#ifndef ZV_STREAM_ASFOBJECTS_H
#define ZV_STREAM_ASFOBJECTS_H

// ASF identifiers, the framing chunks of ASF over HTTP and the heads of
// header objects. Each reads from a Stream (usually a MemStream over a block
// in memory) and returns -1 on a failed read; one thread at a time.

#include "Private_Stream/Stream.h"

#include <cstdint>

namespace P2P {
namespace P2PStream {

class MSGUID {
 public:
  MSGUID() = default;
  MSGUID(uint32_t d1, uint16_t d2, uint16_t d3, const unsigned char (&d4)[8]);

  int read(Stream& s);
  int write(Stream& s) const;
  bool operator==(const MSGUID& other) const;
  bool operator!=(const MSGUID& other) const { return !(*this == other); }
  // REQUIRES: out holds at least 37 bytes.
  void toString(char* out) const;

  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  unsigned char Data4[8] = {};
};

// A framing chunk ("$H", "$D", "$C", ...) of an ASF stream.
class ASFChunk {
 public:
  // "$C" chunks are skipped. chunk length + 4, or -1 (also for a data length
  // outside 0..65,536).
  int read(Stream& s);
  int write(Stream& s);
  int writeHead(Stream& s);
  int writeData(Stream& s);
  void reset();

  uint16_t m_type = 0;
  uint16_t m_chunkLen = 0;
  uint32_t m_sequence = 0;
  uint16_t m_incarnationFlags = 0;
  uint16_t m_packetSize = 0;
  int m_dataLen = 0;
  char m_data[65536];
};

// Object kinds of ASFObj.
enum ASFObjKind {
  ASF_OBJ_OTHER = 0,
  ASF_OBJ_HEADER = 1,
  ASF_OBJ_DATA = 2,
  ASF_OBJ_FILE_PROPERTIES = 3,
  ASF_OBJ_STREAM_PROPERTIES = 4,
  ASF_OBJ_STREAM_BITRATE = 5,
  ASF_OBJ_EXT_STREAM_PROPERTIES = 6,
  ASF_OBJ_HEADER_EXTENSION = 7,
};

class ASFObj {
 public:
  // Object size - 24, or -1 (also for a size below 24).
  int readHead(Stream& s);
  // n, or -1 for n outside 0..8,192 or an object of 4 GB or more.
  int readData(Stream& s, int n);
  int Length() const { return m_dataLen + 24; }

  static int kindOf(const MSGUID& guid);

  MSGUID m_guid;
  uint32_t m_sizeLow = 0;
  uint32_t m_sizeHigh = 0;
  int m_kind = ASF_OBJ_OTHER;
  int m_dataLen = 0;
  char m_data[8192];
};

// Stream types of ASFTypeStream.
enum ASFStreamType {
  ASF_STREAM_OTHER = 0,
  ASF_STREAM_AUDIO = 1,
  ASF_STREAM_VIDEO = 2,
  ASF_STREAM_COMMAND = 3,
  ASF_STREAM_JFIF = 4,
  ASF_STREAM_DEGRADABLE_JPEG = 5,
  ASF_STREAM_BINARY = 6,
};

// The start of a Stream Properties Object's data.
class ASFTypeStream {
 public:
  // 50 (bytes consumed), or -1.
  int read(Stream& s);

  int m_streamType = ASF_STREAM_OTHER;
  int m_streamNumber = 0;
};

struct ASFInfo {
  struct Entry {
    uint16_t streamNumber = 0;
    uint32_t bitRate = 0;
    uint32_t streamType = 0;
  };
  Entry entries[128];
};

// Identifiers the readers and writers compare against.
extern const MSGUID kASFHeaderObject;
extern const MSGUID kASFDataObject;
extern const MSGUID kASFFilePropertiesObject;
extern const MSGUID kASFStreamPropertiesObject;
extern const MSGUID kASFStreamBitratePropertiesObject;
extern const MSGUID kASFExtendedStreamPropertiesObject;
extern const MSGUID kASFHeaderExtensionObject;
extern const MSGUID kASFSimpleIndexObject;
extern const MSGUID kASFAudioMedia;
extern const MSGUID kASFVideoMedia;

}  // namespace P2PStream
}  // namespace P2P

#endif
