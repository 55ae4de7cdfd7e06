#ifndef ZV_SYSTEM_CRASHDUMP_H
#define ZV_SYSTEM_CRASHDUMP_H

// The core's crash handler: a fatal signal writes "<name>.mdmp" beside the
// executable (or in the per-user data folder when that is not writable; the
// variable ZV_DUMP_DIR names another folder) and ends the process with a
// non-zero status.

namespace P2P {
namespace System {

// Default dump name.
extern const wchar_t* const CRASH_DUMP_NAME;

// Keeps a copy of name (CRASH_DUMP_NAME when null) and installs the handler.
void installCrashHandler(const wchar_t* name);

// Writes one dump. info non-null: called from the fatal-signal path with the
// signal's details; the process ends afterwards. info null: on demand; returns 1
// when the dump was written, else 0, and the process goes on.
struct CrashInfo {
  int signo;
  void* address;
};
int writeCrashDump(const CrashInfo* info);

// Drops the stored name; a later crash uses CRASH_DUMP_NAME. The handler stays.
void releaseCrashDumpName();

// Full path the next dump goes to (for the console and tests).
const char* crashDumpPath();

}  // namespace System
}  // namespace P2P

#endif
