#ifndef ZV_TESTS_ECHONODEPROCESS_H
#define ZV_TESTS_ECHONODEPROCESS_H

// A second node in its own process (helpers/tcp_echo_node: a whole node with
// its listener, link manager and family 1, which also answers the tests'
// echo family) on ip:port, run through the one test-process helper. Stopped
// by closing its input; the destructor waits for it to end.

#include <string>

#include "common/TestProcess.h"
#include "common/TestUtil.h"

namespace zvtest {

class EchoNodeProcess {
 public:
  EchoNodeProcess() = default;
  EchoNodeProcess(const EchoNodeProcess&) = delete;
  EchoNodeProcess& operator=(const EchoNodeProcess&) = delete;

  // False when the node did not start or did not say "ready" within a minute.
  bool start(const char* ip, unsigned short port) {
    if (!process_.start({helperPath("tcp_echo_node"), dir_.path(), ip, std::to_string(port)})) return false;
    return waitFor(
        [&] {
          const std::string out = process_.output();
          return out.compare(0, 6, "ready\n") == 0 || out.find("\nready\n") != std::string::npos;
        },
        60000);
  }

 private:
  TempDir dir_;
  TestProcess process_;  // declared after dir_: the node ends before its folder goes
};

}  // namespace zvtest

#endif
