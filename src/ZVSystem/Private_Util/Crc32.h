#ifndef ZV_UTIL_CRC32_H
#define ZV_UTIL_CRC32_H

// The standard CRC-32 of IEEE 802.3 and zlib (reflected polynomial 0xEDB88320,
// inverted before and after), continued from previous (0 to start), so a long
// input may be fed over several calls. Reads exactly [data, data+length); null data answers 0.
unsigned int crc32_(unsigned int previous, const unsigned char* data, unsigned int length);

#endif
