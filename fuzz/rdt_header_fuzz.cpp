// RDT packets interleaved on an RTSP connection, as a server sends them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Private_Stream/MemStream.h"
#include "Private_Stream/RMPacket.h"

// Each turn takes one packet in fixed order: interleaved header, RDT header, payload; the first
// unexpected result ends the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  std::unique_ptr<char[]> bytes(new char[size + 1]);
  std::memcpy(bytes.get(), data, size);
  P2P::P2PStream::MemStream stream(bytes.get(), static_cast<int>(size));
  std::unique_ptr<P2P::P2PStream::RdtPacketState> state(new P2P::P2PStream::RdtPacketState);
  while (!stream.eof()) {
    if (P2P::P2PStream::readInterleavedHeader(stream, *state) != 4) break;
    if (P2P::P2PStream::readRdtHeader(*state, stream) != 1) break;
    if (P2P::P2PStream::readRdtPayload(*state, stream) == -1) break;
    // The state object outlives the turn, so the next packet is parsed with this one's timestamp
    // and stream as the previous values.
    state->lastTimestamp = state->timestamp;
    state->lastStream = state->stream;
  }
  return 0;
}
