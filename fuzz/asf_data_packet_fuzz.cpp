// One ASF data packet, read with its payload heads and then rewritten with
// on-demand times as the cut does.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Private_Stream/ASFPacket.h"
#include "Private_Stream/MemStream.h"

using P2P::P2PStream::ASFSingleDataPacket;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 17) return 0;
  std::unique_ptr<char[]> bytes(new char[size + 1]);
  std::memcpy(bytes.get(), data, size);
  P2P::P2PStream::MemStream in(bytes.get(), static_cast<int>(size));
  std::unique_ptr<ASFSingleDataPacket> packet(new ASFSingleDataPacket);
  if (packet->read(in) != 1) return 0;
  int times[ASFSingleDataPacket::kMaxPayloads] = {};
  int count = packet->m_numberOfPayloads ? packet->m_numberOfPayloads : 1;
  P2P::P2PStream::MemStream rewrite(bytes.get(), static_cast<int>(size));
  std::unique_ptr<ASFSingleDataPacket> vod(new ASFSingleDataPacket);
  vod->ModifyToVod(rewrite, 0, times, count, packet->m_replicatedLen);
  return 0;
}
