#ifndef ZV_STREAM_RMPACKET_H
#define ZV_STREAM_RMPACKET_H

// The records RealMedia data moves in: the file format's media packets and
// index chunks, and RDT packets interleaved on an RTSP connection. Every
// field is big-endian on the wire and in files and is kept in host order
// after reading, except where said. Each reader and writer returns -1 when a
// read or write of the stream fails (each read waits up to 180 s). One thread
// at a time; the state belongs to one RTSP connection.

#include "Private_Stream/Stream.h"

#include <cstdint>
#include <map>

class ACE_Message_Block;

namespace P2P {
namespace P2PStream {

const int kRMPayloadSize = 16384;

// A media packet's 12-byte head; the payload follows it.
struct RMPacketHeader {
  uint16_t version = 0;
  uint16_t length = 0;  // head plus payload
  uint16_t stream = 0;
  uint32_t timestamp = 0;  // ms
  uint8_t group = 0;
  uint8_t flags = 0;  // 2: key frame
};

// Head of an "INDX" chunk; the records follow it.
struct RMIndexHeader {
  char id[4] = {'I', 'N', 'D', 'X'};  // kept as read
  uint32_t size = 0;
  uint16_t version = 0;
  uint32_t count = 0;
  uint16_t stream = 0;
  uint32_t next = 0;  // file position of the next index chunk, 0 for none
};

struct RMIndexRecord {
  uint16_t version = 0;
  uint32_t timestamp = 0;  // ms
  uint32_t offset = 0;     // of the packet in the file
  uint32_t packetCount = 0;
};

// Key-frame times of one stream, first record kept for a time.
typedef std::map<uint32_t, RMIndexRecord> RMIndexMap;

// The RDT side of one RTSP connection: written toward a player by
// convertToRdt, read from a server by readInterleavedHeader, readRdtHeader
// and readRdtPayload.
struct RdtPacketState {
  uint32_t lastWindowBase = 0;
  uint8_t rdtFlag = 0;  // written: 0x40 or 0x42; read: the first byte
  uint8_t asmRule = 0;  // written: 0 or 1; read: the fourth byte
  uint8_t rmFlags = 0;  // read: 0, or 2 for a key frame
  uint16_t stream1Sequence = 0;
  uint16_t stream0Sequence = 0;
  uint16_t sequence = 0;
  uint32_t lastTimestamp = 0;
  uint32_t timestamp = 0;  // read side: the bytes as on the wire
  uint8_t interleave = 0;
  uint8_t channel = 0;
  int frameLength = 0;
  int packetLength = 0;  // written: the media packet's length; read: the payload's
  int rmPacketLength = 0;
  uint16_t lastStream = 0;
  uint16_t stream = 0;
  char payload[kRMPayloadSize];
};

// Version other than 0: 2, after the version. Version 0: the rest; 12.
int readPacketHeader(Stream& s, RMPacketHeader& h);
// length - 12 bytes into payload (kRMPayloadSize bytes); that count. A length
// below 12 or a payload longer than the block: -1, nothing read.
int readPacketPayload(Stream& s, const RMPacketHeader& h, char* payload);
// Versions 0 and 1; version, length, stream and timestamp; 10.
int readShortPacketHeader(Stream& s, RMPacketHeader& h);

// Version other than 0: 1, after the version; else the bytes handled.
int readIndexHeader(Stream& s, RMIndexHeader& h);
int writeIndexHeader(Stream& s, const RMIndexHeader& h);
// Also -1 when the version is not there whole.
int readIndexRecord(Stream& s, RMIndexRecord& r);
int writeIndexRecord(Stream& s, const RMIndexRecord& r);

// Not '$': 0; else channel and frame length into the state; 4.
int readInterleavedHeader(Stream& s, RdtPacketState& state);
// A server's RDT head after the interleaved head: 1 for a data packet, 0 for
// a report that is none.
int readRdtHeader(RdtPacketState& state, Stream& s);
// The state's payload length (0 to kRMPayloadSize, else -1) into its buffer.
int readRdtPayload(RdtPacketState& state, Stream& s);

// One media packet from packet (read position on) into output as an
// interleaved RDT packet for a player; output is resized to fit. 1 (also when
// the packet lies before earliest and nothing is written), 0 when the window
// drops it, -1 for a packet that does not read.
int convertToRdt(RdtPacketState& state, ACE_Message_Block* packet, ACE_Message_Block* output, uint32_t earliest,
                 bool& seeked, uint32_t windowBase);

// The two index chunks of an "INDX1" item into the stream-0 and stream-1
// maps. 1, or -1.
int loadStreamIndexes(Stream& s, RMIndexMap& stream0, RMIndexMap& stream1);

}  // namespace P2PStream
}  // namespace P2P

#endif
