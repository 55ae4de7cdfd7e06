// A second process for the log server tests: loads the configuration of the
// working directory given (which names LogType 3 and the server's port), logs
// records from its main thread and from ACE threads, and exits.
// Usage: log_sender <working dir> <records per thread> <ACE threads>
// Exit status: 0 sent, 2 logging could not be set up, 3 no configuration, 64 usage.
#include <ace/Init_ACE.h>
#include <ace/Log_Msg.h>
#include <ace/Thread_Manager.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "Private_System/Configuration.h"
#include "Private_System/ZVSystem.h"
#include "Private_Util/P2PLog.h"
#include "Private_Util/ZVApp.h"
#include "platform/Process.h"
#include "platform/Utf.h"

namespace {

int g_records = 0;

ACE_THR_FUNC_RETURN sender(void* arg) {
  int n = static_cast<int>(reinterpret_cast<intptr_t>(arg));
  for (int i = 0; i < g_records; ++i)
    ACE_ERROR((LM_ERROR, "[LogSender::thread]thread %d record %d of pid %d\n", n, i, static_cast<int>(::getpid())));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 64;
  zv::platform::initProcess();
  ACE::init();
  std::wstring workDir = zv::platform::fromUtf8(argv[1]);
  g_records = std::atoi(argv[2]);
  int threads = std::atoi(argv[3]);

  P2P::Util::ZVApp::setWorkingDirectory(workDir.c_str());
  P2P::System::ZVSystem::init();
  P2P::System::Configuration* config = P2P::System::Configuration::instance();
  if (config == nullptr || !config->initConfigFile(P2P::System::Configuration::getConfigDir(workDir))()) return 3;
  if (!P2P::Util::P2PLog::instance()->init(true)) return 2;

  for (int i = 0; i < g_records; ++i)
    ACE_ERROR((LM_ERROR, "[LogSender::main]record %d of pid %d\n", i, static_cast<int>(::getpid())));
  for (int n = 0; n < threads; ++n)
    ACE_Thread_Manager::instance()->spawn(sender, reinterpret_cast<void*>(static_cast<intptr_t>(n)));
  ACE_Thread_Manager::instance()->wait();

  P2P::Util::P2PLog::instance()->fini();
  P2P::System::ZVSystem::fini();
  ACE::fini();
  return 0;
}
