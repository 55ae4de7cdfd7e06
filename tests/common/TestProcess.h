#ifndef ZV_TESTS_TESTPROCESS_H
#define ZV_TESTS_TESTPROCESS_H

// A program a test runs beside itself (a console host, a node helper): its
// input is a pipe held open until the end, so a console waits; its output is
// collected by a thread of its own. Stopped by its own process id only.
//
// Two ways to start it, which also choose how the destructor ends it:
// - start(argv): argv[0] is a path; the error output joins the output; the
//   end closes the input and waits (stop), as a node that saves on the way out.
// - start(args, errFile, program, env): a console host beside the tests'
//   folder; the error output goes to errFile; the end is SIGTERM (terminate).
// Not thread safe, except output(), waitForText and waitForOutput, which
// may be called while the collecting thread runs.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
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

class TestProcess {
 public:
  TestProcess() = default;
  ~TestProcess() {
    if (endByTerm_)
      terminate();
    else
      stop();
  }
  TestProcess(const TestProcess&) = delete;
  TestProcess& operator=(const TestProcess&) = delete;

  // The next start runs the program inside the named network namespace
  // (/run/netns/NAME), and the program is killed when the test process
  // ends, so nothing of ours outlives a test that was killed.
  void inNamespace(const std::string& name) {
    netns_ = "/run/netns/" + name;
    dieWithTest_ = true;
  }
  // The next start's program is killed when the test process ends.
  void dieWithTest() { dieWithTest_ = true; }

  // Starts argv[0] (a path) with argv. False when the pipes or the process
  // cannot be had.
  bool start(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    endByTerm_ = false;
    return launch(argv[0], argv, std::string(), {});
  }

  // Starts the host with args; errFile receives its standard error. False
  // when it cannot be started. program: the host, beside the tests' folder
  // (or an absolute path); env: "NAME=VALUE" entries set for it alone. The
  // output collected so far stays (a host started again after kill adds to it).
  bool start(const std::vector<std::string>& args, const std::string& errFile,
             const std::string& program = "../tools/zvnode", const std::vector<std::string>& env = {}) {
    const std::string host = !program.empty() && program[0] == '/' ? program : helperPath(program);
    std::vector<std::string> argv;
    argv.push_back(host);
    argv.insert(argv.end(), args.begin(), args.end());
    endByTerm_ = true;
    return launch(host, argv, errFile, env);
  }

  std::string output() {
    std::lock_guard<std::mutex> g(lock_);
    return seen_;
  }
  // The program's process id while it runs, else -1.
  pid_t pid() const { return pid_; }

  // Writes line and a line feed to the program's input (its console); false
  // when it cannot.
  bool send(const std::string& line) {
    const std::string l = line + "\n";
    return pid_ > 0 && input_ >= 0 && ::write(input_, l.data(), l.size()) == static_cast<ssize_t>(l.size());
  }
  // Sends sig to the program (an end then reaps it).
  void signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
  }

  // Waits up to ms for text in the output.
  bool waitForOutput(const std::string& text, int ms) { return waitForText(text, ms) != std::string::npos; }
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
  // The rest of the line that follows text in the output, or "".
  std::string lineAfter(const std::string& text) {
    std::string all = output();
    size_t at = all.find(text);
    if (at == std::string::npos) return std::string();
    at += text.size();
    size_t end = all.find('\n', at);
    return all.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }

  // Ends the input (a console host then stops), waits up to graceMs, then
  // SIGTERM and at last SIGKILL. The exit status (128 + signal), or the last
  // one (-1 when never started) when not running.
  int stop(int graceMs = 15000) {
    if (pid_ <= 0) return status_;
    closeInput();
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
    return reaped(status);
  }
  // The program dies at once (SIGKILL), as in a crash; its status as terminate's.
  int kill() { return end(SIGKILL); }
  // SIGTERM, then waits for the end; its exit status, 128+signal, or -1
  // when it was not running.
  int terminate() { return end(SIGTERM); }

 private:
  bool launch(const std::string& path, const std::vector<std::string>& argv, const std::string& errFile,
              const std::vector<std::string>& env) {
    const pid_t parent = ::getpid();
    // Close-on-exec: a program started later must not hold this one's input
    // open, or closing it here would never reach it.
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return false;
    }
    // Built before the fork: a child of a threaded process must not allocate
    // (another thread may have held the allocator's lock at the fork).
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envText;
    if (!env.empty()) {
      for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& own : env) replaced = replaced || own.compare(0, name.size(), name) == 0;
        if (!replaced) envText.push_back(entry);
      }
      envText.insert(envText.end(), env.begin(), env.end());
    }
    std::vector<char*> envp;
    for (const std::string& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      if (errFile.empty()) {
        ::dup2(out[1], 2);
      } else {
        int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0) ::dup2(err, 2);
      }
      if (dieWithTest_) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
      }
      if (!netns_.empty()) {
        const int ns = ::open(netns_.c_str(), O_RDONLY | O_CLOEXEC);
        if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) ::_exit(127);
      }
      if (env.empty())
        ::execv(path.c_str(), args.data());
      else
        ::execve(path.c_str(), args.data(), envp.data());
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

  int end(int sig) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, sig);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    return reaped(status);
  }

  // After the program was reaped: the collecting thread ends with its output.
  int reaped(int status) {
    pid_ = -1;
    if (reader_.joinable()) reader_.join();
    closeInput();
    if (output_ >= 0) ::close(output_);
    output_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    return status_;
  }

  void closeInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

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

  std::string netns_;
  bool dieWithTest_ = false;
  bool endByTerm_ = false;
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int status_ = -1;
  std::thread reader_;
  std::mutex lock_;
  std::string seen_;
};

// The "key: value" lines of a program's output.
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
