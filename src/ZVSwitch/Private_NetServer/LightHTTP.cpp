/*
 * Writes HTTP/1.1 requests by hand, sends them over a non-blocking ACE stream and turns the
 * answers into a source record, task records or a plain success flag. connectURL must run first,
 * since it opens the stream that the operations share. An operation then parses the URL again,
 * builds its request and hands it to exchange, which sends and reads under time limits.
 * getHttpData checks the status and finds the payload for the record readers, while finishPost
 * needs the status alone. Operations close the stream on success and on failure, so a further
 * request needs another connectURL.
 */
#include "Private_NetServer/LightHTTP.h"

#include <ace/INET_Addr.h>
#include <ace/Log_Msg.h>
#include <ace/UUID.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "Private_Switch/Ground/ConsoleOutputLock.h"
#include "Private_System/ErrorCode.h"
#include "Private_Util/URL.h"
#include "platform/Clock.h"
#include "platform/SysError.h"
#include "platform/Utf.h"

using P2P::System::ErrorCode;

namespace P2P {
namespace NetServer {

namespace {

const uint64_t kConnectLimitMs = 10000;
const uint64_t kReadLimitMs = 10000;
// A server that trickles bytes would otherwise hold the caller (the RS's
// role pool) without end: each byte starts a new read limit.
const uint64_t kExchangeLimitMs = 30000;
// The longest single wait on the socket: between two the clock seam is read
// again, so a test's fast clock ends a limit.
const uint64_t kWaitSliceMs = 100;
const int kChunkPauseMs = 10;
// The buffer sizes include one byte that exchange never fills: 1024 means chunks of at most 1023
// bytes.
const size_t kHeaderBuffer = 1024;
const size_t kSourceBuffer = 1024;
const size_t kTaskBuffer = 5120;
// 2 to the power of 32, the first size that does not fit the uint32_t written into the picture
// description.
const uint64_t kMaxFileSize = 0x100000000ULL;

// The Content-Type header carries it as it stands; in the body two hyphens go before it, and the
// closing line has two more after it.
const char* const kBoundary = "---------------------------7d725134303e8";

// Waits until h is ready for events or the clock seam reaches until: 1
// ready (an error or hang-up counts, the next call reports it), 0 the limit
// passed, -1 the wait itself failed.
int waitReady(ACE_HANDLE h, short events, uint64_t until) {
  for (;;) {
    const uint64_t now = zv::platform::monotonicMs();
    // Tested before the subtraction below, which would wrap if now had passed until. A limit
    // already reached returns 0 without looking at the socket.
    if (now >= until) return 0;
    pollfd p = {};
    p.fd = h;
    p.events = events;
    const int rc = ::poll(&p, 1, static_cast<int>(std::min(kWaitSliceMs, until - now)));
    if (rc > 0) return 1;
    // A slice that ran out and a signal both lead to another pass. With 250 ms left and nothing
    // happening, the slices are 100, 100 and 50 ms.
    if (rc < 0 && errno != EINTR) return -1;
  }
}

// Sends data whole on the non-blocking socket h before until.
bool sendAll(ACE_HANDLE h, const std::string& data, uint64_t until) {
  // Counts the bytes the kernel has accepted. send may take fewer than it was offered, and the
  // next pass goes on from there; empty data succeeds without touching the socket.
  size_t done = 0;
  while (done < data.size()) {
    if (waitReady(h, POLLOUT, until) != 1) return false;
    // With MSG_NOSIGNAL a connection closed by the peer gives an EPIPE error instead of a SIGPIPE,
    // which by default ends the process.
    const ssize_t n = ::send(h, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      // Even after a ready poll there may be no room; going back to the wait keeps until in force.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The system error of a failed call, never 0 (0 would read as success).
int systemError() {
  const int e = zv::platform::lastSystemError();
  return e != 0 ? e : EINVAL;
}

// Empty fields read as one space: ",," becomes ", ," however many follow.
std::string spreadEmptyFields(const std::string& body) {
  std::string out;
  out.reserve(body.size() + body.size() / 2);
  for (size_t i = 0; i < body.size(); ++i) {
    out += body[i];
    // Compares the input, not the growing output, so ",,," becomes ", , ,". A numeric field that
    // was empty then reads as 0.
    if (body[i] == ',' && i + 1 < body.size() && body[i + 1] == ',') out += ' ';
  }
  return out;
}

// Comma-ended fields of one text, read in turn.
class FieldReader {
 public:
  // Keeps a reference, so the text must outlive the reader; a temporary must not be passed.
  explicit FieldReader(const std::string& text) : text_(text) {}
  // The next field when a comma ends it.
  bool next(std::string& field) {
    // Text after the last comma is not a field here: for "a,b" the first call gives "a", the
    // second returns false and rest() gives "b".
    const size_t comma = text_.find(',', pos_);
    if (comma == std::string::npos) return false;
    field.assign(text_, pos_, comma - pos_);
    pos_ = comma + 1;
    return true;
  }
  std::string rest() const { return text_.substr(std::min(pos_, text_.size())); }

 private:
  const std::string& text_;
  size_t pos_ = 0;
};

// strtoul stops at the first character that is no digit, so "12x" gives 12 and text without a
// number gives 0, not an error. Callers narrow the result by a cast that keeps the low bits: "300"
// stored in a uint8_t is 44.
unsigned long decimal(const std::string& field) { return std::strtoul(field.c_str(), nullptr, 10); }

// The text is a UUID in the canonical form ACE writes.
bool canonicalUUID(const std::string& text) {
  // Judged by a round trip: the text is parsed, written out again and compared, so a spelling that
  // ACE would write differently is refused.
  ACE_Utils::UUID uuid;
  uuid.from_string(ACE_CString(text.c_str()));
  const ACE_CString* back = uuid.to_string();
  return back != nullptr && text == back->c_str();
}

// "%04d%02d%02d": year - 1900, month - 1, day; false when it does not scan.
bool readDay(const std::string& field, tm& out) {
  int y = 0, m = 0, d = 0;
  // The widths split digits that have no separators: "20240315" scans as 2024, 3 and 15 and is
  // stored as tm_year 124, tm_mon 2 and tm_mday 15.
  if (std::sscanf(field.c_str(), "%4d%2d%2d", &y, &m, &d) != 3) return false;
  out = tm();
  out.tm_year = y - 1900;
  out.tm_mon = m - 1;
  out.tm_mday = d;
  return true;
}

// "%04d%02d%02d %02d:%02d:%02d", stored as readDay does.
bool readTime(const std::string& field, tm& out) {
  int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
  // All six numbers must scan; a day without a time stops after three and is refused.
  if (std::sscanf(field.c_str(), "%4d%2d%2d %2d:%2d:%2d", &y, &m, &d, &hh, &mm, &ss) != 6) return false;
  out = tm();
  out.tm_year = y - 1900;
  out.tm_mon = m - 1;
  out.tm_mday = d;
  out.tm_hour = hh;
  out.tm_min = mm;
  out.tm_sec = ss;
  return true;
}

// One task record; false when a field is missing or unreadable.
bool readTask(const std::string& record, tagMediaTask& t) {
  // Fields are taken strictly by position. A return halfway leaves t partly filled, which does no
  // harm because readTaskRecords drops t when the result is false.
  FieldReader r(record);
  std::string f;
  if (!r.next(f)) return false;
  t.number1 = static_cast<uint32_t>(decimal(f));
  if (!r.next(f)) return false;
  t.number2 = static_cast<uint32_t>(decimal(f));
  if (!r.next(f)) return false;
  t.text = zv::platform::fromUtf8(f);
  uint8_t* bytes[] = {&t.byte1, &t.byte2, &t.byte3};
  for (uint8_t* b : bytes) {
    if (!r.next(f)) return false;
    *b = static_cast<uint8_t>(decimal(f));
  }
  if (!r.next(f) || !readDay(f, t.date)) return false;
  if (!r.next(f) || !readTime(f, t.time1)) return false;
  if (!r.next(f) || !readTime(f, t.time2)) return false;
  if (!r.next(f)) return false;
  t.value1 = static_cast<uint16_t>(decimal(f));
  if (!r.next(f)) return false;
  t.value2 = static_cast<uint8_t>(decimal(f));
  if (!r.next(f)) return false;
  if (!canonicalUUID(f)) {
    ACE_ERROR((LM_ERROR, "Discarded the uuid %C due to invalid\n", f.c_str()));
    return false;
  }
  t.uuid = f;
  if (!r.next(f)) return false;
  t.value3 = static_cast<uint16_t>(decimal(f));
  if (!r.next(f)) return false;
  t.value4 = static_cast<uint32_t>(decimal(f));
  if (!r.next(f)) return false;
  t.value5 = static_cast<uint16_t>(decimal(f));
  // No comma ends the last field, so it is taken as the rest of the record. An empty rest gives 0,
  // and text after its digits is ignored.
  t.value6 = static_cast<uint16_t>(decimal(r.rest()));
  t.value7 = 0;
  return true;
}

void printFailure(const char* text, int status) {
  P2P::Switch::printConsoleLine("\n" + std::string(text) + std::to_string(status));
}

// Ends without a line break, because formPost goes on with another header while the GET requests
// go on with the blank line.
std::string hostLine(const std::string& host, int port) {
  return "Host: " + host + ":" + std::to_string(port);
}

}  // namespace

// A null URL is kept as an empty one, which connectURL and splitURL both refuse.
LightHTTP::LightHTTP(const char* u) : url(u != nullptr ? u : "") {}

LightHTTP::LightHTTP(const LightHTTP& other) : url(other.url) {}

LightHTTP& LightHTTP::operator=(const LightHTTP& other) {
  if (this != &other) {
    // The open connection belongs to the old URL, so it goes before the URL changes. Assigning an
    // object to itself keeps the connection.
    closeStream();
    url = other.url;
  }
  return *this;
}

LightHTTP::~LightHTTP() { closeStream(); }

int LightHTTP::closeStream() {
  // Having nothing to close counts as success, so failure paths may call this whether or not the
  // stream was ever opened.
  if (stream.get_handle() == ACE_INVALID_HANDLE) return 0;
  return stream.close();
}

bool LightHTTP::connectURL() {
  if (url.empty()) {
    ACE_ERROR((LM_ERROR, "[LightHTTP::connectURL] url connectURL error(url is empty)!"));
    return false;
  }
  P2P::Util::URL parsed(url.c_str());
  if (parsed.ParseUrl() != 1 || parsed.getScheme() != P2P::Util::URL::SCHEME_HTTP || parsed.Host() == nullptr) {
    ACE_ERROR((LM_ERROR, "[LightHTTP::connectURL] url connectURL error(url format or protocol error)!"));
    return false;
  }
  // Drops a connection left from an earlier call, whose descriptor would otherwise leak. A URL
  // refused above leaves that connection open.
  closeStream();
  ACE_INET_Addr srv;
  errno = 0;
  // The lookup of a host name happens here, before the connect limit starts to run; AF_INET asks
  // for an IPv4 address.
  if (srv.set(static_cast<u_short>(parsed.Port()), parsed.Host(), 1, AF_INET) == -1) {
    const int e = systemError();
    ACE_ERROR((LM_ERROR, "[LightHTTP::connectURL] ACE_INET_Addr srv.set() error code %i , %p \n", e,
               "error message: "));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, e);
    return false;
  }
  // Started without waiting and finished below in short waits, so the 10 s
  // limit reads the clock seam.
  int e = 0;
  errno = 0;
  // With a zero timeout ACE starts the connect and returns at once. EWOULDBLOCK or EINPROGRESS
  // then means that it is still under way, not that it failed.
  if (connector.connect(stream, srv, &ACE_Time_Value::zero) == -1) {
    if (errno != EWOULDBLOCK && errno != EINPROGRESS) {
      e = systemError();
    } else {
      // The socket becomes writable when the connect ends, whether it worked or not, so SO_ERROR
      // has to be asked afterwards.
      const int ready = waitReady(stream.get_handle(), POLLOUT, zv::platform::monotonicMs() + kConnectLimitMs);
      int soError = 0;
      socklen_t len = sizeof soError;
      if (ready == 0) {
        // A passed limit leaves no error of its own, so one is set by hand; with e still 0 the
        // code below would take the connect as done.
        errno = ETIME;
        e = zv::platform::lastSystemError();
      } else if (ready < 0) {
        e = systemError();
      } else if (::getsockopt(stream.get_handle(), SOL_SOCKET, SO_ERROR, &soError, &len) != 0) {
        e = systemError();
      } else if (soError != 0) {
        errno = soError;
        e = zv::platform::lastSystemError();
      }
    }
  }
  if (e != 0) {
    // Closing may change errno, and %p in the log below prints the text that belongs to errno.
    const int saved = errno;
    closeStream();
    errno = saved;
    ACE_ERROR((LM_ERROR, "[LightHTTP::connectURL] connect srv error code %i , %p \n", e, "error message: "));
    ACE_ERROR((LM_ERROR, "failed to connect to url:%C", url.c_str()));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, e);
    return false;
  }
  // Every later send and read waits on the socket itself.
  stream.enable(ACE_NONBLOCK);
  return true;
}

bool LightHTTP::splitURL(const char* op, std::string& host, int& port, std::string& path) const {
  P2P::Util::URL parsed(url.c_str());
  if (url.empty() || parsed.ParseUrl() != 1 || parsed.getScheme() != P2P::Util::URL::SCHEME_HTTP ||
      parsed.Host() == nullptr) {
    ACE_ERROR((LM_ERROR, "[LightHTTP::%C] url connectURL error(url format or protocol error)!", op));
    return false;
  }
  // The outputs are written only after all checks have passed, so a refused URL leaves them
  // untouched.
  host = parsed.Host();
  port = parsed.Port();
  // An empty path is allowed, since the requests write the leading slash themselves and then ask
  // for "/".
  path = parsed.getDir() != nullptr ? parsed.getDir() : "";
  return true;
}

bool LightHTTP::addBodyChunk(std::string& gathered, const char* chunk, size_t n) {
  // "</body>" may have begun in an earlier chunk.
  const size_t from = gathered.size() >= 6 ? gathered.size() - 6 : 0;
  // strnlen ends the chunk at a zero byte, so the gathered text never holds one and the C string
  // functions that read it later see all of it.
  gathered.append(chunk, ::strnlen(chunk, n));
  const size_t end = gathered.find("</body>", from);
  if (end == std::string::npos) return false;
  // For "x\r\n</body>" find gives 3 and the text is cut to its first character, "x". A tag nearer
  // to the start than two characters leaves an empty text.
  gathered.resize(end >= 2 ? end - 2 : 0);
  return true;
}

bool LightHTTP::addHeaderChunk(std::string& gathered, const char* chunk, size_t n) {
  // Three of the blank line's four characters may have come before: "\r\n\r" followed by "\n" in
  // the next chunk is still found.
  const size_t from = gathered.size() >= 3 ? gathered.size() - 3 : 0;
  gathered.append(chunk, ::strnlen(chunk, n));
  return gathered.find("\r\n\r\n", from) != std::string::npos;
}

bool LightHTTP::exchange(const std::string& request, size_t bufferSize, bool bodyForm, std::string& answer) {
  const ACE_HANDLE h = stream.get_handle();
  // One end covers the sending and all the reads together.
  const uint64_t exchangeEnd = zv::platform::monotonicMs() + kExchangeLimitMs;
  if (h == ACE_INVALID_HANDLE || !sendAll(h, request, exchangeEnd)) {
    closeStream();
    return false;
  }
  std::vector<char> buffer(bufferSize);
  for (;;) {
    // A wait that begins 25 s into the exchange would have its read limit at 35 s, but the
    // exchange ends at 30 s, so it gets 5 s.
    const uint64_t until = std::min(zv::platform::monotonicMs() + kReadLimitMs, exchangeEnd);
    if (waitReady(h, POLLIN, until) != 1) {
      closeStream();
      return false;
    }
    std::fill(buffer.begin(), buffer.end(), '\0');
    ssize_t n;
    do {
      n = ::recv(h, buffer.data(), bufferSize - 1, 0);
    } while (n < 0 && errno == EINTR);
    // Readiness without data is no failure; the next wait gets a fresh read limit under the same
    // exchange end.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    // 0 means that the peer has closed. Text gathered so far is not enough, because the mark that
    // ends the answer has not come.
    if (n <= 0) {
      closeStream();
      return false;
    }
    const size_t got = static_cast<size_t>(n);
    // The end mark decides when the answer is complete; a Content-Length is not read. On success
    // the stream stays open for the caller to close.
    if (bodyForm ? addBodyChunk(answer, buffer.data(), got) : addHeaderChunk(answer, buffer.data(), got)) return true;
    // Pacing between chunks, not a limit: a real pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(kChunkPauseMs));
  }
}

const char* LightHTTP::getHttpData(const char* answer, bool wantBody, int& status) {
  if (answer == nullptr) return nullptr;
  const char* line = std::strstr(answer, "HTTP/1.1 ");
  if (line == nullptr) return nullptr;
  // "HTTP/1.1 " is nine characters long, so this points at the status digits.
  const char* after = line + 9;
  // No digit is added once code has reached 100000, so a long run of digits cannot overflow it.
  // "200 OK" stops at the space with 200.
  long code = 0;
  for (const char* p = after; *p >= '0' && *p <= '9'; ++p)
    if (code < 100000) code = code * 10 + (*p - '0');
  // An answer without a status line has returned before this, so status still holds the 0 that
  // callers put there.
  status = static_cast<int>(code);
  if (status != 200) return nullptr;
  if (!wantBody) return after;
  // Looking for "<body>" from the blank line on keeps header text from being taken for the tag.
  const char* blank = std::strstr(after, "\r\n\r\n");
  if (blank == nullptr) return nullptr;
  const char* body = std::strstr(blank, "<body>");
  if (body == nullptr) return nullptr;
  // A body shorter than the two characters after "<body>" is empty.
  const size_t left = std::strlen(body);
  // 8 is the six characters of "<body>" plus two, so "<body>\r\nabc" gives "abc". For "<body>x"
  // left is 7 and the result points at the terminating zero.
  return body + std::min<size_t>(left, 8);
}

int LightHTTP::readSourceRecord(const std::string& body, P2P::Network::Source& out) {
  const std::string text = spreadEmptyFields(body);
  FieldReader r(text);
  std::string f;
  if (!r.next(f)) return -1;
  if (!canonicalUUID(f)) {
    ACE_ERROR((LM_ERROR, "[LightHTTP::getSourceInfo]Discarded the uuid %C due to invalid\n", f.c_str()));
    return -1;
  }
  out.setUUID(f);
  if (!r.next(f)) return -1;
  out.setName(zv::platform::fromUtf8(f).c_str());
  // Two fields are read only to keep the position; the bit rate becomes 0 whatever they hold.
  if (!r.next(f)) return -1;
  if (!r.next(f)) return -1;
  out.setBitRate(0);
  if (!r.next(f)) return -1;
  out.setURL(zv::platform::fromUtf8(f).c_str());
  if (!r.next(f)) return -1;
  out.setCfgNum(static_cast<unsigned char>(decimal(f)));
  if (!r.next(f)) return -1;
  if (!r.next(f)) return -1;
  // Cut to the low byte before the range test, so that the value tested is the value stored: "258"
  // counts as type 2.
  const unsigned type = static_cast<unsigned>(decimal(f) & 0xFF);
  if (type < 1 || type > 6) {
    ACE_ERROR((LM_ERROR, "[LightHTTP::getSourceInfo]invalid source type%u\n", type));
    return -1;
  }
  out.setSourceType(static_cast<unsigned char>(type));
  // From here on a record cut short is still a source.
  if (!r.next(f)) return 0;
  out.setMtnBy(f == "null" ? "UNK" : f.c_str());
  if (!r.next(f)) return 0;
  out.setRegionCode(static_cast<unsigned int>(decimal(f)));
  if (!r.next(f) || !r.next(f)) return 0;
  if (!r.next(f)) return 0;
  out.setPISec(static_cast<unsigned short>(decimal(f)));
  // This field needs a comma after it too. A record that ends right behind its digits returns 0
  // and leaves the write flag unset here.
  if (!r.next(f)) return 0;
  out.setWriteDisc(decimal(f) != 0);
  return 1;
}

void LightHTTP::readTaskRecords(const std::string& body, std::list<tagMediaTask>& out) {
  const std::string text = spreadEmptyFields(body);
  size_t from = 0;
  for (;;) {
    // The text after the last bar is a record as well, so "a|b" holds two. After a closing bar
    // comes an empty record, which readTask refuses at its first field.
    const size_t bar = text.find('|', from);
    const std::string record = text.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
    // A new task for each record keeps fields of a refused one out of the next.
    tagMediaTask t;
    if (readTask(record, t)) out.push_back(t);
    if (bar == std::string::npos) break;
    from = bar + 1;
  }
}

bool LightHTTP::getSourceInfo(const char* query, P2P::Network::Source& out) {
  std::string host, path;
  int port = 0;
  if (!splitURL("getSourceInfo", host, port, path)) {
    closeStream();
    return false;
  }
  const std::string request = "GET /" + path + " HTTP/1.1\r\n" + hostLine(host, port) + "\r\n\r\n" +
                              (query != nullptr ? query : "") + "\r\n\r\n";
  std::string answer;
  if (!exchange(request, kSourceBuffer, true, answer)) return false;
  int status = 0;
  // body points into answer, which must stay unchanged until the record has been read.
  const char* body = getHttpData(answer.c_str(), true, status);
  if (body == nullptr) {
    // A null body with status 200 means that no "<body>" was found after the headers; that case
    // fails without a console line.
    if (status != 200) printFailure("failed to get source info,status code from web server:", status);
    closeStream();
    return false;
  }
  if (*body == '\0') {
    closeStream();
    return false;
  }
  const int read = readSourceRecord(body, out);
  if (read < 0) {
    closeStream();
    return false;
  }
  // Set only once the record is accepted: after a refusal out may hold some new fields, but this
  // call has not marked it.
  out.setOK();
  const int closed = closeStream();
  // A record cut short after its type succeeds whatever the close returned; a whole one needs the
  // close to succeed too.
  return read == 0 || closed == 0;
}

bool LightHTTP::finishPost(const std::string& answer, const char* failureText) {
  int status = 0;
  if (getHttpData(answer.c_str(), false, status) == nullptr) {
    // A printed status of 0 means that the answer had no "HTTP/1.1 " status line.
    if (status != 200) printFailure(failureText, status);
    closeStream();
    return false;
  }
  return closeStream() == 0;
}

namespace {

std::string formPost(const std::string& path, const std::string& host, int port, const std::string& body) {
  // Content-Length counts body alone, not the line breaks sent after it: "ChannelInfo=abc" gives
  // 15.
  return "POST /" + path + " HTTP/1.1\r\n" + "Content-Type: application/x-www-form-urlencoded\r\n" +
         hostLine(host, port) + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body + "\r\n\r\n";
}

}  // namespace

bool LightHTTP::postSourceInfo(const char* text) {
  std::string host, path;
  int port = 0;
  if (!splitURL("postSourceInfo", host, port, path)) {
    closeStream();
    return false;
  }
  const std::string request = formPost(path, host, port, "ChannelInfo=" + std::string(text != nullptr ? text : ""));
  std::string answer;
  // The header form stops reading at the blank line, which is enough because finishPost looks at
  // the status only.
  if (!exchange(request, kHeaderBuffer, false, answer)) return false;
  return finishPost(answer, "failed to post source info,status code from web server:");
}

bool LightHTTP::postChangedSrc(const char* text) {
  std::string host, path;
  int port = 0;
  if (!splitURL("postChangedSrc", host, port, path)) {
    closeStream();
    return false;
  }
  const std::string request = formPost(path, host, port, "ChannelInfo=" + std::string(text != nullptr ? text : ""));
  // The request sent is built as in postSourceInfo, but here it also goes to the log whole, text
  // included.
  ACE_DEBUG((LM_INFO, "[LightHTTP::postChangedSrc]%C", request.c_str()));
  std::string answer;
  if (!exchange(request, kHeaderBuffer, false, answer)) return false;
  return finishPost(answer, "failed to post changed source,status code from web server:");
}

bool LightHTTP::saveRecordInfo(const tagRecordInfo& r) {
  std::string host, path;
  int port = 0;
  if (!splitURL("saveRecordInfo", host, port, path)) {
    closeStream();
    return false;
  }
  char when[64];
  // tm counts years from 1900 and months from 0, so tm_year 124, tm_mon 2 and tm_mday 5 print as
  // "20240305". The comma inside the format makes date and time two fields.
  std::snprintf(when, sizeof when, "%04d%02d%02d,%02d%02d%02d", r.time.tm_year + 1900, r.time.tm_mon + 1,
                r.time.tm_mday, r.time.tm_hour, r.time.tm_min, r.time.tm_sec);
  const std::string body = std::to_string(r.number) + "," + std::to_string(r.type) + "," +
                           zv::platform::toUtf8(r.text1) + "," + std::to_string(r.value1) + "," + r.key1 + "," +
                           when + "," + r.key2 + "," + zv::platform::toUtf8(r.text2);
  std::string answer;
  if (!exchange(formPost(path, host, port, body), kHeaderBuffer, false, answer)) return false;
  return finishPost(answer, "failed to save record info,status code from web server:");
}

bool LightHTTP::saveShotInfo(const tagShotInfo& s) {
  std::string host, path;
  int port = 0;
  if (!splitURL("saveShotInfo", host, port, path)) {
    closeStream();
    return false;
  }
  const std::string picture = zv::platform::toUtf8(s.picturePath);
  // The name stands inside a quoted header value.
  FILE* file = picture.find_first_of("\"\r\n") == std::string::npos ? std::fopen(picture.c_str(), "rb") : nullptr;
  // Also null for a path with a quote or a line break, which would end the header value early; it
  // fails like a file that does not open.
  if (file == nullptr) {
    ACE_ERROR((LM_ERROR, "fail to open file:%W", s.picturePath.c_str()));
    closeStream();
    return false;
  }
  std::string content;
  // The size is tested before the resize, so a refused one allocates nothing.
  bool readWhole = s.fileSize < kMaxFileSize;
  if (readWhole) {
    content.resize(static_cast<size_t>(s.fileSize));
    // A file shorter than fileSize fails here, and of a longer one only the first fileSize bytes
    // are read. Size 0 passes with empty content.
    readWhole = std::fread(&content[0], 1, content.size(), file) == content.size();
  }
  std::fclose(file);
  if (!readWhole) {
    ACE_ERROR((LM_ERROR, "fail to read file content:%W", s.picturePath.c_str()));
    closeStream();
    return false;
  }
  char day[32], clock[32];
  // No offsets are added, unlike in saveRecordInfo: for March 2024 the caller stores 2024 and 3.
  std::snprintf(day, sizeof day, "%04d%02d%02d", s.time.tm_year, s.time.tm_mon, s.time.tm_mday);
  std::snprintf(clock, sizeof clock, "%02d%02d%02d", s.time.tm_hour, s.time.tm_min, s.time.tm_sec);
  const std::string description =
      std::to_string(s.number) + "," + std::to_string(s.type) + "," + zv::platform::toUtf8(s.text1) + "," +
      std::to_string(static_cast<uint32_t>(s.fileSize)) + "," + day + "," + clock + "," +
      zv::platform::toUtf8(s.text2) + "," + std::to_string(s.value1) + "," + std::to_string(s.value2) + "," +
      std::to_string(s.value3) + "," + std::to_string(s.value4);
  const std::string first = std::string("--") + kBoundary +
                            "\r\nContent-Disposition: form-data; name=\"picInfo\"\r\n\r\n" + description + "\r\n--" +
                            kBoundary + "\r\nContent-Disposition: form-data; name=\"picFile\"; filename=\"" +
                            picture + "\"\r\nContent-Type: image/pjpeg\r\n\r\n";
  // The line break in front belongs to the boundary, not to the picture's bytes.
  const std::string closing = std::string("\r\n--") + kBoundary + "--\r\n\r\n";
  // Built after the body pieces because it needs their sizes. The final line breaks are part of
  // closing and so, unlike in formPost, are counted.
  const std::string header = "POST /" + path + " HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=" +
                             kBoundary + "\r\n" + hostLine(host, port) + "\r\nContent-Length: " +
                             std::to_string(first.size() + content.size() + closing.size()) + "\r\n\r\n";
  std::string answer;
  if (!exchange(header + first + content + closing, kHeaderBuffer, false, answer)) return false;
  return finishPost(answer, "failed to save shot info,status code from web server:");
}

bool LightHTTP::queryTask(const char* query, const tm& day, std::list<tagMediaTask>& out) {
  std::string host, path;
  int port = 0;
  if (!splitURL("queryTask", host, port, path)) {
    closeStream();
    return false;
  }
  char date[32];
  // Printed as the fields stand: "20240305" needs tm_year 2024 and tm_mon 3.
  std::snprintf(date, sizeof date, "%04d%02d%02d", day.tm_year, day.tm_mon, day.tm_mday);
  const std::string request = "GET /" + path + " HTTP/1.1\r\n" + hostLine(host, port) + "\r\n\r\n" +
                              (query != nullptr ? query : "") + "," + date + "\r\n\r\n";
  std::string answer;
  // No close is needed on this way out, as exchange closes the stream whenever it returns false.
  if (!exchange(request, kTaskBuffer, true, answer)) {
    ACE_ERROR((LM_ERROR, "time out,receive nothing!"));
    return false;
  }
  int status = 0;
  const char* body = getHttpData(answer.c_str(), true, status);
  if (body == nullptr || *body == '\0') {
    if (status != 200) {
      printFailure("failed to query task,status code from web server:", status);
      ACE_ERROR((LM_ERROR, "failed to query task,status code from web server:%u", static_cast<unsigned>(status)));
    }
    closeStream();
    return false;
  }
  // Earlier entries of out stay. An answer without a single readable record adds nothing and is
  // still no failure.
  readTaskRecords(body, out);
  // The records already added remain in out even when a failed close makes the result false.
  if (closeStream() != 0) {
    ACE_ERROR((LM_ERROR, "disconnect error!"));
    return false;
  }
  return true;
}

}  // namespace NetServer
}  // namespace P2P
