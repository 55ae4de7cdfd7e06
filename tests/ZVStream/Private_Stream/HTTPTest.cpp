// The line readers over request and answer text, the HTTP date text beside
// date(1), and the reader against python3's http.server on 127.0.213.0/24.
#include "Private_Stream/HTTP.h"

#include "Private_Stream/MemStream.h"
#include "Private_Stream/SocketStream.h"
#include "common/TestProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using P2P::P2PStream::HTTP;
using P2P::P2PStream::MemStream;
using P2P::P2PStream::RTSP;
using P2P::P2PStream::SocketStream;

namespace {

// A memory stream over text; the reader keeps a pointer to it.
struct TextStream {
  // Members are initialised in the order they are declared, so bytes has to stay ahead of stream,
  // which is built on the address of its characters. A copied TextStream would go on reading the
  // first one's buffer.
  explicit TextStream(const std::string& text) : bytes(text), stream(&bytes[0], static_cast<int>(bytes.size())) {}
  std::string bytes;
  MemStream stream;
};

// The result tells whether the line held any text, not whether it was a proper header: a line
// without a colon still gives true, and only the blank line that ends the headers gives false. A
// missing colon leaves a null value, while a colon with nothing behind it leaves an empty string.
TEST(HTTPTest, ReadHeaderSplitsNameAndValue) {
  struct Case {
    const char* line;
    bool result;
    const char* value;  // nullptr: no value
  } cases[] = {
      {"Host: 127.0.213.9\r\n", true, "127.0.213.9"},
      {"Pragma:\t  no-cache, rate=1.000\r\n", true, "no-cache, rate=1.000"},
      {"Range: npt=0.000-\n", true, "npt=0.000-"},
      {"Empty:\r\n", true, ""},
      {"NoColonHere\r\n", true, nullptr},
      {"\r\n", false, nullptr},
      {"\n", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TextStream t(std::string("Before: x\r\n") + c.line);
    HTTP reader(&t.stream);
    ASSERT_TRUE(reader.readHeader());  // leaves a value behind that must not survive
    EXPECT_EQ(c.result, reader.readHeader());
    if (c.value == nullptr)
      EXPECT_EQ(nullptr, reader.headerValue());
    else
      EXPECT_STREQ(c.value, reader.headerValue());
  }
}

// The code is taken from the second word whatever protocol name stands first and however many
// spaces lie between. A line with no second word gives 0, which keeps it apart from the -1 of a
// failed read.
TEST(HTTPTest, StatusCodeIsTheSecondWord) {
  struct Case {
    const char* line;
    int code;
  } cases[] = {
      {"HTTP/1.0 404 Not Found\r\n", 404},
      {"HTTP/1.1   200 OK\r\n", 200},
      {"RTSP/1.0 454 Session Not Found\r\n", 454},
      {"ICY 200 OK\r\n", 200},
      {"garbage\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TextStream t(c.line);
    RTSP reader(&t.stream);
    EXPECT_EQ(c.code, reader.readStatusCode());
  }
}

// The socket was never connected, so no line can be read. readHeader answers false here just as it
// does for the blank line, so its result alone does not tell a failed read from the end of the
// headers.
TEST(HTTPTest, ReadsFailOnAClosedSocket) {
  SocketStream closed;
  HTTP reader(&closed);
  EXPECT_EQ(-1, reader.readStatusCode());
  EXPECT_FALSE(reader.readHeader());
  EXPECT_EQ(nullptr, reader.headerValue());
}

TEST(HTTPTest, TextTests) {
  TextStream t("GET /live.asf HTTP/1.0\r\n");
  HTTP reader(&t.stream);
  // The count leaves out the line ending: 22 characters of text, though the line has 24 with its
  // CR and LF.
  ASSERT_EQ(22, reader.readFirstLine());
  EXPECT_TRUE(reader.startsWith("GET "));
  EXPECT_FALSE(reader.startsWith("DESCRIBE"));
  EXPECT_TRUE(reader.hasText("live.asf"));
  EXPECT_FALSE(reader.hasText("\r"));
}

// The name only decides whether there is a result at all; the value starts after the first equals
// sign of the line. Asking the first line for xPlayStrm therefore gives 123456 and not 1. A name
// that is absent gives null, and a name on a line with no equals sign gives an empty string.
TEST(HTTPTest, ParameterIsTheTextAfterTheLinesFirstEquals) {
  const std::string longValue(100, '7');
  struct Case {
    const char* line;
    const char* name;
    const char* value;  // nullptr: not found
  } cases[] = {
      {"Pragma: client-id=123456,xPlayStrm=1", "client-id", "123456"},
      // The first "=" belongs to another parameter, and its value is taken.
      {"Pragma: client-id=123456,xPlayStrm=1", "xPlayStrm", "123456"},
      {"Session: 1234;timeout=60", "timeout", "60"},
      {"Transport: RTP/AVP;unicast;client_port=5000-5001", "client_port", "5000-5001"},
      {"Pragma: no-cache", "client-id", nullptr},
      {"Pragma: client-id", "client-id", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TextStream t(std::string(c.line) + "\r\n");
    HTTP reader(&t.stream);
    ASSERT_TRUE(reader.readHeader());
    char* v = reader.getParameter(c.name);
    if (c.value == nullptr)
      EXPECT_EQ(nullptr, v);
    else
      EXPECT_STREQ(c.value, v);
  }
  TextStream t("Pragma: max-duration=" + longValue + ",x\r\n");
  HTTP reader(&t.stream);
  ASSERT_TRUE(reader.readHeader());
  // Of the 100 digits the first 63 come back: a long value is cut, not refused.
  EXPECT_EQ(longValue.substr(0, 63), reader.getParameter("max-duration"));

  TextStream n("Pragma: stream-offset=4294,x\r\n");
  HTTP numbers(&n.stream);
  ASSERT_TRUE(numbers.readHeader());
  ASSERT_NE(nullptr, numbers.getParameter("stream-offset"));
  // parameterAsInt takes no name and converts the value that getParameter found last, so that call
  // has to come first.
  EXPECT_EQ(4294, numbers.parameterAsInt());
}

std::string dateOf(time_t t) {
  // LC_ALL=C keeps the day and month names English. The -R form ends in +0000, which is turned
  // into GMT below: time 0 prints as "Thu, 01 Jan 1970 00:00:00 +0000".
  std::string cmd = "LC_ALL=C date -u -R -d @" + std::to_string(static_cast<long long>(t));
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[128] = {0};
  if (p == nullptr) return "";
  if (std::fgets(buf, sizeof buf, p) == nullptr) buf[0] = 0;
  ::pclose(p);
  std::string s(buf);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  size_t z = s.rfind("+0000");
  if (z != std::string::npos) s.replace(z, 5, "GMT");
  return s;
}

TEST(HTTPTest, DateTextIsRfc1123InUtc) {
  const time_t times[] = {0, 951782400 /* 29 Feb 2000 */, 1798533554, 1767225599 /* a year's last second */,
                          1000000000};
  for (time_t t : times) {
    SCOPED_TRACE(t);
    EXPECT_EQ(dateOf(t), HTTP::dateText(t));
  }
  EXPECT_EQ(29u, HTTP::dateText().size());
}

// A real HTTP server's answer read line by line over the socket stream.
TEST(HTTPTest, ReadsTheAnswerOfPythonsHttpServer) {
  const char* ip = "127.0.213.20";
  const unsigned short port = 21320;
  char dir[] = "/tmp/zvhttptestXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  zvtest::TestProcess server;
  server.dieWithTest();
  // The -u option stops Python from buffering its output, so the line awaited below arrives as
  // soon as the server listens.
  ASSERT_TRUE(server.start({"/usr/bin/python3", "-u", "-m", "http.server", "--bind", ip, "--directory", dir,
                            std::to_string(port)}));
  ASSERT_TRUE(server.waitForOutput("Serving HTTP", 10000)) << server.output();

  SocketStream s;
  ASSERT_EQ(1, s.connect(ACE_INET_Addr(port, ip, AF_INET), ACE_Time_Value(5, 0)));
  const std::string request = "GET /missing.asf HTTP/1.0\r\nHost: 127.0.213.20\r\n\r\n";
  ASSERT_EQ(static_cast<int>(request.size()), s.write(request.data(), static_cast<int>(request.size())));
  HTTP reader(&s);
  EXPECT_EQ(404, reader.readStatusCode());
  std::string date;
  int headers = 0;
  // readStatusCode has already consumed the status line, so this starts at the first header and
  // ends at the blank line.
  while (reader.readHeader()) {
    ++headers;
    if (reader.startsWith("Date:") && reader.headerValue() != nullptr) date = reader.headerValue();
  }
  EXPECT_GT(headers, 1);
  // The server's own date uses the same form, to the second.
  ASSERT_EQ(29u, date.size()) << date;
  // Only the weekday and the zone are compared, since the clock may have moved on since the server
  // wrote its date.
  EXPECT_EQ(date.substr(0, 5), HTTP::dateText().substr(0, 5));
  EXPECT_EQ(" GMT", date.substr(25));
  server.signal(SIGTERM);
  server.stop();
  std::system((std::string("rm -rf ") + dir).c_str());
}

}  // namespace
