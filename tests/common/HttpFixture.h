#ifndef ZV_TESTS_HTTPFIXTURE_H
#define ZV_TESTS_HTTPFIXTURE_H

// A web server stand-in (common/http_fixture.py, a separate python3
// process on the test's own address and port): each connection's raw request
// is recorded, a canned answer replayed. Stopped by its process id at the end
// of the scope. Not thread safe.

#include <string>

#include "common/TestProcess.h"
#include "common/TestUtil.h"

namespace zvtest {

class HttpFixture {
 public:
  ~HttpFixture() { process_.terminate(); }

  // Listens on ip:port; false when it did not come up.
  bool start(const std::string& ip, unsigned port) {
    process_.dieWithTest();
    return process_.start({"/usr/bin/python3", std::string(ZV_TEST_SOURCE_DIR) + "/common/http_fixture.py", ip,
                           std::to_string(port), dir_.path()}) &&
           process_.waitForOutput("ready", 10000);
  }

  // Plan steps (see the script): the answer of every connection, or of
  // connection n alone.
  static std::string send(const std::string& bytes) { return "send " + hex(bytes) + "\n"; }
  static std::string pause(int ms) { return "pause " + std::to_string(ms) + "\n"; }
  static std::string silent() { return "silent\n"; }
  static std::string trickle(int ms) { return "trickle " + std::to_string(ms) + "\n"; }
  void plan(const std::string& steps) { writeFile(dir_.file("plan"), steps); }
  void plan(int n, const std::string& steps) { writeFile(dir_.file("plan" + std::to_string(n)), steps); }
  // Connection n's whole request once the client closed it; "" when none came within ms.
  std::string request(int n, int ms = 10000) {
    const std::string path = dir_.file("request" + std::to_string(n));
    return waitFor([&] { return fileExists(path); }, ms) ? readFile(path) : std::string();
  }
  std::string output() { return process_.output(); }

 private:
  TempDir dir_;
  TestProcess process_;
};

}  // namespace zvtest

#endif
