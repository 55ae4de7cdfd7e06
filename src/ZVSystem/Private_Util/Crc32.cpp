#include "Private_Util/Crc32.h"

#include <zlib.h>

unsigned int crc32_(unsigned int previous, const unsigned char* data, unsigned int length) {
  if (data == nullptr) return 0;
  // zlib's is the same CRC, computed several bytes at a time.
  return static_cast<unsigned int>(::crc32(static_cast<uLong>(previous), data, static_cast<uInt>(length)));
}
