#ifndef ZV_TESTS_NODEPROCESS_H
#define ZV_TESTS_NODEPROCESS_H

// A program a test runs beside itself (a console host, a helper): its input
// is a pipe held open until stop, its output and error output are collected
// by a thread of their own. Stopped by its process id only. Header only.

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zvtest {

class NodeProcess {
 public:
  NodeProcess() = default;
  ~NodeProcess() { stop(); }
  NodeProcess(const NodeProcess&) = delete;
  NodeProcess& operator=(const NodeProcess&) = delete;

  // Starts argv[0] (a path) with argv. False when the pipes or the process
  // cannot be had.
  bool start(const std::vector<std::string>& argv) {
    // Close-on-exec: a program started later must not hold this one's input
    // open, or closing it here would never reach it.
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return false;
    }
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      ::close(in[0]);
      ::close(in[1]);
      ::close(out[0]);
      ::close(out[1]);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
    reader_ = std::thread([this] {
      char buf[4096];
      ssize_t n;
      while ((n = ::read(output_, buf, sizeof buf)) > 0) {
        std::lock_guard<std::mutex> g(lock_);
        text_.append(buf, static_cast<size_t>(n));
      }
    });
    return true;
  }

  std::string output() {
    std::lock_guard<std::mutex> g(lock_);
    return text_;
  }
  // The program's process id while it runs, else -1.
  pid_t pid() const { return pid_; }
  // Writes line and a line feed to the program's input; false when it cannot.
  bool send(const std::string& line) {
    const std::string l = line + "\n";
    return input_ >= 0 && ::write(input_, l.data(), l.size()) == static_cast<ssize_t>(l.size());
  }
  // Sends sig to the program (stop then reaps it).
  void signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
  }
  // Waits up to ms for text in the output.
  bool waitForOutput(const std::string& text, int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (output().find(text) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // The rest of the line that follows text in the output, or "".
  std::string lineAfter(const std::string& text) {
    std::string all = output();
    size_t at = all.find(text);
    if (at == std::string::npos) return std::string();
    at += text.size();
    size_t end = all.find('\n', at);
    return all.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }

  // Ends the input (the console host then stops), waits up to graceMs, then
  // SIGTERM and at last SIGKILL. The exit status (128 + signal), or -1 when
  // never started.
  int stop(int graceMs = 15000) {
    if (pid_ <= 0) return status_;
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    int status = 0;
    bool done = waitExit(status, graceMs);
    if (!done) {
      ::kill(pid_, SIGTERM);
      done = waitExit(status, 5000);
    }
    if (!done) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    if (reader_.joinable()) reader_.join();
    if (output_ >= 0) ::close(output_);
    output_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    return status_;
  }

 private:
  bool waitExit(int& status, int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) return true;
      if (r < 0) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int status_ = -1;
  std::thread reader_;
  std::mutex lock_;
  std::string text_;
};

}  // namespace zvtest

#endif
