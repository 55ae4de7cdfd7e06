#ifndef ZV_UTIL_LOGFRAME_H
#define ZV_UTIL_LOGFRAME_H

#include <ace/Log_Record.h>

#include <cstddef>
#include <string>

namespace P2P {
namespace Util {

// One log record on the wire between a log client and the log server:
//   byte 0     sender's byte order (1 little-endian, 0 big-endian)
//   bytes 1-3  padding
//   bytes 4-7  body length, unsigned 32-bit in the sender's byte order
//   body       CDR in the sender's byte order: priority (u32), microseconds
//              (u32), seconds (i64), text length (u32), text bytes (UTF-8)
// Stateless; any thread.
class LogFrame {
 public:
  static constexpr size_t HEADER_SIZE = 8;
  // Largest body the server accepts: an ACE record is at most a few KB.
  static constexpr size_t MAX_BODY = 16384;

  enum ParseResult { NEED_MORE = 0, FRAME = 1, BAD = -1 };

  // Appends one frame for record to out, in this host's byte order. A text
  // longer than a body can hold is cut (never inside a UTF-8 sequence).
  static void encode(const ACE_Log_Record& record, std::string& out);

  // Looks only at [data, data+len). FRAME: one whole frame was decoded into
  // record and *used holds its size. NEED_MORE: the frame is not complete yet.
  // BAD: an empty or oversized body, or a body that does not decode. Invalid
  // UTF-8 in the text becomes U+FFFD.
  static ParseResult parse(const char* data, size_t len, size_t* used, ACE_Log_Record& record);
};

}  // namespace Util
}  // namespace P2P

#endif
