// A whole node in a process of its own for the reachability tests: its
// configuration is read from <dir>/config/config.ini, its network controller
// and system timer run until the stop file exists (at most 120 s).
// Usage: reach_node <dir> <ready file> <stop file> <advance file>
//   Creates the ready file once started. Whenever the advance file exists,
//   it is removed and the node's clock moves forward by the milliseconds it
//   holds, so that the node's command time-outs pass without waiting.
#include <ace/Init_ACE.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "Private_Network/NetworkController.h"
#include "Private_System/Configuration.h"
#include "Private_System/MessageManager.h"
#include "Private_System/SystemTimer.h"
#include "Private_System/ZVSystem.h"
#include "Private_Util/ZVApp.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/Utf.h"

namespace {

bool exists(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// The milliseconds the advance file asks for, once; 0 when there is none.
unsigned long takeAdvance(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return 0;
  unsigned long ms = 0;
  if (std::fscanf(f, "%lu", &ms) != 1) ms = 0;
  std::fclose(f);
  std::remove(path.c_str());
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s dir ready stop advance\n", argv[0]);
    return 64;
  }
  const std::string dir = argv[1];
  zv::platform::initProcess();
  ACE::init();
  P2P::System::ZVSystem::init();
  P2P::Util::ZVApp::setWorkingDirectory(zv::platform::fromUtf8(dir + "/").c_str());
  P2P::System::Configuration* config = P2P::System::Configuration::instance();
  if (config == nullptr ||
      !config->initConfigFile(P2P::System::Configuration::getConfigDir(zv::platform::fromUtf8(dir)))()) {
    std::fprintf(stderr, "reach_node: configuration\n");
    return 2;
  }
  P2P::System::MessageManager::instance()->ini(2);
  P2P::System::SystemTimer::instance()->getTQ().activate();
  P2P::Network::NetworkController* ctl = P2P::Network::NetworkController::instance();
  if (ctl->ini(nullptr) != 1) {
    std::fprintf(stderr, "reach_node: start\n");
    return 3;
  }
  FILE* ready = std::fopen(argv[2], "w");
  if (ready != nullptr) std::fclose(ready);

  for (int i = 0; i < 12000 && !exists(argv[3]); ++i) {
    const unsigned long ms = takeAdvance(argv[4]);
    if (ms > 0) zv::platform::advanceClock(ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  ctl->fini();
  P2P::System::SystemTimer::instance()->getTQ().deactivate();
  P2P::System::SystemTimer::instance()->getTQ().wait();
  P2P::System::MessageManager::instance()->fini();
  P2P::System::ZVSystem::fini();
  ACE::fini();
  return 0;
}
