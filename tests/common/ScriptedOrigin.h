#ifndef ZV_TESTS_SCRIPTEDORIGIN_H
#define ZV_TESTS_SCRIPTEDORIGIN_H

// A media origin server for tests: listens on the test's own 127.x.y.z and
// plays a fixed list of steps on the first connection it accepts (send bytes,
// wait for a line, stay silent, hold until released, close, reset). What it
// received is kept for the test to compare. The steps run on a thread of its
// own; the destructor ends them and closes everything.

#include "common/PlainSocket.h"
#include "platform/Clock.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zvtest {

class ScriptedOrigin {
 public:
  struct Step {
    enum Kind { SEND, WAIT_LINE, SILENT, HOLD, CLOSE, RESET } kind;
    std::string bytes;
    int ms;
  };
  static Step send(const std::string& bytes) { return Step{Step::SEND, bytes, 0}; }
  // Reads up to and with the next "\n" (at most 10 s).
  static Step waitLine() { return Step{Step::WAIT_LINE, "", 0}; }
  // Milliseconds on the clock seam without reading or writing, so a test
  // that moves the clock moves the silence too.
  static Step silent(int ms) { return Step{Step::SILENT, "", ms}; }
  // Neither reads nor writes until release().
  static Step hold() { return Step{Step::HOLD, "", 0}; }
  static Step close() { return Step{Step::CLOSE, "", 0}; }
  // Closes with a reset, so the other side's next receive fails.
  static Step reset() { return Step{Step::RESET, "", 0}; }

  // rcvbuf > 0 shrinks the accepted socket's receive buffer.
  ScriptedOrigin(const char* ip, std::vector<Step> steps, int rcvbuf = 0)
      : listener_(ip, 8), steps_(std::move(steps)), rcvbuf_(rcvbuf) {
    thread_ = std::thread([this] { play(); });
  }
  ~ScriptedOrigin() {
    stop_ = true;
    release();
    thread_.join();
    if (conn_ >= 0) ::close(conn_);
  }
  ScriptedOrigin(const ScriptedOrigin&) = delete;
  ScriptedOrigin& operator=(const ScriptedOrigin&) = delete;

  unsigned short port() const { return listener_.port; }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }
  // True once every step has been played (within ms).
  bool waitDone(int ms = 10000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_; });
  }
  std::string received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

 private:
  void play() {
    int fd = -1;
    while (!stop_ && fd < 0) fd = acceptOne(listener_.fd, 100, rcvbuf_);
    conn_ = fd;
    for (const Step& s : steps_) {
      if (stop_ || fd < 0) break;
      switch (s.kind) {
        case Step::SEND:
          writeAll(fd, s.bytes);
          break;
        case Step::WAIT_LINE: {
          std::string line;
          char c = 0;
          for (int i = 0; i < 100000 && c != '\n'; ++i) {
            pollfd p = {fd, POLLIN, 0};
            if (::poll(&p, 1, 10000) != 1 || ::recv(fd, &c, 1, 0) != 1) break;
            line += c;
          }
          std::lock_guard<std::mutex> lock(mutex_);
          received_ += line;
          break;
        }
        case Step::SILENT:
        {
          uint64_t end = zv::platform::monotonicMs() + static_cast<uint64_t>(s.ms);
          while (!stop_ && zv::platform::monotonicMs() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
          break;
        case Step::HOLD: {
          std::unique_lock<std::mutex> lock(mutex_);
          cv_.wait(lock, [this] { return released_; });
          break;
        }
        case Step::CLOSE:
          ::close(fd);
          conn_ = fd = -1;
          break;
        case Step::RESET: {
          linger l = {1, 0};
          ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
          ::close(fd);
          conn_ = fd = -1;
          break;
        }
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    cv_.notify_all();
  }

  ListeningSocket listener_;
  std::vector<Step> steps_;
  int rcvbuf_;
  std::atomic<bool> stop_{false};
  std::atomic<int> conn_{-1};
  std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
  bool done_ = false;
  std::string received_;
  std::thread thread_;
};

}  // namespace zvtest

#endif
