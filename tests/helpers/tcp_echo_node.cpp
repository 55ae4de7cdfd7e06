// Second process for the TCP tests: a node of its own that answers the
// tests' echo family over TCP.
// Usage: tcp_echo_node <working dir> <ip> <tcp port>
//   Prints "ready" once it listens, runs until its standard input ends,
//   then stops and prints how many echo requests it answered.
#include <ace/Init_ACE.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/NetworkController.h"
#include "Private_Util/ZVApp.h"
#include "common/EchoFamily.h"
#include "platform/Process.h"
#include "platform/Utf.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s workdir ip port\n", argv[0]);
    return 64;
  }
  zv::platform::initProcess();
  ACE::init();
  std::string dir = std::string(argv[1]) + "/";
  ::mkdir((dir + "config").c_str(), 0700);
  FILE* ini = std::fopen((dir + "config/config.ini").c_str(), "w");
  if (ini == nullptr) return 2;
  std::fprintf(ini, "[Network]\n\"LOCALIP\"=\"%s\"\n\"TCPPORT\"=dword:%08x\n\"SERVER\"=\"127.0.16.250:6666:6666\"\n",
               argv[2], static_cast<unsigned>(std::atoi(argv[3])));
  std::fclose(ini);

  std::wstring wdir = zv::platform::fromUtf8(dir);
  if (P2P::Util::ZVApp::startApp(wdir.c_str(), nullptr, nullptr, P2P::Util::START_AS_ROLE(0), nullptr, 0) != 0) return 3;
  zvtest::EchoFamily::registerFactory();
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  int rc = 0;
  if (net == nullptr || net->ini(nullptr) != 1 || net->getTCPAcceptor() == nullptr) {
    std::printf("start failed\n");
    rc = 4;
  } else {
    std::printf("ready\n");
    std::fflush(stdout);
    char buf[64];
    while (std::fgets(buf, sizeof buf, stdin) != nullptr) {
    }
  }
  if (net != nullptr) net->fini();
  P2P::Network::CommandFactory::destroyFactory();
  std::printf("answered %d\n", zvtest::EchoFamily::requests.load() - zvtest::EchoFamily::oneWays.load());
  std::fflush(stdout);
  P2P::Util::ZVApp::stopApp();
  ACE::fini();
  return rc;
}
