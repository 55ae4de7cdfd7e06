#ifndef ZV_TESTS_HOSTPROCESS_H
#define ZV_TESTS_HOSTPROCESS_H

// A node's console host (tools/zvnode, or tools/zvcore) as a second
// process: its input is held open so the menu waits, its standard output is
// collected by a thread of ours, its standard error goes to a file. Stopped
// by its own process id.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/TestUtil.h"

namespace zvtest {

class HostProcess {
 public:
  HostProcess() = default;
  ~HostProcess() { terminate(); }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // The next start runs the program inside the named network namespace
  // (/run/netns/NAME), and the program is killed when the test process
  // ends, so nothing of ours outlives a test that was killed.
  void inNamespace(const std::string& name) {
    netns_ = "/run/netns/" + name;
    dieWithTest_ = true;
  }
  // The next start's program is killed when the test process ends.
  void dieWithTest() { dieWithTest_ = true; }

  // Starts the host with args; errFile receives its standard error. False
  // when it cannot be started. program: the host, beside the tests' folder
  // (or an absolute path); env: "NAME=VALUE" entries set for it alone. The
  // output collected so far stays (a host started again after kill adds to it).
  bool start(const std::vector<std::string>& args, const std::string& errFile,
             const std::string& program = "../tools/zvnode", const std::vector<std::string>& env = {}) {
    const std::string host = !program.empty() && program[0] == '/' ? program : helperPath(program);
    const pid_t parent = ::getpid();
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return false;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(host.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err >= 0) ::dup2(err, 2);
      if (dieWithTest_) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
      }
      if (!netns_.empty()) {
        const int ns = ::open(netns_.c_str(), O_RDONLY | O_CLOEXEC);
        if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) ::_exit(127);
      }
      for (const std::string& e : env) {
        const size_t eq = e.find('=');
        if (eq != std::string::npos) ::setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
      }
      ::execv(host.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (pid_ < 0) {
      ::close(in[1]);
      ::close(out[0]);
      return false;
    }
    input_ = in[1];
    output_ = out[0];
    reader_ = std::thread([this] {
      char buf[4096];
      ssize_t n;
      while ((n = ::read(output_, buf, sizeof buf)) > 0) {
        std::lock_guard<std::mutex> g(lock_);
        seen_.append(buf, static_cast<size_t>(n));
      }
    });
    return true;
  }

  std::string output() {
    std::lock_guard<std::mutex> g(lock_);
    return seen_;
  }

  // The position of text in the output from `from` on, waiting up to ms;
  // npos when it did not come.
  size_t waitForText(const std::string& text, int ms, size_t from = 0) {
    size_t at = std::string::npos;
    waitFor(
        [&] {
          std::lock_guard<std::mutex> g(lock_);
          at = seen_.size() > from ? seen_.find(text, from) : std::string::npos;
          return at != std::string::npos;
        },
        ms);
    return at;
  }

  // The line of the output that holds position at (without its line feed).
  std::string lineAt(size_t at) {
    std::lock_guard<std::mutex> g(lock_);
    if (at >= seen_.size()) return std::string();
    size_t begin = seen_.rfind('\n', at);
    begin = begin == std::string::npos ? 0 : begin + 1;
    size_t end = seen_.find('\n', at);
    return seen_.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  }

  void signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
  }

  // Writes line and a line feed to the host's input (its console); false
  // when it cannot.
  bool send(const std::string& line) {
    const std::string l = line + "\n";
    return pid_ > 0 && ::write(input_, l.data(), l.size()) == static_cast<ssize_t>(l.size());
  }

  // The host dies at once (SIGKILL), as in a crash; its status as terminate's.
  int kill() { return end(SIGKILL); }

  // SIGTERM, then waits for the end; its exit status, 128+signal, or -1
  // when it was not running.
  int terminate() { return end(SIGTERM); }

 private:
  int end(int sig) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, sig);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    if (reader_.joinable()) reader_.join();
    ::close(input_);
    ::close(output_);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string netns_;
  bool dieWithTest_ = false;
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::thread reader_;
  std::mutex lock_;
  std::string seen_;
};

// The "key: value" lines of a host's output.
inline std::map<std::string, std::string> outputFields(const std::string& output) {
  std::map<std::string, std::string> out;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) out[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return out;
}

}  // namespace zvtest

#endif
