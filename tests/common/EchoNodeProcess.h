#ifndef ZV_TESTS_ECHONODEPROCESS_H
#define ZV_TESTS_ECHONODEPROCESS_H

// A second node in its own process (helpers/tcp_echo_node: a whole node with
// its listener, link manager and family 1, which also answers the tests'
// echo family) on ip:port. Stopped by closing its input; the destructor
// waits for it to end.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/TestUtil.h"

namespace zvtest {

class EchoNodeProcess {
 public:
  EchoNodeProcess() = default;
  EchoNodeProcess(const EchoNodeProcess&) = delete;
  EchoNodeProcess& operator=(const EchoNodeProcess&) = delete;

  bool start(const char* ip, unsigned short port) {
    int toPeer[2], fromPeer[2];
    if (::pipe(toPeer) != 0 || ::pipe(fromPeer) != 0) return false;
    const std::string program = helperPath("tcp_echo_node");
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::dup2(toPeer[0], 0);
      ::dup2(fromPeer[1], 1);
      ::close(toPeer[1]);
      ::close(fromPeer[0]);
      const std::string portText = std::to_string(port);
      ::execl(program.c_str(), program.c_str(), dir_.path().c_str(), ip, portText.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(toPeer[0]);
    ::close(fromPeer[1]);
    input_ = toPeer[1];
    output_ = ::fdopen(fromPeer[0], "r");
    char line[256] = "";
    while (std::fgets(line, sizeof line, output_) != nullptr) {
      if (std::string(line) == "ready\n") return true;
    }
    return false;
  }
  ~EchoNodeProcess() {
    if (input_ >= 0) ::close(input_);
    if (output_ != nullptr) {
      char line[256];
      while (std::fgets(line, sizeof line, output_) != nullptr) {
      }
      std::fclose(output_);
    }
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int input_ = -1;
  FILE* output_ = nullptr;
};

}  // namespace zvtest

#endif
