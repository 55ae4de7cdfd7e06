#include "Private_Stream/RMPacket.h"

#include "Private_Stream/MemStream.h"
#include "Private_Stream/RMBigEndian.h"

#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <cstring>

namespace P2P {
namespace P2PStream {

using namespace rm;


int readPacketHeader(Stream& s, RMPacketHeader& h) {
  RM_TRY(readU16(s, h.version));
  if (h.version != 0) return 2;
  RM_TRY(readU16(s, h.length));
  RM_TRY(readU16(s, h.stream));
  RM_TRY(readU32(s, h.timestamp));
  RM_TRY(readU8(s, h.group));
  RM_TRY(readU8(s, h.flags));
  return 12;
}

int readPacketPayload(Stream& s, const RMPacketHeader& h, char* payload) {
  int n = int(h.length) - 12;
  if (n < 0 || n > kRMPayloadSize) return -1;
  RM_TRY(s.read(payload, n, kReadTimeout));
  return n;
}

int readShortPacketHeader(Stream& s, RMPacketHeader& h) {
  RM_TRY(readU16(s, h.version));
  if (h.version != 0 && h.version != 1) {
    ACE_ERROR((LM_ERROR, "object version is not zero\n"));
    return -1;
  }
  RM_TRY(readU16(s, h.length));
  RM_TRY(readU16(s, h.stream));
  RM_TRY(readU32(s, h.timestamp));
  return 10;
}

int readIndexHeader(Stream& s, RMIndexHeader& h) {
  RM_TRY(s.read(h.id, 4, kReadTimeout));
  RM_TRY(readU32(s, h.size));
  RM_TRY(readU16(s, h.version));
  if (h.version != 0) return 1;
  RM_TRY(readU32(s, h.count));
  RM_TRY(readU16(s, h.stream));
  RM_TRY(readU32(s, h.next));
  return 20;
}

int writeIndexHeader(Stream& s, const RMIndexHeader& h) {
  RM_TRY(s.write(h.id, 4));
  RM_TRY(writeU32(s, h.size));
  RM_TRY(writeU16(s, h.version));
  if (h.version != 0) return 10;
  RM_TRY(writeU32(s, h.count));
  RM_TRY(writeU16(s, h.stream));
  RM_TRY(writeU32(s, h.next));
  return 20;
}

int readIndexRecord(Stream& s, RMIndexRecord& r) {
  // A record that is not all there is a failed read, so that a record count
  // from a file cannot run on past its end.
  if (readU16(s, r.version) != 2) return -1;
  if (r.version != 0) return 1;
  RM_TRY(readU32(s, r.timestamp));
  RM_TRY(readU32(s, r.offset));
  RM_TRY(readU32(s, r.packetCount));
  return 14;
}

int writeIndexRecord(Stream& s, const RMIndexRecord& r) {
  RM_TRY(writeU16(s, r.version));
  if (r.version != 0) return 2;
  RM_TRY(writeU32(s, r.timestamp));
  RM_TRY(writeU32(s, r.offset));
  RM_TRY(writeU32(s, r.packetCount));
  return 14;
}

int readInterleavedHeader(Stream& s, RdtPacketState& state) {
  RM_TRY(readU8(s, state.interleave));
  if (state.interleave != '$') return 0;
  RM_TRY(readU8(s, state.channel));
  uint16_t length = 0;
  RM_TRY(readU16(s, length));
  state.frameLength = length;
  return 4;
}

int readRdtHeader(RdtPacketState& state, Stream& s) {
  unsigned char b[16] = {};
  RM_TRY(s.read(reinterpret_cast<char*>(b), 4, kReadTimeout));
  state.rdtFlag = b[0];
  state.asmRule = b[3];
  if (b[0] != 0x40 && b[0] != 0x42) {
    // A report ahead of the data packet in the same frame.
    if (b[2] == 6) return 0;
    if (b[2] == 9) {
      state.frameLength -= 3;
      state.rdtFlag = b[3];
      RM_TRY(s.read(reinterpret_cast<char*>(b), 3, kReadTimeout));
      state.asmRule = b[3];
    } else {
      state.frameLength -= 9;
      RM_TRY(s.read(reinterpret_cast<char*>(b), 9, kReadTimeout));
      state.rdtFlag = b[5];
      state.asmRule = b[8];
    }
  }
  state.rmPacketLength = state.frameLength + 2;
  state.packetLength = state.frameLength - 10;
  // Kept as on the wire: it goes back unchanged into the media packet.
  RM_TRY(s.read(reinterpret_cast<char*>(&state.timestamp), 4, kReadTimeout));
  char dropped[2];
  RM_TRY(s.read(dropped, 2, kReadTimeout));
  state.stream = (state.rdtFlag >> 1) & 1;
  if ((state.asmRule & 1) || (state.timestamp == state.lastTimestamp && state.stream == state.lastStream))
    state.rmFlags = 0;
  else
    state.rmFlags = 2;
  return 1;
}

int readRdtPayload(RdtPacketState& state, Stream& s) {
  if (state.packetLength < 0 || state.packetLength > kRMPayloadSize) return -1;
  RM_TRY(s.read(state.payload, state.packetLength, kReadTimeout));
  return state.packetLength;
}

namespace {

// The packet counters start again below the values RDT keeps for its reports.
uint16_t takeSequence(uint16_t& counter) {
  uint16_t n = counter;
  if (++counter >= 0xFF00) counter = 0;
  return n;
}

bool farFrom(uint32_t t, uint32_t base) { return (t > base ? t - base : base - t) > 4000; }

}  // namespace

int convertToRdt(RdtPacketState& state, ACE_Message_Block* packet, ACE_Message_Block* output, uint32_t earliest,
                 bool& seeked, uint32_t windowBase) {
  MemStream in(packet->rd_ptr(), static_cast<int>(packet->length()));
  RMPacketHeader h;
  if (readPacketHeader(in, h) != 12) return -1;
  if (h.timestamp < earliest) return 1;
  if (in.getPos() + int(h.length) - 12 > static_cast<int>(packet->length())) return -1;
  if (readPacketPayload(in, h, state.payload) == -1) return -1;
  packet->rd_ptr(static_cast<size_t>(in.getPos()));

  if (windowBase != state.lastWindowBase && h.timestamp > windowBase + 4000 &&
      h.timestamp < state.lastTimestamp + 4000)
    return 0;
  if (seeked && farFrom(h.timestamp, windowBase)) return 0;

  state.timestamp = h.timestamp;
  state.packetLength = h.length;
  state.asmRule = h.flags == 2 ? 0 : 1;
  if (seeked && h.stream == 1) {
    seeked = false;
    state.asmRule = 0;
  }
  state.lastTimestamp = state.timestamp;
  state.lastStream = h.stream;
  if (h.stream == 1) {
    state.rdtFlag = 0x42;
    state.sequence = takeSequence(state.stream1Sequence);
  } else {
    state.rdtFlag = 0x40;
    state.sequence = takeSequence(state.stream0Sequence);
  }

  size_t total = size_t(state.packetLength) + 2;
  output->reset();
  if (output->size(total) == -1) return -1;
  char* p = output->wr_ptr();
  p[0] = '$';
  p[1] = 0;
  put16(p + 2, static_cast<uint16_t>(state.packetLength - 2));
  p[4] = static_cast<char>(state.rdtFlag);
  put16(p + 5, state.sequence);
  p[7] = static_cast<char>(state.asmRule);
  put32(p + 8, state.timestamp);
  put16(p + 12, 0);
  std::memcpy(p + 14, state.payload, size_t(state.packetLength) - 12);
  output->wr_ptr(total);
  state.lastWindowBase = windowBase;
  return 1;
}

namespace {

int loadOneIndex(Stream& s, RMIndexMap& stream0, RMIndexMap& stream1) {
  RMIndexHeader h;
  int r = readIndexHeader(s, h);
  if (r == -1) return -1;
  if (h.version != 0) return 1;
  for (uint32_t i = 0; i < h.count; ++i) {
    RMIndexRecord rec;
    if (readIndexRecord(s, rec) == -1) return -1;
    if (rec.version != 0) continue;
    if (h.stream == 0) stream0.insert(std::make_pair(rec.timestamp, rec));
    else if (h.stream == 1) stream1.insert(std::make_pair(rec.timestamp, rec));
  }
  return 1;
}

}  // namespace

int loadStreamIndexes(Stream& s, RMIndexMap& stream0, RMIndexMap& stream1) {
  if (loadOneIndex(s, stream0, stream1) == -1) return -1;
  if (loadOneIndex(s, stream0, stream1) == -1) return -1;
  return 1;
}


}  // namespace P2PStream
}  // namespace P2P
