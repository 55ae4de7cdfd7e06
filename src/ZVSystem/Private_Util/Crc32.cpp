#include "Private_Util/Crc32.h"

#include <cstdint>

namespace {

struct Crc32Table {
  uint32_t entry[256];
  constexpr Crc32Table() : entry() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entry[i] = c;
    }
  }
};

constexpr Crc32Table kTable;

}  // namespace

unsigned int crc32_(unsigned int previous, const unsigned char* data, unsigned int length) {
  if (data == nullptr) return 0;
  uint32_t c = static_cast<uint32_t>(previous) ^ 0xFFFFFFFFu;
  for (unsigned int i = 0; i < length; ++i) c = kTable.entry[(c ^ data[i]) & 0xFFu] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}
