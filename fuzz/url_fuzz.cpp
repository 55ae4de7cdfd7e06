// URLs come from streams, descriptors and peers: parse and escape arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Private_Util/URL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  P2P::Util::URL url(text.c_str());
  if (url.ParseUrl() == 1) {
    P2P::Util::URL copy(url);
    copy.ParseUrl();
  }
  std::string out;
  url.getConvert(text, out);
  return 0;
}
