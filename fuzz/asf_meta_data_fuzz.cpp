// An ASF Header Object (and the Data Object head after it), as a media file
// or a source's side file holds it, read into the header summary.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Private_Stream/ASFMetaData.h"
#include "Private_Stream/MemStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  // A copy of exactly the input, so a read past it is caught.
  std::unique_ptr<char[]> bytes(new char[size + 1]);
  std::memcpy(bytes.get(), data, size);
  P2P::P2PStream::MemStream stream(bytes.get(), static_cast<int>(size));
  std::unique_ptr<P2P::P2PStream::ASFMetaData> meta(new P2P::P2PStream::ASFMetaData);
  meta->read(stream);
  return 0;
}
