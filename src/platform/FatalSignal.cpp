#include "platform/FatalSignal.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <execinfo.h>
#include <unistd.h>

namespace zv {
namespace platform {

namespace {

FatalSignalHandler g_handler = nullptr;
const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS};
// Big enough for the handler and backtrace() after a stack overflow.
alignas(16) char g_altStack[64 * 1024];

void onSignal(int signo, siginfo_t* info, void*) {
  if (g_handler != nullptr) g_handler(signo, info != nullptr ? info->si_addr : nullptr);
  // The handler should not return; if it does, end the process as the signal would.
  _exit(128 + signo);
}

bool writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool writeStr(int fd, const char* s) { return writeAll(fd, s, std::strlen(s)); }

// Formats without the C library's stdio, which is not async-signal-safe.
void formatDec(char* out, long v) {
  char tmp[24];
  int n = 0;
  bool neg = v < 0;
  unsigned long u = neg ? static_cast<unsigned long>(-v) : static_cast<unsigned long>(v);
  do {
    tmp[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  int i = 0;
  if (neg) out[i++] = '-';
  while (n > 0) out[i++] = tmp[--n];
  out[i] = '\0';
}

void formatHex(char* out, uintptr_t v) {
  static const char digits[] = "0123456789abcdef";
  char tmp[2 * sizeof(uintptr_t)];
  int n = 0;
  do {
    tmp[n++] = digits[v & 0xF];
    v >>= 4;
  } while (v != 0);
  int i = 0;
  out[i++] = '0';
  out[i++] = 'x';
  while (n > 0) out[i++] = tmp[--n];
  out[i] = '\0';
}

}  // namespace

bool installFatalSignalHandler(FatalSignalHandler handler) {
  void* prime[4];
  backtrace(prime, 4);
  g_handler = handler;

  stack_t ss;
  std::memset(&ss, 0, sizeof ss);
  ss.ss_sp = g_altStack;
  ss.ss_size = sizeof g_altStack;
  sigaltstack(&ss, nullptr);

  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = onSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  bool ok = true;
  for (int s : kSignals) ok = sigaction(s, &sa, nullptr) == 0 && ok;
  return ok;
}

bool writeDumpRecord(int fd, int signo, void* address) {
  char num[32];
  bool ok = writeStr(fd, "crash dump\npid: ");
  formatDec(num, static_cast<long>(getpid()));
  ok = ok && writeStr(fd, num) && writeStr(fd, "\nsignal: ");
  formatDec(num, signo);
  ok = ok && writeStr(fd, num) && writeStr(fd, "\naddress: ");
  formatHex(num, reinterpret_cast<uintptr_t>(address));
  ok = ok && writeStr(fd, num) && writeStr(fd, "\nbacktrace:\n");
  void* frames[64];
  int n = backtrace(frames, 64);
  if (ok) backtrace_symbols_fd(frames, n, fd);
  return ok;
}

}  // namespace platform
}  // namespace zv
