#ifndef ZV_PLATFORM_FATALSIGNAL_H
#define ZV_PLATFORM_FATALSIGNAL_H

// Stand-in for the unhandled-exception filter and DbgHelp's MiniDumpWriteDump:
// fatal signals go to one handler, and a dump is a small text record.

namespace zv {
namespace platform {

// Handler for a fatal signal: signal number and faulting address (may be null).
typedef void (*FatalSignalHandler)(int signo, void* address);

// Installs handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and SIGSYS on an
// alternate stack (so a stack overflow still reaches it). Also primes backtrace(),
// whose first call is not async-signal-safe. Returns false when sigaction fails.
bool installFatalSignalHandler(FatalSignalHandler handler);

// Writes "signal", "address" and a backtrace of the calling thread to fd.
// Async-signal-safe. Returns false when a write failed.
bool writeDumpRecord(int fd, int signo, void* address);

}  // namespace platform
}  // namespace zv

#endif
