#ifndef ZV_NETSERVER_IPRANGETEXT_H
#define ZV_NETSERVER_IPRANGETEXT_H

// The operator's table of IPv4 address ranges, as text: one range a line,
// fields split by blanks (runs of blanks count as one; a tab is part of a
// field): first address, last address, region code (decimal), a field that
// is not read, maintainer. Further fields are ignored. Lines end with "\n"
// or "\r\n" (tables written on Windows) and hold at most 999 characters.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace P2P {
namespace NetServer {

struct IPRangeEntry {
  uint32_t first = 0;   // host order
  uint32_t last = 0;    // host order, inclusive
  uint32_t region = 0;
  std::string mtnBy;    // at most IP_MTNBY_BYTES bytes
};

// Keyed by the range's first address.
typedef std::map<uint32_t, IPRangeEntry> IPRangeMap;

// The longest line, line end not counted.
const size_t IP_RANGE_MAX_LINE = 999;
// A maintainer is cut to this many bytes (never inside a UTF-8 sequence).
const size_t IP_MTNBY_BYTES = 3;

// Adds the ranges of the text in [data, data+size) to out; a first address
// already in out keeps its entry, so the earlier line wins. A line with at
// least two fields makes an entry: region 0 and an empty maintainer when
// those fields are missing. A line whose addresses are not dotted decimal
// IPv4 (four parts of 0 to 255, no leading zeros) or whose region is not a
// 32-bit decimal number adds nothing and is counted in *badLines (may be
// null). Reads only the given bytes. 0 on success; -1 when a line is longer
// than IP_RANGE_MAX_LINE, and then out holds what the lines before it gave.
int parseIPRangeText(const char* data, size_t size, IPRangeMap& out, size_t* badLines);

// Dotted text of a host-order address, as in the tables.
std::string dottedIP(uint32_t ip);

}  // namespace NetServer
}  // namespace P2P

#endif
