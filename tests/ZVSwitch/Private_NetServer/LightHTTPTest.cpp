// The web-server client against a recording stand-in server (a python3
// process) and against nginx. Each case has its own address of 127.0.187.0/24.

#include "Private_NetServer/LightHTTP.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Private_System/ErrorCode.h"
#include "common/ConsoleCapture.h"
#include "common/HttpFixture.h"
#include "common/LogCapture.h"
#include "common/Nginx.h"
#include "common/PlainSocket.h"
#include "common/RunningClock.h"
#include "common/TestProcess.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"
#include "platform/Utf.h"

namespace P2P {
namespace NetServer {
// Reaches the answer parser for the cases that hand it an answer directly.
class LightHTTPProbe {
 public:
  // The result points into the answer that was passed in, so the buffer must outlive it; the
  // short-body test compares the pointer with the end of that buffer.
  static const char* getHttpData(const char* answer, bool wantBody, int& status) {
    return LightHTTP::getHttpData(answer, wantBody, status);
  }
};
}  // namespace NetServer
}  // namespace P2P

namespace {

using P2P::NetServer::LightHTTP;
using P2P::NetServer::LightHTTPProbe;
using P2P::Network::Source;
using zvtest::HttpFixture;

// The servers can share one port because they listen on different addresses. The port 80 test and
// the nginx test bring their own.
const unsigned kPort = 8080;
const char* const kUuid = "6f1c2a3e-4b5d-4e6f-8a7b-9c0d1e2f3a4b";

std::string urlOf(const std::string& ip, const std::string& path) {
  return "http://" + ip + ":" + std::to_string(kPort) + "/" + path;
}

// An answer of status with body standing between the tags as a web page
// writes it: a line end on each side, which the client cuts.
std::string page(const std::string& body, const std::string& status = "200 OK") {
  // These headers give no Content-Length, so the closing tag is the only mark in the answer of
  // where the body ends.
  return "HTTP/1.1 " + status + "\r\nContent-Type: text/html\r\n\r\n<html><body>\r\n" + body + "\r\n</body></html>";
}

// An answer without a body is enough for the operations that only look at the status.
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

// A whole source record: the fourteen fields, each followed by a comma.
std::string record(const std::string& uuid = kUuid, const std::string& type = "4") {
  // The maintainer "null" is read back as UNK. The 5 and 6 after the region appear in none of the
  // compared fields, so the default record ends as 4|UNK|1234|0|30|0, with a bit rate of 0.
  return uuid + ",Caf\xc3\xa9 one,notes,128,http://127.0.187.250/live," + "3,x," + type + ",null,1234,5,6,30,0,";
}

// The fields of a source the cases compare.
std::string fields(const Source& s) {
  return s.getUUID() + "|" + zv::platform::toUtf8(s.getName()) + "|" + zv::platform::toUtf8(s.getURL()) + "|" +
         std::to_string(s.getCfgNum()) + "|" + std::to_string(s.getSourceType()) + "|" + s.getMtnBy() + "|" +
         std::to_string(s.getRegionCode()) + "|" + std::to_string(s.getBitRate()) + "|" +
         std::to_string(s.getPISec()) + "|" + std::to_string(s.getWriteDisc());
}

// getSourceInfo from a server that answers answer; the source's fields in got.
bool fetchSource(const std::string& ip, const std::string& answerPlan, Source& got) {
  // False also covers a server that did not start and a connect that failed, not only an answer
  // that was refused.
  HttpFixture web;
  if (!web.start(ip, kPort)) return false;
  web.plan(answerPlan);
  LightHTTP http(urlOf(ip, "source").c_str());
  return http.connectURL() && http.getSourceInfo("uuid=1", got);
}

TEST(LightHTTPTest, RequestsOfTheSixOperationsGoOutByteForByte) {
  const std::string ip = "127.0.187.1";
  HttpFixture web;
  ASSERT_TRUE(web.start(ip, kPort));
  web.plan(HttpFixture::send(kOk));
  // Plans 0 and 5 belong to the cases at those positions, getSourceInfo and queryTask, which need
  // a body to succeed. The plan without a number serves the four posts between them. Moving a case
  // in the list means renumbering its plan.
  web.plan(0, HttpFixture::send(page(record())));
  web.plan(5, HttpFixture::send(page("1,2,t,3,4,5,20261229,20261229 08:00:00,20261229 09:00:00,6,7," +
                                     std::string(kUuid) + ",8,9,10,11")));
  zvtest::TempDir dir;
  const std::string picture = dir.file("shot.jpg");
  // The length is passed along with the bytes. It has to agree with shot.fileSize below, since a
  // file shorter than the stated size fails the upload.
  zvtest::writeFile(picture, std::string("\x01\x02\x03", 3));

  P2P::NetServer::tagRecordInfo rec;
  rec.number = 7;
  rec.type = 2;
  rec.text1 = L"caf\u00e9";
  rec.value1 = 9;
  rec.key1 = "k1";
  // This time follows the tm convention, years from 1900 and months from 0: 126 and 11 go out as
  // 20261229. The shot below holds 2026 and 12 and goes out as the same date, so the two
  // operations must not share their date formatting.
  rec.time.tm_year = 126;
  rec.time.tm_mon = 11;
  rec.time.tm_mday = 29;
  rec.time.tm_hour = 8;
  rec.time.tm_min = 15;
  rec.time.tm_sec = 2;
  rec.key2 = "k2";
  rec.text2 = L"t2";

  P2P::NetServer::tagShotInfo shot;
  shot.number = 11;
  shot.type = 1;
  shot.text1 = L"cam";
  shot.fileSize = 3;
  // Written as the fields stand.
  shot.time.tm_year = 2026;
  shot.time.tm_mon = 12;
  shot.time.tm_mday = 29;
  shot.time.tm_hour = 7;
  shot.time.tm_min = 5;
  shot.time.tm_sec = 9;
  shot.text2 = L"door";
  shot.value1 = 100000;
  shot.value2 = 65535;
  shot.value3 = 2;
  shot.value4 = 200;
  shot.picturePath = zv::platform::fromUtf8(picture);

  // queryTask also writes the date as its fields stand, so 2026, 12 and 29 become the 20261229
  // behind "task=1,".
  tm day = {};
  day.tm_year = 2026;
  day.tm_mon = 12;
  day.tm_mday = 29;

  const std::string host = "Host: 127.0.187.1:8080\r\n";
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
  // A multipart delimiter is the header's boundary with two more dashes in front, and the closing
  // one has two behind it as well. That is why this string is longer than the boundary in the
  // expected header.
  const std::string bound = "-----------------------------7d725134303e8";
  // Hour, minute and second are padded to two digits, so 7, 5 and 9 give 070509. The picture's
  // full path is sent as its filename, and its three raw bytes stand between the blank line and
  // the next delimiter.
  const std::string multipart =
      bound + "\r\nContent-Disposition: form-data; name=\"picInfo\"\r\n\r\n" +
      "11,1,cam,3,20261229,070509,door,100000,65535,2,200\r\n" + bound +
      "\r\nContent-Disposition: form-data; name=\"picFile\"; filename=\"" + picture +
      "\"\r\nContent-Type: image/pjpeg\r\n\r\n\x01\x02\x03\r\n" + bound + "--\r\n\r\n";
  std::list<P2P::NetServer::tagMediaTask> tasks;
  Source source;

  // run hides the different arguments of the operations behind one signature. The lambdas capture
  // by reference, so rec, shot, day, tasks and source must stay alive until the loop is done.
  struct Case {
    const char* name;
    std::string path;
    std::function<bool(LightHTTP&)> run;
    std::string expected;
  };
  // For the form posts, Content-Length leaves out the closing blank line: "ChannelInfo=" is 12
  // bytes and "a=1&b= 2" is 8, which makes 20. The multipart length does include the line ends
  // after its last delimiter.
  const std::vector<Case> cases = {
      {"getSourceInfo", "src/info", [&](LightHTTP& h) { return h.getSourceInfo("uuid=abc", source); },
       "GET /src/info HTTP/1.1\r\n" + host + "\r\nuuid=abc\r\n\r\n"},
      {"postSourceInfo", "stat", [&](LightHTTP& h) { return h.postSourceInfo("a=1&b= 2"); },
       "POST /stat HTTP/1.1\r\n" + form + host + "Content-Length: 20\r\n\r\nChannelInfo=a=1&b= 2\r\n\r\n"},
      {"postChangedSrc", "changed", [&](LightHTTP& h) { return h.postChangedSrc("x"); },
       "POST /changed HTTP/1.1\r\n" + form + host + "Content-Length: 13\r\n\r\nChannelInfo=x\r\n\r\n"},
      // "café" is five bytes in UTF-8: the length counts bytes.
      {"saveRecordInfo", "record", [&](LightHTTP& h) { return h.saveRecordInfo(rec); },
       "POST /record HTTP/1.1\r\n" + form + host +
           "Content-Length: 36\r\n\r\n7,2,caf\xc3\xa9,9,k1,20261229,081502,k2,t2\r\n\r\n"},
      {"saveShotInfo", "shot", [&](LightHTTP& h) { return h.saveShotInfo(shot); },
       "POST /shot HTTP/1.1\r\nContent-Type: multipart/form-data; "
       "boundary=---------------------------7d725134303e8\r\n" + host +
           "Content-Length: " + std::to_string(multipart.size()) + "\r\n\r\n" + multipart},
      {"queryTask", "task", [&](LightHTTP& h) { return h.queryTask("task=1", day, tasks); },
       "GET /task HTTP/1.1\r\n" + host + "\r\ntask=1,20261229\r\n\r\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LightHTTP http(urlOf(ip, c.path).c_str());
    ASSERT_TRUE(http.connectURL());
    EXPECT_TRUE(c.run(http));
    // n follows the order of the cases, one request each, so a case that sent nothing or sent
    // twice would shift the comparisons after it.
    EXPECT_EQ(web.request(n++), c.expected);
  }
  // Only queryTask fills the list, and plan 5 holds a single task.
  EXPECT_EQ(tasks.size(), 1u);
}

// The default port is written out although the URL leaves it away, so the Host line ends in ":80".
// The server has to listen on port 80 itself, which on Linux normally needs extra rights.
TEST(LightHTTPTest, AUrlWithoutAPortNamesPort80InTheHostLine) {
  const std::string ip = "127.0.187.80";
  HttpFixture web;
  ASSERT_TRUE(web.start(ip, 80));
  web.plan(HttpFixture::send(kOk));
  LightHTTP http(("http://" + ip + "/stat").c_str());
  ASSERT_TRUE(http.connectURL());
  EXPECT_TRUE(http.postSourceInfo("v"));
  EXPECT_EQ(web.request(0), "POST /stat HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                            "Host: 127.0.187.80:80\r\nContent-Length: 13\r\n\r\nChannelInfo=v\r\n\r\n");
}

TEST(LightHTTPTest, ANotFoundAnswerFailsEveryOperationWithItsText) {
  const std::string ip = "127.0.187.2";
  HttpFixture web;
  ASSERT_TRUE(web.start(ip, kPort));
  web.plan(HttpFixture::send(page("<h1>Not Found</h1>", "404 Not Found")));
  zvtest::TempDir dir;
  P2P::NetServer::tagShotInfo shot;
  shot.picturePath = zv::platform::fromUtf8(dir.file("empty.jpg"));
  // The picture must exist: saveShotInfo fails on a file it cannot open, and the case would then
  // fail for a reason other than the 404.
  zvtest::writeFile(dir.file("empty.jpg"), "");
  Source source;
  std::list<P2P::NetServer::tagMediaTask> tasks;
  const tm day = {};
  struct Case {
    std::function<bool(LightHTTP&)> run;
    const char* text;
  };
  const std::vector<Case> cases = {
      {[&](LightHTTP& h) { return h.getSourceInfo("q", source); },
       "failed to get source info,status code from web server:"},
      {[&](LightHTTP& h) { return h.postSourceInfo("t"); }, "failed to post source info,status code from web server:"},
      {[&](LightHTTP& h) { return h.postChangedSrc("t"); },
       "failed to post changed source,status code from web server:"},
      {[&](LightHTTP& h) { return h.saveShotInfo(shot); }, "failed to save shot info,status code from web server:"},
      {[&](LightHTTP& h) { return h.saveRecordInfo(P2P::NetServer::tagRecordInfo()); },
       "failed to save record info,status code from web server:"},
      {[&](LightHTTP& h) { return h.queryTask("q", day, tasks); },
       "failed to query task,status code from web server:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LightHTTP http(urlOf(ip, "x").c_str());
    ASSERT_TRUE(http.connectURL());
    // Capturing starts after the connect, so the comparison covers the output of the operation
    // alone: a line end, the text, the status and another line end.
    zvtest::ConsoleCapture console;
    EXPECT_FALSE(c.run(http));
    EXPECT_EQ(console.text(), "\n" + std::string(c.text) + "404\n");
  }
  // The 404 page has a body too, but none of it may end up as a task.
  EXPECT_TRUE(tasks.empty());
}

TEST(LightHTTPTest, SourceAnswers) {
  const std::string whole = record();
  struct Case {
    const char* what;
    std::string ip;
    std::string answer;
    bool ok;
    // The source's fields afterwards (when ok), or a text of the log (when not).
    std::string expected;
  };
  const std::string id = kUuid;
  // A record may end early once its type and maintainer are there. Fields it does not reach come
  // out as region 2000, bit rate 0, PISec 0 and write-disc 1, as in the third case. A record that
  // stops before its type is refused.
  const std::vector<Case> cases = {
      {"a whole record", "127.0.187.10", page(whole), true,
       id + "|Caf\xc3\xa9 one|http://127.0.187.250/live|3|4|UNK|1234|0|30|0"},
      {"two commas in a row read as one blank field", "127.0.187.11",
       page(id + ",,notes,128,http://127.0.187.250/live,3,x,2,ops,77,,,20,1,"), true,
       id + "| |http://127.0.187.250/live|3|2|ops|77|0|20|1"},
      {"a record ending after the maintainer leaves the region unset", "127.0.187.12",
       page(id + ",name,notes,128,http://127.0.187.250/live,3,x,1,ops,"), true,
       id + "|name|http://127.0.187.250/live|3|1|ops|2000|0|0|1"},
      {"invalid UTF-8 in a text becomes U+FFFD", "127.0.187.19",
       page(id + ",a\xff,notes,128,http://127.0.187.250/live,3,x,3,ops,9,5,6,7,1,"), true,
       id + "|a\xef\xbf\xbd|http://127.0.187.250/live|3|3|ops|9|0|7|1"},
      {"source type 7", "127.0.187.13", page(record(kUuid, "7")), false,
       "[LightHTTP::getSourceInfo]invalid source type7\n"},
      {"an upper-case uuid is not canonical", "127.0.187.14", page(record("6F1C2A3E-4B5D-4E6F-8A7B-9C0D1E2F3A4B")),
       false, "[LightHTTP::getSourceInfo]Discarded the uuid 6F1C2A3E-4B5D-4E6F-8A7B-9C0D1E2F3A4B due to invalid\n"},
      {"a record cut before its type", "127.0.187.15", page(id + ",name,notes,128,url,3,x"), false, ""},
      {"an empty body", "127.0.187.17", page(""), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new Source for each case keeps a value left by one record from passing as the result of
    // the next.
    Source got;
    zvtest::LogCapture log;
    EXPECT_EQ(fetchSource(c.ip, HttpFixture::send(c.answer), got), c.ok);
    if (c.ok)
      EXPECT_EQ(fields(got), c.expected);
    else
      EXPECT_NE(log.text().find(c.expected), std::string::npos) << log.text();
  }
}

TEST(LightHTTPTest, AnHttp10StatusLineFailsWithStatusZero) {
  const std::string ip = "127.0.187.18";
  HttpFixture web;
  ASSERT_TRUE(web.start(ip, kPort));
  // The body holds a complete valid record, so the version in the status line is the only thing
  // that can make this fail. The status is then reported as 0 rather than the 200 that was sent.
  web.plan(HttpFixture::send("HTTP/1.0 200 OK\r\n\r\n<html><body>\r\n" + record() + "\r\n</body></html>"));
  LightHTTP http(urlOf(ip, "s").c_str());
  ASSERT_TRUE(http.connectURL());
  Source got;
  zvtest::ConsoleCapture console;
  EXPECT_FALSE(http.getSourceInfo("q", got));
  EXPECT_EQ(console.text(), "\nfailed to get source info,status code from web server:0\n");
}

// The body of two or three characters between the tags: the two cut at each
// end leave nothing, and the parser must not step past the answer's end.
TEST(LightHTTPTest, ABodyShorterThanTheCutsIsEmptyAndReadsNothingPastTheAnswer) {
  // After the end cut, "ab" leaves nothing behind "<body>" and "abc" leaves "a". Skipping two more
  // characters for the leading line end would land beyond the terminating zero in both cases.
  for (const char* body : {"ab", "abc"}) {
    SCOPED_TRACE(body);
    // The answer as the client has it after the cut: up to two characters before "</body>".
    const std::string whole = std::string("HTTP/1.1 200 OK\r\n\r\n<body>") + body;
    const std::string cut = whole.substr(0, whole.size() - 2);
    // An allocation of exactly the answer, so a read past its zero is caught.
    std::unique_ptr<char[]> exact(new char[cut.size() + 1]);
    // The extra byte is the terminating zero, which the parser needs to find the end of the
    // answer.
    std::memcpy(exact.get(), cut.c_str(), cut.size() + 1);
    // Starting at 0 shows that the 200 checked below was read from the answer.
    int status = 0;
    const char* got = LightHTTPProbe::getHttpData(exact.get(), true, status);
    EXPECT_EQ(status, 200);
    ASSERT_NE(got, nullptr);
    // Pointing at the terminating zero is allowed, since that is an empty string; anything beyond
    // it is outside the allocation.
    EXPECT_LE(got, exact.get() + cut.size());
    EXPECT_STREQ(got, "");
  }
  Source got;
  // The same short body through a real connection: it is cut down to an empty record, so
  // getSourceInfo returns false.
  EXPECT_FALSE(fetchSource("127.0.187.20", HttpFixture::send("HTTP/1.1 200 OK\r\n\r\n<body>abc</body>"), got));
}

TEST(LightHTTPTest, AnEndTagSplitAcrossSegmentsGivesTheSameSource) {
  const std::string answer = page(record());
  Source one;
  // The unsplit answer gives the fields the split ones are compared with, so the test stops here
  // if it cannot be read.
  ASSERT_TRUE(fetchSource("127.0.187.30", HttpFixture::send(answer), one));
  const size_t tag = answer.find("</body>");
  struct Case {
    const char* what;
    std::string ip;
    size_t at;
  };
  // At tag + 3 the first segment ends in "</b", so the tag is only complete across two reads. At
  // tag - 1 the first segment ends in "\r", so the two characters cut before the tag also come
  // from different segments.
  const std::vector<Case> cases = {
      {"inside the tag", "127.0.187.31", tag + 3},
      {"the tag begins the second segment", "127.0.187.32", tag},
      {"one character before the tag", "127.0.187.33", tag - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Source split;
    // The pause lets the first part reach the client before the second is sent; without it both
    // could arrive in one read and the split would go untested.
    EXPECT_TRUE(fetchSource(c.ip,
                            HttpFixture::send(answer.substr(0, c.at)) + HttpFixture::pause(300) +
                                HttpFixture::send(answer.substr(c.at)),
                            split));
    EXPECT_EQ(fields(split), fields(one));
  }
}

// Under a fast clock: a silent server ends the read at its 10 s, a server that
// trickles a byte now and then ends the exchange at its 30 s.
TEST(LightHTTPTest, ASilentOrTricklingServerEndsOnTheClockSeam) {
  // fromMs and belowMs bound the time on the test clock. The upper bound tells the limits apart: a
  // silent server must end before 30000, so the read limit ended it and not the limit on the whole
  // exchange.
  struct Case {
    const char* what;
    std::string ip;
    std::string plan;
    uint64_t fromMs, belowMs;
  };
  // The trickling server sends its headers at once and then keeps bytes coming, so no single read
  // stays silent for 10 s and only the limit on the exchange can end it.
  const std::vector<Case> cases = {
      {"silent", "127.0.187.40", HttpFixture::silent(), 10000, 30000},
      {"trickling", "127.0.187.41", HttpFixture::send("HTTP/1.1 200 OK\r\n\r\n") + HttpFixture::trickle(20), 30000,
       45000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpFixture web;
    ASSERT_TRUE(web.start(c.ip, kPort));
    web.plan(c.plan);
    LightHTTP http(urlOf(c.ip, "s").c_str());
    ASSERT_TRUE(http.connectURL());
    Source got;
    const auto realStart = std::chrono::steady_clock::now();
    // The fast clock starts after the connect, so only the request runs under it. The seam time is
    // read before the clock is stopped, because it has to cover the fast stretch.
    zvtest::RunningClock clock;
    const uint64_t seamStart = zv::platform::monotonicMs();
    EXPECT_FALSE(http.getSourceInfo("q", got));
    const uint64_t seam = zv::platform::monotonicMs() - seamStart;
    clock.stop();
    EXPECT_GE(seam, c.fromMs);
    EXPECT_LT(seam, c.belowMs);
    // Real time stays under 5 s although 10 or 30 s pass on the seam, which shows that the
    // client's waits follow the seam and not the system clock.
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(5));
  }
}

TEST(LightHTTPTest, ConnectFailures) {
  // Nothing listens there.
  LightHTTP refused("http://127.0.187.50:8080/s");
  // Clearing the last error first makes sure the type and code checked below come from this
  // connect.
  P2P::System::ErrorCode::setLastErrorCode(0, 0);
  {
    zvtest::LogCapture log;
    EXPECT_FALSE(refused.connectURL());
    EXPECT_NE(log.text().find("failed to connect to url:http://127.0.187.50:8080/s"), std::string::npos);
  }
  EXPECT_EQ(P2P::System::ErrorCode::getLastErrorCode().getType(), 10);
  // A refused connect gives 10061 and the hanging one in the next test gives 121, both under type
  // 10, so the code is what tells them apart.
  EXPECT_EQ(P2P::System::ErrorCode::getLastErrorCode().getErrorCode(), 10061);

  struct Case {
    const char* url;
    const char* log;
  };
  // The constructor takes any of these URLs; it is connectURL that turns them down. An empty URL
  // has a message of its own, while ftp and rtsp share the one for format and protocol errors.
  for (const Case& c : {Case{"", "url connectURL error(url is empty)!"},
                        Case{"ftp://127.0.187.50/s", "url connectURL error(url format or protocol error)!"},
                        Case{"rtsp://127.0.187.50/s", "url connectURL error(url format or protocol error)!"}}) {
    SCOPED_TRACE(c.url);
    zvtest::LogCapture log;
    LightHTTP http(c.url);
    EXPECT_FALSE(http.connectURL());
    EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
  }
}

// A listener whose accept queue is full drops the next handshake: the
// connect hangs until its 10 s, taken on the clock seam.
TEST(LightHTTPTest, AConnectThatHangsEndsOnTheClockSeam) {
  const char* const ip = "127.0.187.52";
  // With a backlog of 0, Linux still queues one finished connection. filler takes that place and
  // nobody calls accept, so both sockets must stay open until the connect has ended.
  const int listener = zvtest::listenOn(ip, kPort, 0);
  ASSERT_GE(listener, 0);
  const int filler = zvtest::connectTo(ip, kPort);
  ASSERT_GE(filler, 0);
  LightHTTP http("http://127.0.187.52:8080/s");
  P2P::System::ErrorCode::setLastErrorCode(0, 0);
  const auto realStart = std::chrono::steady_clock::now();
  zvtest::RunningClock clock;
  const uint64_t seamStart = zv::platform::monotonicMs();
  EXPECT_FALSE(http.connectURL());
  const uint64_t seam = zv::platform::monotonicMs() - seamStart;
  clock.stop();
  // The lower bound shows that the connect really hung until its limit; a refusal would have come
  // back at once.
  EXPECT_GE(seam, 10000u);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(5));
  // ACE's errno for a time-out, as its own timed connect gives it.
  EXPECT_EQ(P2P::System::ErrorCode::getLastErrorCode().getType(), 10);
  EXPECT_EQ(P2P::System::ErrorCode::getLastErrorCode().getErrorCode(), 121);
  ::close(filler);
  ::close(listener);
}

TEST(LightHTTPTest, APictureThatCannotBeReadWholeFailsTheUpload) {
  const std::string ip = "127.0.187.60";
  HttpFixture web;
  ASSERT_TRUE(web.start(ip, kPort));
  // The server would answer 200 to any upload, so a failure can only come from the picture.
  web.plan(HttpFixture::send(kOk));
  zvtest::TempDir dir;
  zvtest::writeFile(dir.file("short.jpg"), "ab");
  struct Case {
    std::string path;
    uint64_t size;
    const char* log;
  };
  // short.jpg holds two bytes, fewer than either size claimed for it. The last size is 2 to the
  // power of 32, which would become 0 if it were narrowed to 32 bits, and the short file would
  // then pass as read whole.
  const std::vector<Case> cases = {
      {dir.file("missing.jpg"), 3, "fail to open file:"},
      {dir.file("short.jpg"), 3, "fail to read file content:"},
      {dir.file("short.jpg"), 0x100000000ULL, "fail to read file content:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    P2P::NetServer::tagShotInfo shot;
    shot.picturePath = zv::platform::fromUtf8(c.path);
    shot.fileSize = c.size;
    LightHTTP http(urlOf(ip, "shot").c_str());
    ASSERT_TRUE(http.connectURL());
    zvtest::LogCapture log;
    EXPECT_FALSE(http.saveShotInfo(shot));
    EXPECT_NE(log.text().find(c.log + c.path), std::string::npos) << log.text();
  }
}

TEST(LightHTTPTest, ATaskAnswerSkipsTheRecordWithAnInvalidUuid) {
  const std::string ip = "127.0.187.70";
  const std::string other = "0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d";
  // Records are separated by "|". The second has a bad uuid, and the third has an empty second
  // field and ends in 12 instead of 11, so a mixed-up record would show.
  const std::string answer = "1,2,Caf\xc3\xa9,3,4,5,20261229,20261229 08:00:00,20261229 09:30:15,6,7," +
                             std::string(kUuid) + ",8,9,10,11|" +
                             "2,2,b,3,4,5,20261229,20261229 08:00:00,20261229 09:00:00,6,7,not-a-uuid,8,9,10,11|" +
                             "3,,c,3,4,5,20261230,20261230 08:00:00,20261230 09:00:00,6,7," + other + ",8,9,10,12";
  HttpFixture web;
  ASSERT_TRUE(web.start(ip, kPort));
  web.plan(HttpFixture::send(page(answer)));
  LightHTTP http(urlOf(ip, "task").c_str());
  ASSERT_TRUE(http.connectURL());
  std::list<P2P::NetServer::tagMediaTask> tasks;
  // One task is in the list beforehand, to show that queryTask adds to the list instead of
  // replacing it.
  tasks.emplace_back();
  zvtest::LogCapture log;
  const tm day = {};
  // The bad uuid costs only its own record: the call still succeeds and the discard is logged.
  ASSERT_TRUE(http.queryTask("q", day, tasks));
  EXPECT_NE(log.text().find("Discarded the uuid not-a-uuid due to invalid\n"), std::string::npos) << log.text();
  // Appended behind what the list held.
  ASSERT_EQ(tasks.size(), 3u);
  auto t = std::next(tasks.begin());
  EXPECT_EQ(t->number1, 1u);
  EXPECT_EQ(t->text, L"Caf\u00e9");
  // Dates read from an answer use the tm convention, so 20261229 becomes year 126 and month 11,
  // unlike the day handed to queryTask, which is written out as it stands.
  EXPECT_EQ(t->date.tm_year, 126);
  EXPECT_EQ(t->date.tm_mon, 11);
  EXPECT_EQ(t->date.tm_mday, 29);
  EXPECT_EQ(t->time2.tm_hour, 9);
  EXPECT_EQ(t->time2.tm_min, 30);
  EXPECT_EQ(t->time2.tm_sec, 15);
  EXPECT_EQ(t->uuid, kUuid);
  EXPECT_EQ(t->value6, 11);
  ++t;
  // Number 3 directly after number 1 shows that the record with the bad uuid left no empty entry
  // behind.
  EXPECT_EQ(t->number1, 3u);
  // ",," read as one blank field.
  EXPECT_EQ(t->number2, 0u);
  EXPECT_EQ(t->uuid, other);
  EXPECT_EQ(t->value6, 12);
}

// A copy would otherwise close the socket its original still uses.
TEST(LightHTTPTest, ACopyStartsUnconnected) {
  const std::string ip = "127.0.187.75";
  HttpFixture web;
  ASSERT_TRUE(web.start(ip, kPort));
  web.plan(HttpFixture::send(kOk));
  LightHTTP original(urlOf(ip, "stat").c_str());
  ASSERT_TRUE(original.connectURL());
  {
    // The inner block destroys the copy before the original is used again, so a destructor that
    // closed the shared socket would make the next post fail.
    LightHTTP copy(original);
    EXPECT_FALSE(copy.postSourceInfo("a"));
  }
  EXPECT_TRUE(original.postSourceInfo("b"));
  // The first request the server recorded is the original's, so the copy sent nothing.
  EXPECT_NE(web.request(0).find("ChannelInfo=b"), std::string::npos);
}

// nginx serves a record file named by its uuid; the query after the blank
// line is, to nginx, the start of a second request, which the client no
// longer reads.
TEST(LightHTTPTest, ReadsASourceRecordServedByNginx) {
  const char* const ip = "127.0.187.90";
  const unsigned port = 18790;
  zvtest::TempDir web;
  zvtest::runProgram("/bin/mkdir", {"-p", web.file("root")});
  const std::string rec = record();
  // The file has the same line ends around the record as page() writes, since the client cuts two
  // characters on each side whatever they are.
  zvtest::writeFile(web.file("root") + "/" + kUuid, "<html><body>\r\n" + rec + "\r\n</body></html>\n");
  zvtest::TestProcess nginx;
  nginx.dieWithTest();
  std::string why;
  ASSERT_TRUE(zvtest::startNginx(nginx, web.file("nginx"), web.file("root"), ip, port, why)) << why;
  const std::string url = "http://" + std::string(ip) + ":" + std::to_string(port) + "/" + kUuid;
  LightHTTP http(url.c_str());
  ASSERT_TRUE(http.connectURL());
  Source got;
  EXPECT_TRUE(http.getSourceInfo("uuid=1", got));

  std::string fetched;
  // curl fetches the same URL as an independent check of what nginx serves; --noproxy keeps a
  // proxy set in the environment out of the way.
  EXPECT_EQ(zvtest::runProgram("/usr/bin/curl", {"-s", "--noproxy", "*", url}, &fetched), 0);
  const size_t open = fetched.find("<body>"), close = fetched.find("</body>");
  ASSERT_NE(open, std::string::npos);
  ASSERT_NE(close, std::string::npos);
  // The 8 is the six characters of "<body>" plus the line end after it, and the 2 is the line end
  // before "</body>", so what remains is the bare record.
  const std::string body = fetched.substr(open + 8, close - 2 - (open + 8));
  EXPECT_EQ(body, rec);
  EXPECT_EQ(fields(got), std::string(kUuid) + "|Caf\xc3\xa9 one|http://127.0.187.250/live|3|4|UNK|1234|0|30|0");
  // On SIGTERM nginx shuts down its own worker processes, so the signal goes out before stop is
  // called.
  nginx.signal(SIGTERM);
  nginx.stop(5000);
}

}  // namespace
