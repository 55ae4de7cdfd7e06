#include "Private_System/CrashDump.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/FatalSignal.h"
#include "platform/UserDirs.h"
#include "platform/Utf.h"

namespace P2P {
namespace System {

const wchar_t* const CRASH_DUMP_NAME = L"V2UZaduda";

namespace {

// Computed ahead of time: the signal path may not allocate.
char g_dumpPath[4096] = {0};

bool writableDir(const std::string& dir) { return !dir.empty() && ::access(dir.c_str(), W_OK) == 0; }

void computePath(const wchar_t* name) {
  std::string file = zv::platform::toUtf8(std::wstring(name)) + ".mdmp";
  std::string dir;
  const char* chosen = std::getenv("ZV_DUMP_DIR");
  if (chosen != nullptr && *chosen != '\0') {
    dir = chosen;
    if (dir.back() != '/') dir += '/';
  } else {
    dir = zv::platform::executableDir();
    if (!writableDir(dir)) {
      dir = zv::platform::userDataDir() + "/";
      zv::platform::makeDirs(dir, 0700);
    }
  }
  std::string full = dir + file;
  if (full.size() >= sizeof g_dumpPath) full.clear();
  std::memcpy(g_dumpPath, full.c_str(), full.size() + 1);
}

void onFatalSignal(int signo, void* address) {
  CrashInfo info{signo, address};
  writeCrashDump(&info);
}

}  // namespace

void installCrashHandler(const wchar_t* name) {
  computePath(name != nullptr ? name : CRASH_DUMP_NAME);
  zv::platform::installFatalSignalHandler(onFatalSignal);
}

int writeCrashDump(const CrashInfo* info) {
  int result = 0;
  if (g_dumpPath[0] != '\0') {
    int fd = ::open(g_dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      if (zv::platform::writeDumpRecord(fd, info != nullptr ? info->signo : 0,
                                        info != nullptr ? info->address : nullptr))
        result = 1;
      ::close(fd);
    }
  }
  // A crash is never reported as success.
  if (info != nullptr) _exit(128 + info->signo);
  return result;
}

void releaseCrashDumpName() { computePath(CRASH_DUMP_NAME); }

const char* crashDumpPath() { return g_dumpPath; }

}  // namespace System
}  // namespace P2P
