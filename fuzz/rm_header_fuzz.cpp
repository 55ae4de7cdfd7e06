// A RealMedia file header as a channel's metadata carries it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Private_Stream/MemStream.h"
#include "Private_Stream/RMHeaderInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  // The size cap above keeps the later cast to int exact; the spare byte lies outside the stream's
  // size.
  std::unique_ptr<char[]> bytes(new char[size + 1]);
  std::memcpy(bytes.get(), data, size);
  P2P::P2PStream::MemStream stream(bytes.get(), static_cast<int>(size));
  P2P::P2PStream::RMHeaderInfo info;
  info.readHeader(stream);
  // The result of readHeader is ignored, so the lookup also runs on a partly filled header.
  std::string rules;
  info.findProperty("ASMRuleBook", rules);
  return 0;
}
