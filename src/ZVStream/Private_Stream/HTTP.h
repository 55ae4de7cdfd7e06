#ifndef ZV_STREAM_HTTP_H
#define ZV_STREAM_HTTP_H

#include "Private_Stream/Stream.h"

#include <ctime>
#include <string>

namespace P2P {
namespace P2PStream {

// Reads the request and answer lines of HTTP (and, as RTSP, of RTSP) one at
// a time into its own buffer and picks headers, status codes and parameters
// out of the last line. The stream is not owned and must outlive the reader.
// One thread at a time.
class HTTP {
 public:
  static const int kLineSize = 8192;
  static const int kParameterSize = 64;

  explicit HTTP(Stream* stream);

  // What the stream's readLine returned: the line's length, or -1.
  int readFirstLine();
  // False at an empty line or a failed read (the value is then null); else
  // true, with the value after the first ":" and its blanks, or null when
  // the line has no ":".
  bool readHeader();
  char* headerValue() { return m_value; }
  bool hasText(const char* text) const;
  bool startsWith(const char* text) const;
  // The number after the first word of a new line ("HTTP/1.0 404 Not Found"
  // gives 404); -1 when the line cannot be read.
  int readStatusCode();
  // When the line holds name: the text after the line's first "=" up to the
  // next "," (or the end), at most 63 bytes; null when the name is absent.
  // The result points into this reader and lives until the next call.
  char* getParameter(const char* name);
  int parameterAsInt() const;

  const char* line() const { return m_line; }

  // "Tue, 29 Dec 2026 08:29:14 GMT" (RFC 1123) for the current time.
  static std::string dateText();
  static std::string dateText(time_t utc);

 private:
  char m_line[kLineSize];
  Stream* m_stream;
  char* m_value;
  char m_parameter[kParameterSize];
};

// The same reader on an RTSP connection.
class RTSP : public HTTP {
 public:
  explicit RTSP(Stream* stream) : HTTP(stream) {}
};

}  // namespace P2PStream
}  // namespace P2P

#endif
