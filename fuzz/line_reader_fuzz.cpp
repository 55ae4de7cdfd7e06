// Request and answer lines of a player or an origin server, read as headers,
// status codes and parameters.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Private_Stream/HTTP.h"
#include "Private_Stream/MemStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  std::unique_ptr<char[]> bytes(new char[size + 1]);
  std::memcpy(bytes.get(), data, size);
  P2P::P2PStream::MemStream stream(bytes.get(), static_cast<int>(size));
  std::unique_ptr<P2P::P2PStream::RTSP> reader(new P2P::P2PStream::RTSP(&stream));
  reader->readStatusCode();
  int lines = 0;
  while (!stream.eof() && lines++ < 64) {
    if (reader->readHeader() && reader->headerValue() != nullptr) {
      reader->hasText("Content-Length");
      reader->startsWith("Transport");
    }
    if (reader->getParameter("client_port") != nullptr) reader->parameterAsInt();
  }
  return 0;
}
