#ifndef ZV_TESTS_CONSOLECAPTURE_H
#define ZV_TESTS_CONSOLECAPTURE_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/TestUtil.h"

namespace zvtest {

// Sends the process's standard output to a file while it lives; text() is
// what was printed so far.
class ConsoleCapture {
 public:
  ConsoleCapture() : path_(dir_.file("stdout")) {
    std::fflush(stdout);
    saved_ = ::dup(1);
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, 1);
    ::close(fd);
  }
  ~ConsoleCapture() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }
  std::string text() const {
    std::fflush(stdout);
    return readFile(path_);
  }

 private:
  TempDir dir_;
  std::string path_;
  int saved_;
};

}  // namespace zvtest

#endif
