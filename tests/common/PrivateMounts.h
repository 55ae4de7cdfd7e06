#ifndef ZV_TESTS_PRIVATEMOUNTS_H
#define ZV_TESTS_PRIVATEMOUNTS_H

// Small file systems a test mounts for itself: a child process enters a
// private mount namespace (root only), mounts tmpfs (or binds a folder
// read-only) where the test asks and
// runs the test's body there; nothing it mounts is seen outside, and the
// mounts vanish with the child. The body answers "" when it passed, else what
// went wrong; the parent turns that into the test's result.
//
//   PrivateMountsResult r = runInPrivateMounts([&] { ...; return std::string(); });
//   if (r.skipped) GTEST_SKIP() << r.text;
//   EXPECT_EQ(r.text, "");
//
// The child is a fork of the test program: start no threads before it.

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

namespace zvtest {

struct PrivateMountsResult {
  bool skipped;
  std::string text;  // the body's answer, or why it was skipped
};

// Inside the body: a tmpfs of at most bytes at dir (created when missing).
// "" or the reason it failed.
inline std::string mountTmpfs(const std::string& dir, unsigned long bytes) {
  ::mkdir(dir.c_str(), 0755);
  const std::string options = "size=" + std::to_string(bytes);
  if (::mount("zvtest", dir.c_str(), "tmpfs", 0, options.c_str()) != 0)
    return "mount tmpfs at " + dir + ": " + std::strerror(errno);
  return std::string();
}

// Inside the body: dir bound over itself read-only. "" or the reason it failed.
inline std::string bindReadOnly(const std::string& dir) {
  if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return "bind " + dir + ": " + std::strerror(errno);
  if (::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
    return "read-only " + dir + ": " + std::strerror(errno);
  return std::string();
}

inline PrivateMountsResult runInPrivateMounts(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return {true, "a private mount namespace needs root"};
  int fds[2];
  if (::pipe(fds) != 0) return {false, "pipe failed"};
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return {false, "fork failed"};
  }
  if (pid == 0) {
    ::close(fds[0]);
    std::string answer;
    if (::unshare(CLONE_NEWNS) != 0) {
      answer = std::string("S") + "unshare of the mount namespace: " + std::strerror(errno);
    } else if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      answer = std::string("S") + "private mounts: " + std::strerror(errno);
    } else {
      answer = "R" + body();
    }
    size_t done = 0;
    while (done < answer.size()) {
      const ssize_t w = ::write(fds[1], answer.data() + done, answer.size() - done);
      if (w <= 0) break;
      done += static_cast<size_t>(w);
    }
    // No exit handlers: they belong to the parent.
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string answer;
  char buf[512];
  for (;;) {
    const ssize_t r = ::read(fds[0], buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    answer.append(buf, static_cast<size_t>(r));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (answer.empty()) return {false, "the child gave no answer (status " + std::to_string(status) + ")"};
  return {answer[0] == 'S', answer.substr(1)};
}

}  // namespace zvtest

#endif
