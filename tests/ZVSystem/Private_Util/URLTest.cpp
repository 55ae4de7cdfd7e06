#include <gtest/gtest.h>

#include <string>

#include "Private_Util/URL.h"

using P2P::Util::URL;

namespace {
std::string str(const char* p) { return p == nullptr ? "<null>" : p; }
}  // namespace

TEST(URL, ParseTable) {
  struct Case {
    const char* text;
    int result;
    int scheme;
    const char* user;
    const char* pass;
    const char* host;
    int port;
    const char* dir;
  } cases[] = {
      {"HTTP://User:Secret@Host.Example:8080/a/b", 1, URL::SCHEME_HTTP, "User", "Secret", "Host.Example", 8080, "a/b"},
      {"mms://media.example", 1, URL::SCHEME_MMS, "Zoviziv", "Zoviziv", "media.example", 1755, "<null>"},
      {"mmst://h/x", 1, URL::SCHEME_MMST, "Zoviziv", "Zoviziv", "h", 1755, "x"},
      {"RTSP://cam:554/live", 1, URL::SCHEME_RTSP, "Zoviziv", "Zoviziv", "cam", 554, "live"},
      {"rtsp://cam:8554", 1, URL::SCHEME_RTSP, "Zoviziv", "Zoviziv", "cam", 8554, "<null>"},
      {"http://h/", 1, URL::SCHEME_HTTP, "Zoviziv", "Zoviziv", "h", 80, ""},
      {"http://onlyuser@h/p", 1, URL::SCHEME_HTTP, "onlyuser", "Zoviziv", "h", 80, "p"},
      {"http://a:b:c@d@h:81/p@q:r", 1, URL::SCHEME_HTTP, "a:b", "c@d", "h", 81, "p@q:r"},
      {"http://h:notaport/x", 1, URL::SCHEME_HTTP, "Zoviziv", "Zoviziv", "h", 0, "x"},
      {"http://h:99999999999999/x", 1, URL::SCHEME_HTTP, "Zoviziv", "Zoviziv", "h", 2147483647, "x"},
      {"ftp://h/x", -1, URL::SCHEME_HTTP, "Zoviziv", "Zoviziv", "<null>", 0, "<null>"},
      {"http:/h", -1, URL::SCHEME_HTTP, "Zoviziv", "Zoviziv", "<null>", 0, "<null>"},
      {"", -1, URL::SCHEME_HTTP, "Zoviziv", "Zoviziv", "<null>", 0, "<null>"},
  };
  for (const Case& c : cases) {
    URL url(c.text);
    ASSERT_EQ(url.ParseUrl(), c.result) << c.text;
    EXPECT_EQ(url.getScheme(), c.scheme) << c.text;
    EXPECT_EQ(str(url.getUser()), c.user) << c.text;
    EXPECT_EQ(str(url.getPass()), c.pass) << c.text;
    EXPECT_EQ(str(url.Host()), c.host) << c.text;
    EXPECT_EQ(url.Port(), c.port) << c.text;
    EXPECT_EQ(str(url.getDir()), c.dir) << c.text;
  }
}

TEST(URL, LowerCasesOnlyUpToTheFirstColon) {
  URL a("HTTP://HOST/PATH");
  EXPECT_STREQ(a.getURL(), "http://HOST/PATH");
  URL b(":ABC:DEF");
  EXPECT_STREQ(b.getURL(), ":abc:DEF");
  URL c("NOCOLON");
  EXPECT_STREQ(c.getURL(), "nocolon");
  URL d(nullptr);
  EXPECT_STREQ(d.getURL(), "");
  EXPECT_EQ(d.ParseUrl(), -1);
  // Parsing cuts the text at the path's slash.
  a.ParseUrl();
  EXPECT_STREQ(a.getURL(), "http://HOST");
}

TEST(URL, OversizeIsRefused) {
  std::string fits = "http://h/" + std::string(1023 - 9, 'a');
  URL ok(fits.c_str());
  EXPECT_EQ(ok.ParseUrl(), 1);
  EXPECT_EQ(std::string(ok.getDir()).size(), 1023u - 9u);
  std::string tooLong = fits + "a";
  URL refused(tooLong.c_str());
  EXPECT_EQ(refused.ParseUrl(), -1);
  EXPECT_STREQ(refused.getURL(), "");
  EXPECT_EQ(refused.Host(), nullptr);
}

