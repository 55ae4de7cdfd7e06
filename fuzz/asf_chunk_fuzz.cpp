// The framing chunks of an ASF stream over HTTP, read one after another.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Private_Stream/ASFObjects.h"
#include "Private_Stream/MemStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  std::unique_ptr<char[]> bytes(new char[size + 1]);
  std::memcpy(bytes.get(), data, size);
  P2P::P2PStream::MemStream stream(bytes.get(), static_cast<int>(size));
  std::unique_ptr<P2P::P2PStream::ASFChunk> chunk(new P2P::P2PStream::ASFChunk);
  while (!stream.eof() && chunk->read(stream) != -1) {
  }
  return 0;
}
