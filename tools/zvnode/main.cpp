// Console host of the core: sets up the process services in a working
// directory of its own and reports what it started.

#include <ace/Init_ACE.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Private_System/CrashDump.h"
#include "Private_System/ZVSystem.h"
#include "Private_Util/ZVApp.h"
#include "platform/Process.h"
#include "platform/UserDirs.h"
#include "platform/Utf.h"

namespace {

void usage(const char* prog) {
  std::fprintf(stderr, "usage: %s [--workdir DIR]\n", prog);
}

}  // namespace

int main(int argc, char** argv) {
  std::string workdir;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--workdir") == 0 && i + 1 < argc) {
      workdir = argv[++i];
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      usage(argv[0]);
      return 0;
    } else {
      usage(argv[0]);
      return 2;
    }
  }
  if (workdir.empty()) workdir = zv::platform::userDataDir() + "/zvnode";
  if (!zv::platform::makeDirs(workdir, 0700)) {
    std::fprintf(stderr, "cannot create working directory %s\n", workdir.c_str());
    return 1;
  }
  if (workdir.back() != '/') workdir += '/';

  zv::platform::initProcess();
  ACE::init();
  P2P::System::installCrashHandler(P2P::System::CRASH_DUMP_NAME);
  P2P::System::ZVSystem::init();
  P2P::Util::ZVApp::setWorkingDirectory(zv::platform::fromUtf8(workdir).c_str());

  std::printf("P2P core version %s (%s)\n", P2P::Util::ZVApp::getP2PCoreStrVersion().c_str(),
              P2P::Util::ZVApp::getP2PCoreLabel());
  std::printf("working directory %s\n", zv::platform::toUtf8(P2P::Util::ZVApp::getWorkingDirectory()).c_str());
  std::fflush(stdout);

  P2P::System::ZVSystem::fini();
  P2P::System::releaseCrashDumpName();
  ACE::fini();
  return 0;
}
