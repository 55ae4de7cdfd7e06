// A second process for the log server tests: the log server at a lowered
// descriptor limit. Loads the configuration of the working directory given
// (its own LogType and the server's LogServerPort), lowers RLIMIT_NOFILE,
// starts the server, creates "ready" in the working directory and stops the
// server when "stop" appears there.
// Usage: log_server <working dir> <descriptor limit>
// Exit status: 0 stopped, 2 logging could not be set up, 3 no configuration,
// 4 the limit could not be set, 5 the server did not start, 64 usage.
#include <ace/Init_ACE.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "Private_System/Configuration.h"
#include "Private_System/ZVSystem.h"
#include "Private_Util/P2PLog.h"
#include "Private_Util/ZVApp.h"
#include "platform/Process.h"
#include "platform/Utf.h"

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  zv::platform::initProcess();
  ACE::init();
  const std::string dir = argv[1];
  std::wstring workDir = zv::platform::fromUtf8(dir);
  P2P::Util::ZVApp::setWorkingDirectory(workDir.c_str());
  P2P::System::ZVSystem::init();
  P2P::System::Configuration* config = P2P::System::Configuration::instance();
  if (config == nullptr || !config->initConfigFile(P2P::System::Configuration::getConfigDir(workDir))()) return 3;
  if (!P2P::Util::P2PLog::instance()->init(true)) return 2;

  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 4;
  limit.rlim_cur = static_cast<rlim_t>(std::atol(argv[2]));
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 4;

  if (!P2P::Util::P2PLog::instance()->startLogSrv()) return 5;
  std::ofstream(dir + "/ready").put('\n');
  while (::access((dir + "/stop").c_str(), F_OK) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  P2P::Util::P2PLog::instance()->stopLogSrv();
  P2P::Util::P2PLog::instance()->fini();
  P2P::System::ZVSystem::fini();
  ACE::fini();
  return 0;
}
