#ifndef ZV_STREAM_ASFPACKET_H
#define ZV_STREAM_ASFPACKET_H

// The parts of an ASF data packet: error correction data, payload parsing
// information and the payload heads. The write forms rewrite times in place
// and need a stream that reads and writes at one position (a MemStream over
// the packet). One thread at a time.

#include "Private_Stream/Stream.h"

#include <cstdint>

namespace P2P {
namespace P2PStream {

class ASFCorrection {
 public:
  // The present bit (0 or 1), or -1.
  int read(Stream& s);
  int write(Stream&) { return -1; }
  int consumed() const { return 1 + m_dataLen; }

  unsigned char m_flags = 0;
  int m_present = 0;
  int m_lenType = 0;
  int m_opaque = 0;
  int m_dataLen = 0;
  char m_data[16] = {};
};

class ASFPayLoadData {
 public:
  // A field of the 2-bit length type (0 absent, 1 byte, 2 word, 3 dword);
  // adds its width to m_consumed. The width, or -1.
  int readLenType(Stream& s, int type, uint32_t& value);
  // Writes value in the type's width; the width, or -1.
  int writeLenType(Stream& s, int type, uint32_t value);

  int m_consumed = 0;
};

class ASFPayload : public ASFPayLoadData {
 public:
  // The packet duration (16-bit), or -1.
  int read(Stream& s);
  // As read, with the send time overwritten by time.
  int writesendtime(Stream& s, unsigned int time);
  int write(Stream&) { return -1; }

  int m_errorCorrectionPresent = 0;
  int m_packetLenType = 0;
  int m_paddingLenType = 0;
  int m_sequenceType = 0;
  int m_multiplePayloads = 0;
  int m_streamNumberLenType = 0;
  int m_mediaObjectLenType = 0;
  int m_offsetLenType = 0;
  int m_replicatedLenType = 0;
  uint32_t m_packetLength = 0;
  uint32_t m_sequence = 0;
  uint32_t m_paddingLength = 0;
  uint32_t m_sendTime = 0;
  uint16_t m_duration = 0;

 private:
  int parse(Stream& s, bool rewrite, unsigned int time);
};

// The one payload of a single-payload packet; its data (the rest of the
// packet) is not read.
class ASFSinglePayloadData : public ASFPayLoadData {
 public:
  ASFSinglePayloadData(int mediaObjectLenType, int offsetLenType, int replicatedLenType);
  // 1, or -1.
  int read(Stream& s);
  // As read, with the presentation time (replicated data above 1 byte)
  // replaced by times[0]. REQUIRES: count >= 1.
  int writepresenttime(Stream& s, int* times, int count, int* replicatedLengths);

  int m_mediaObjectLenType;
  int m_offsetLenType;
  int m_replicatedLenType;
  int m_keyFrame = 0;
  int m_streamNumber = 0;
  uint32_t m_mediaObjectNumber = 0;
  uint32_t m_offset = 0;
  uint32_t m_replicatedLen = 0;
  uint32_t m_presentationTime = 0;  // or the delta of a compressed payload

 private:
  int parse(Stream& s, int* times);
};

class ASFMultiplePayloadsData : public ASFPayLoadData {
 public:
  static const int kMaxPayloads = 256;

  ASFMultiplePayloadsData(int mediaObjectLenType, int offsetLenType, int replicatedLenType);
  // 1, or -1.
  int read(Stream& s);
  // As read, with payload i's time replaced by times[i]: the offset field of
  // a compressed payload (replicatedLengths[i] 1), else the presentation
  // time. -1 also when the packet holds more payloads than count.
  int writepresenttime(Stream& s, int* times, int count, int* replicatedLengths);
  int write(Stream&) { return -1; }

  int m_mediaObjectLenType;
  int m_offsetLenType;
  int m_replicatedLenType;
  int m_payloadLenType = 0;
  int m_numberOfPayloads = 0;
  int m_keyFrame = 0;  // the packet's flag
  int m_lastKeyFrame = 0;
  int m_lastStreamNumber = 0;
  uint32_t m_replicatedLen[kMaxPayloads] = {};
  uint32_t m_offset[kMaxPayloads] = {};
  uint32_t m_presentationTime[kMaxPayloads] = {};  // or the delta
  bool m_compressed[kMaxPayloads] = {};

 private:
  int parse(Stream& s, int* times, int count, int* replicatedLengths);
};

// One data packet, heads only; the rest of the packet is skipped.
class ASFDataPacket {
 public:
  explicit ASFDataPacket(int packetSize) : m_packetSize(packetSize) {}
  int read(Stream& s);

  int m_packetSize;
  ASFCorrection m_correction;
  ASFPayload m_payload;
  int m_consumed = 0;
};

// One data packet with its payload heads; stream at the packet's first byte.
class ASFSingleDataPacket {
 public:
  static const int kMaxPayloads = ASFMultiplePayloadsData::kMaxPayloads;

  // 1, or -1.
  int read(Stream& s);
  // Rewrites the send time and the presentation times (times[i] for payload
  // i) of the packet in place; every other byte stays. 1, or -1.
  int ModifyToVod(Stream& s, int sendTime, int* times, int count, int* replicatedLengths);

  ASFCorrection m_correction;
  ASFPayload m_payload;
  uint32_t m_sendTime = 0;
  int m_numberOfPayloads = 0;  // 0 for a single-payload packet
  int m_replicatedLen[kMaxPayloads] = {};
  int m_presentationTime[kMaxPayloads] = {};
  int m_lastPresentationTime = 0;
  int m_lastKeyFrame = 0;
  int m_keyFrame = 0;  // set only in multiple-payload packets
  int m_consumed = 0;
};

}  // namespace P2PStream
}  // namespace P2P

#endif
