#ifndef ZV_NETSERVER_LIGHTHTTP_H
#define ZV_NETSERVER_LIGHTHTTP_H

// The small HTTP/1.1 client with which the server roles talk to the
// service's web servers: one object per exchange, connectURL opens the
// connection, one operation sends one request, reads its answer and closes
// the connection again. The URL comes from the caller (configuration); a
// host name in it is looked up on the caller's thread, so it is never used
// on a reactor thread.

#include <ace/SOCK_Connector.h>
#include <ace/SOCK_Stream.h>

#include <cstdint>
#include <ctime>
#include <list>
#include <string>

#include "Private_Network/Source.h"

namespace P2P {
namespace NetServer {

// A picture and its description for saveShotInfo.
struct tagShotInfo {
  uint32_t number = 0;
  uint8_t type = 0;
  std::wstring text1;
  // The size of the picture file in bytes; exactly this many are sent.
  uint64_t fileSize = 0;
  // Written as its fields stand (no 1900 or month offset added).
  tm time = {};
  std::wstring text2;
  uint32_t value1 = 0;
  uint16_t value2 = 0;
  uint16_t value3 = 0;
  uint8_t value4 = 0;
  std::wstring picturePath;
};

// A record description for saveRecordInfo.
struct tagRecordInfo {
  uint32_t number = 0;
  uint8_t type = 0;
  std::wstring text1;
  uint16_t value1 = 0;
  std::string key1;
  // A C tm: year since 1900, month 0 to 11.
  tm time = {};
  std::string key2;
  std::wstring text2;
};

// One record of a task query's answer.
struct tagMediaTask {
  uint32_t number1 = 0;
  uint32_t number2 = 0;
  std::wstring text;
  uint8_t byte1 = 0;
  uint8_t byte2 = 0;
  uint8_t byte3 = 0;
  // A day: hour, minute and second 0.
  tm date = {};
  tm time1 = {};
  tm time2 = {};
  uint16_t value1 = 0;
  uint8_t value2 = 0;
  // Always a UUID in canonical text.
  std::string uuid;
  uint16_t value3 = 0;
  uint32_t value4 = 0;
  uint16_t value5 = 0;
  uint16_t value6 = 0;
  uint8_t value7 = 0;
};

class LightHTTPProbe;

// Used by one thread at a time (the RS's role pool, the persistence's
// background fetch); takes no lock. Every operation but connectURL closes the
// connection before it returns; texts go out and come in as UTF-8.
class LightHTTP {
 public:
  explicit LightHTTP(const char* url);
  // A copy takes the URL only: its stream starts unconnected, so two objects
  // never close one descriptor.
  LightHTTP(const LightHTTP& other);
  LightHTTP& operator=(const LightHTTP& other);
  // Closes a connection that no operation used.
  ~LightHTTP();

  // Opens the connection to the URL's host and port within 10 s. False with
  // a log for an empty or unusable URL; for a bad address or a failed
  // connect also the thread's last error {TYPE_ACE, system error}.
  bool connectURL();

  // GET of the URL with query after the blank line; the answer's body is
  // one source record, read into out (setOK on success).
  bool getSourceInfo(const char* query, P2P::Network::Source& out);
  // POST of text as the form field "ChannelInfo", sent as it stands.
  bool postSourceInfo(const char* text);
  bool postChangedSrc(const char* text);
  // Multipart upload of the description and the picture file, read whole.
  bool saveShotInfo(const tagShotInfo& s);
  bool saveRecordInfo(const tagRecordInfo& r);
  // GET with query and ",YYYYMMDD" of day; the answer's records are
  // appended to out (records with an invalid uuid or a missing field are skipped).
  bool queryTask(const char* query, const tm& day, std::list<tagMediaTask>& out);

 private:
  friend class LightHTTPProbe;

  // The answer's status (0 when no "HTTP/1.1 " status line) goes to status.
  // Null for a missing status line or a status other than 200; without
  // wantBody the text after "HTTP/1.1 ", with it the body: the text that
  // follows "<body>" and two more characters (empty when the answer ends
  // sooner). Reads only up to answer's terminating zero.
  static const char* getHttpData(const char* answer, bool wantBody, int& status);
  // A source record (",," already or not yet spread): -1 refused, 0 cut
  // short after the type was accepted, 1 whole. Fields read so far stay in out.
  static int readSourceRecord(const std::string& body, P2P::Network::Source& out);
  // The records of a task answer appended to out.
  static void readTaskRecords(const std::string& body, std::list<tagMediaTask>& out);
  // Adds a chunk to an answer read in the body form: true once "</body>"
  // stands in the gathered text, which is then cut two characters before it.
  static bool addBodyChunk(std::string& gathered, const char* chunk, size_t n);
  // The header form: true once the gathered text holds the blank line.
  static bool addHeaderChunk(std::string& gathered, const char* chunk, size_t n);

  // Parses url into host, port and path; false (with op's log) when it cannot.
  bool splitURL(const char* op, std::string& host, int& port, std::string& path) const;
  // Sends request whole and reads the answer; false (stream closed) when the
  // send fails or a read returns nothing.
  bool exchange(const std::string& request, size_t bufferSize, bool bodyForm, std::string& answer);
  // A POST operation's end: parse the header answer, print text with the
  // status on failure, close.
  bool finishPost(const std::string& answer, const char* failureText);
  // 0 when closing succeeded.
  int closeStream();

  ACE_SOCK_Connector connector;
  ACE_SOCK_Stream stream;
  std::string url;
};

}  // namespace NetServer
}  // namespace P2P

#endif
