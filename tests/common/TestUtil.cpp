/*
 * Gives tests temporary folders, small file helpers, child processes, polling and hex conversion
 * on top of POSIX calls. The reading helpers answer a missing path with an empty string, an empty
 * set, 0 or false, while TempDir's constructor throws. runProgram and waitFor block their caller,
 * the first until the child has ended, the second until the condition holds or time is up.
 */
#include "common/TestUtil.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace zvtest {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr ? base : "/tmp") + "/zvtest.XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs tmpl's own writable buffer; the new
  // folder has mode 0700.
  char* p = ::mkdtemp(&tmpl[0]);
  if (p == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = p;
}

TempDir::~TempDir() {
  std::string cmd = "rm -rf '" + path_ + "'";
  if (std::system(cmd.c_str()) != 0) {
  }
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

unsigned fileMode(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  // Drops the file type bits: a regular file's 0100640 becomes 0640.
  return st.st_mode & 07777;
}

std::set<std::string> listDir(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  ::closedir(d);
  return names;
}

int runProgram(const std::string& program, const std::vector<std::string>& args, std::string* output) {
  // Built before the fork: a child of a threaded process must not allocate
  // (another thread may have held the allocator's lock at the fork).
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Close-on-exec: a program another thread starts meanwhile must not keep
  // this pipe open, or the read below waits for that program to end too.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execv(program.c_str(), argv.data());
    // Reached only when execv failed, so the caller gets 127. _exit skips the exit handlers and
    // buffered output inherited from the test process.
    _exit(127);
  }
  ::close(fds[1]);
  // The pipe is read to its end before waitpid: a child that writes more than the pipe holds would
  // block, and waiting for its exit first would never return.
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (output != nullptr) *output = out;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

bool waitFor(const std::function<bool()>& cond, int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One more check after the deadline: a condition that came true during the last sleep still
  // counts, and with ms 0 it is tested once.
  return cond();
}

std::string helperPath(const std::string& name) { return std::string(ZV_HELPER_DIR) + "/" + name; }

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // unsigned char keeps the index within the table: 0xaf gives 10 and 15, so "af".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string unhex(const std::string& text) {
  std::string out;
  // A last unpaired digit is dropped: "0af" gives the single byte 0x0a. stoi throws on a pair such
  // as "zz".
  for (size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  return out;
}

}  // namespace zvtest