TEST(URL, CopyPointsIntoItsOwnText) {
  URL* original = new URL("http://u:p@h:81/d");
  ASSERT_EQ(original->ParseUrl(), 1);
  URL copy(*original);
  URL assigned("mms://x");
  assigned = *original;
  delete original;
  for (URL* u : {&copy, &assigned}) {
    EXPECT_STREQ(u->Host(), "h");
    EXPECT_STREQ(u->getUser(), "u");
    EXPECT_STREQ(u->getPass(), "p");
    EXPECT_STREQ(u->getDir(), "d");
    EXPECT_EQ(u->Port(), 81);
  }
  // A copy of a parsed URL is parsed again before use: it must give the same parts.
  URL parsed("http://u:p@h:81/d");
  ASSERT_EQ(parsed.ParseUrl(), 1);
  URL reparsed(parsed);
  ASSERT_EQ(reparsed.ParseUrl(), 1);
  ASSERT_EQ(parsed.ParseUrl(), 1);
  for (URL* u : {&reparsed, &parsed}) {
    EXPECT_EQ(str(u->Host()), "h");
    EXPECT_EQ(str(u->getUser()), "u");
    EXPECT_EQ(str(u->getPass()), "p");
    EXPECT_EQ(str(u->getDir()), "d");
    EXPECT_EQ(u->Port(), 81);
    EXPECT_STREQ(u->getURL(), "http://u");
  }
  URL fresh("http://h");
  URL freshCopy(fresh);
  ASSERT_EQ(freshCopy.ParseUrl(), 1);
  EXPECT_STREQ(freshCopy.getUser(), "Zoviziv");
}

TEST(URL, DefaultUserAndPasswordIsASetting) {
  EXPECT_EQ(URL::defaultUserPass(), "Zoviziv");
  URL before("http://h");
  URL::setDefaultUserPass("guest");
  URL after("http://h");
  ASSERT_EQ(after.ParseUrl(), 1);
  EXPECT_STREQ(after.getUser(), "guest");
  EXPECT_STREQ(after.getPass(), "guest");
  ASSERT_EQ(before.ParseUrl(), 1);
  EXPECT_STREQ(before.getUser(), "Zoviziv");
  URL::setDefaultUserPass("Zoviziv");
}

TEST(URL, Escaping) {
  URL url("http://h");
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {std::string("a b%"), "a%20b%25"},
      {std::string("\xE4"), "%E4"},
      {std::string("\"<>%\\^[]`+;!#"), "%22%3C%3E%25%5C%5E%5B%5D%60%2B%3B%21%23"},
      {std::string("{|}~\x7F"), "%7B%7C%7D%7E%7F"},
      {std::string("\x01\t"), "%01%09"},
      {std::string("AZaz09-._/:?&=@$'()*,"), "AZaz09-._/:?&=@$'()*,"},
      {std::string(""), ""},
  };
  for (const Case& c : cases) {
    std::string out = "pre:";
    EXPECT_EQ(url.getConvert(c.in, out), 1);
    EXPECT_EQ(out, "pre:" + c.out) << c.in;
  }
  EXPECT_EQ(url.convert(' '), "%20");
  EXPECT_EQ(url.decToHex(5, 16), "05");
  EXPECT_EQ(url.decToHex(static_cast<char>(255), 16), "FF");
  EXPECT_EQ(url.decToHex(5, 2), "101");
  EXPECT_EQ(url.decToHex(1, 2), "01");
  EXPECT_EQ(url.decToHex(static_cast<char>(200), 10), "200");
  EXPECT_EQ(url.decToHex(9, 1), "");
  EXPECT_EQ(url.decToHex(9, 17), "");
  EXPECT_TRUE(url.isUnsafe(' '));
  EXPECT_FALSE(url.isUnsafe('z'));
  EXPECT_TRUE(url.isUnsafe('{'));
  EXPECT_TRUE(url.isUnsafe('\0'));
}
