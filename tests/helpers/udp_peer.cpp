// Second process for the UDP command tests: a node socket on its own thread
// that answers (or drops) the tests' Echo requests on slot 0.
// Usage: udp_peer <ip> <port> <answer|drop> <ready file> <stop file>
//   Creates the ready file once it listens, serves until the stop file
//   exists (at most 60 s), then prints "requests=N" and ends.
#include <ace/Init_ACE.h>
#include <ace/SOCK_Dgram.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/UDPSvcHandlerV5.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ZVSystem.h"
#include "common/NodeSocket.h"
#include "common/EchoFamily.h"
#include "platform/Process.h"

using namespace P2P::Network;

namespace {
bool exists(const char* path) {
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s ip port answer|drop ready stop\n", argv[0]);
    return 64;
  }
  zv::platform::initProcess();
  ACE::init();
  P2P::System::ZVSystem::init();
  P2P::System::MessageManager::instance()->ini(2);
  CommandManager::instance()->ini(2);
  zvtest::EchoFamily::registerFactory();
  zvtest::EchoFamily::mode = std::strcmp(argv[3], "drop") == 0 ? zvtest::EchoFamily::DROP : zvtest::EchoFamily::ANSWER;

  ACE_INET_Addr addr(static_cast<u_short>(std::atoi(argv[2])), argv[1], AF_INET);
  UDPSvcHandlerV5* handler = new UDPSvcHandlerV5();
  if (!zvtest::runNodeSocket(handler, addr, true)) {
    std::perror("udp_peer");
    return 2;
  }
  FILE* ready = std::fopen(argv[4], "w");
  if (ready != nullptr) std::fclose(ready);

  for (int i = 0; i < 6000 && !exists(argv[5]); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  CommandManager::instance()->fini();
  zvtest::stopNodeSocket(handler);
  P2P::System::MessageManager::instance()->fini();
  CommandFactory::destroyFactory();
  std::printf("requests=%d\n", zvtest::EchoFamily::requests.load());
  std::fflush(stdout);
  P2P::System::ZVSystem::fini();
  ACE::fini();
  return 0;
}
