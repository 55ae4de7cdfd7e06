#include "Private_Switch/SwitchControl/SwitchController.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/OS_NS_stdio.h>

#include <cstdio>
#include <new>

#include "Private_NetServer/NetServerInterface.h"
#include "Private_Network/Cmd/Command.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/DistSPStartStopManager.h"
#include "Private_Switch/DistControl/DistSeedLock.h"
#include "Private_Switch/DistControl/DistTaskManager.h"
#include "Private_Switch/DistControl/FileHashThread.h"
#include "Private_Switch/DistControl/ZvVodFileCache.h"
#include "Private_Switch/Ground/NodeCompare.h"
#include "Private_Switch/Persistence/Persistence.h"
#include "Private_Switch/Portal/PortalController.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"
#include "Private_Switch/SessionKeyEDcry/SessionKeyEDcry.h"
#include "Private_Switch/SourceController/Connector.h"
#include "Private_Switch/SourceController/DataFlowManager.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_System/Configuration.h"
#include "Private_System/ConfigurationSection.h"
#include "Private_System/SystemInfo.h"
#include "Private_System/SystemTimer.h"
#include "platform/Clock.h"

using P2P::Network::NodeInformation;

namespace P2P {
namespace Switch {

namespace {

const ACE_Time_Value kTick(0, 100000);
const unsigned char kServerBits = NodeInformation::TYPE_RS | NodeInformation::TYPE_RDC | NodeInformation::TYPE_SIS;
// A source point that never stops must not hold the shut-down for ever.
const uint64_t kSourcePointWaitMs = 60000;
const uint64_t kSourcePointPollMs = 1000;

std::atomic<int> g_iniResult{0};
std::atomic<testing::StepRecorder> g_recorder{nullptr};
std::atomic<unsigned int> g_memoryMB{0};
std::atomic<unsigned int> g_cpuFrequency{0};


unsigned int physicalMemoryMB() {
  unsigned int forced = g_memoryMB.load();
  return forced != 0 ? forced : P2P::System::getPhysicalMemory();
}

unsigned int cpuFrequency() {
  unsigned int forced = g_cpuFrequency.load();
  return forced != 0 ? forced : P2P::System::getCPUFrequency();
}

unsigned char nodeType() {
  NodeInformation* node = NodeInformation::instance();
  return node != nullptr ? node->getType() : 0;
}

unsigned int clampBufferMB(unsigned int n) {
  if (n < SwitchController::MIN_BUFFER_MB) return SwitchController::MIN_BUFFER_MB;
  if (n > SwitchController::MAX_BUFFER_MB) return SwitchController::MAX_BUFFER_MB;
  return n;
}

using P2P::System::openSection;
using P2P::System::settingsHeap;

void say(const char* text) {
  ACE_OS::printf("%s", text);
  std::fflush(stdout);
}

}  // namespace

void noteSwitchStep(const char* step) {
  testing::StepRecorder recorder = g_recorder.load();
  if (recorder != nullptr) recorder(step);
}

namespace {
void note(const char* step) { noteSwitchStep(step); }
}  // namespace

void testing::setSwitchIniResult(int result) { g_iniResult = result; }
void testing::setStepRecorder(StepRecorder recorder) { g_recorder = recorder; }
void testing::setMachineFigures(unsigned int memoryMB, unsigned int cpu) {
  g_memoryMB = memoryMB;
  g_cpuFrequency = cpu;
}
int testing::switchTimerId() {
  SwitchController* controller = SwitchControllerSingleton::getInstance();
  return controller != nullptr ? controller->getTimerId() : -1;
}

SwitchController::SwitchController()
    : persistence_(nullptr),
      sourceMode_(SOURCE_MODE_WEB),
      testFlag_(false),
      startTime_(ACE_Time_Value::zero),
      bufferSizeMB_(0),
      firewallTesterStamp_(ACE_Time_Value::zero),
      natPassStamp_(ACE_Time_Value::zero),
      timerId_(-1),
      factoryRegistered_(false),
      clientPartsStarted_(false),
      downloadLimit_(0),
      downloadCount_(0),
      downloadSecond_(0),
      uploadSecond_(0),
      uploadBytes_(0),
      uploadLimit_(0),
      persistenceKind_(0) {}

SwitchController::~SwitchController() {
  finiPersistence();
  delete persistence_;
  persistence_ = nullptr;
  ACE_Guard<ACE_Thread_Mutex> guard(asyncCmdLock_);
  for (AsyncCmd& entry : asyncCmds_) {
    if (entry.command != nullptr) entry.command->release();
    if (entry.transport != nullptr) entry.transport->release_ref();
  }
  asyncCmds_.clear();
}

SwitchController* SwitchController::instance() { return SwitchControllerSingleton::getInstance(); }

SwitchServices* switchServices() { return SwitchController::instance(); }

// ---- start and stop ----

int SwitchController::ini() {
  if (g_iniResult.load() != 0) return g_iniResult.load();

  note("FloodLinkRelation::init");
  FloodLinkRelation* relation = FloodLinkRelation::instance();
  int result = relation != nullptr ? relation->init() : -1;
  if (result < 0) return result;

  note("initParameter");
  result = initParameter();
  if (result < 0) return result;

  note("DistController::initParameter");
  DistController* dist = DistController::instance();
  result = dist != nullptr ? dist->initParameter() : -1;
  if (result < 0) return result;

  note("initPersistence");
  result = initPersistence();
  if (result < 0) return result;

  note("initCommandFactory");
  result = initCommandFactory();
  if (result < 0) return result;

  if (timerId_ >= 0) return 1;

  note("schedule");
  P2P::System::SystemTimer* timer = P2P::System::SystemTimer::instance();
  // += rather than ACE's free operator+, which would join the library's exported symbols.
  ACE_Time_Value first = P2P::System::SystemTimer::gettimeofday();
  first += kTick;
  long id = timer != nullptr ? timer->schedule(static_cast<ACE_Event_Handler*>(this), nullptr, first, kTick) : -1;
  if (id < 0) return -1;
  timerId_ = static_cast<int>(id);

  note("registerConsoleCmd");
  P2P::Util::ZVApp::registerConsoleCmd('L', "Load Config", this);
  P2P::Util::ZVApp::registerConsoleCmd('P', "Portal Control", this);

  startTime_ = P2P::System::SystemTimer::gettimeofday();

  note("saveNSI");
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  if (net != nullptr) net->saveNSI(this);

  note("DistSeedLock::init");
  DistSeedLock* seedLock = DistSeedLock::instance();
  if (seedLock == nullptr || seedLock->init() < 0) {
    ACE_ERROR((LM_ERROR, "failed to init DistSeedLock"));
    return -1;
  }

  if ((nodeType() & kServerBits) != 0) return 0;

  clientPartsStarted_ = true;
  unsigned int threads = spPoolSize(nodeType(), cpuFrequency());
  if (g_recorder.load() != nullptr) note(("ThreadPool::init " + std::to_string(threads)).c_str());
  result = spPool_.init(threads);
  if (result < 0) return result;

  note("DataFlowManager::init");
  DataFlowManager* flow = DataFlowManager::instance();
  if (flow != nullptr) flow->init();

  note("DistTaskManager::init");
  DistTaskManager* tasks = DistTaskManager::instance();
  result = tasks != nullptr ? tasks->init() : -1;
  if (result < 0) return result;

  note("FileHashThread::instance");
  FileHashThread::instance();
  note("DistSPStartStopManager::instance");
  DistSPStartStopManager::instance();

  note("SessionKeyEDcry::init");
  SessionKeyEDcry* keys = SessionKeyEDcry::instance();
  result = keys != nullptr ? keys->init() : -1;
  if (result < 0) return result;
  return 0;
}

int SwitchController::fini() {
  // A node that gained a server bit since ini still stops what ini started.
  const bool server = !clientPartsStarted_ && (nodeType() & kServerBits) != 0;
  clientPartsStarted_ = false;
  if (!server) {
    note("DistSPStartStopManager::fini");
    DistSPStartStopManager* starter = DistSPStartStopManager::instance();
    if (starter != nullptr) starter->fini();
  }

  note("releaseSP");
  FloodSPManager* manager = FloodSPManager::instance();
  const uint64_t waitStart = zv::platform::monotonicMs();
  while (manager != nullptr) {
    std::list<std::string> uuids;
    manager->getAllSPUUID(uuids);
    if (uuids.empty()) break;
    for (const std::string& uuid : uuids) manager->releaseSP(uuid.c_str(), false);
    if (zv::platform::monotonicMs() - waitStart >= kSourcePointWaitMs) {
      std::string held;
      for (const std::string& uuid : uuids) held += (held.empty() ? "" : ",") + uuid;
      ACE_ERROR((LM_ERROR, "[SwitchController::fini]source points still held after 60 s, going on: %C\n",
                 held.c_str()));
      break;
    }
    zv::platform::sleepMs(kSourcePointPollMs);
  }

  DistController* dist = DistController::instance();
  if (dist != nullptr && dist->isVodCacheInited()) {
    note("ZvVodFileCache::fini");
    ZvVodFileCache* cache = ZvVodFileCache::instance();
    if (cache != nullptr) cache->fini();
  }

  note("DistSeedLock::fini");
  DistSeedLock* seedLock = DistSeedLock::instance();
  if (seedLock != nullptr) seedLock->fini();

  if (!server) {
    note("SessionKeyEDcry::fini");
    SessionKeyEDcry* keys = SessionKeyEDcry::instance();
    if (keys != nullptr) keys->fini();
    note("FileHashThread::fini");
    FileHashThread* hash = FileHashThread::instance();
    if (hash != nullptr) hash->fini();
    note("DistTaskManager::fini");
    DistTaskManager* tasks = DistTaskManager::instance();
    if (tasks != nullptr) tasks->fini();
    note("DataFlowManager::fini");
    DataFlowManager* flow = DataFlowManager::instance();
    if (flow != nullptr) flow->fini();
    note("ThreadPool::fini");
    spPool_.fini();
  }

  note("removeNSI");
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  if (net != nullptr) net->removeNSI();

  note("unregisterConsoleCmd");
  P2P::Util::ZVApp::unregisterConsoleCmd('P');
  P2P::Util::ZVApp::unregisterConsoleCmd('L');

  if (timerId_ < 0) return 0;
  note("cancel");
  P2P::System::SystemTimer* timer = P2P::System::SystemTimer::instance();
  // Returns only once a tick running on the timer thread has finished.
  if (timer != nullptr) timer->cancel(timerId_);
  timerId_ = -1;
  finishAsyncCmds();
  note("finiPersistence");
  finiPersistence();
  note("FloodLinkRelation::fini");
  FloodLinkRelation* relation = FloodLinkRelation::instance();
  if (relation != nullptr) relation->fini();
  return 0;
}

// ---- configuration ----

int SwitchController::initParameter() {
  ACE_Configuration_Heap* heap = settingsHeap();
  ACE_Configuration_Section_Key section;
  if (!openSection(heap, "Switch", section)) {
    ACE_ERROR((LM_ERROR, "Can't open Switch section \n"));
    return -1;
  }
  u_int mode = SOURCE_MODE_WEB;
  if (heap->get_integer_value(section, "MODEOFSOURCE", mode) != 0) mode = SOURCE_MODE_WEB;
  if (mode != SOURCE_MODE_WEB && mode != SOURCE_MODE_LOCAL) mode = SOURCE_MODE_WEB;
  sourceMode_ = static_cast<int>(mode);

  ACE_Configuration_Section_Key test;
  u_int value = 0;
  if (openSection(heap, "Test", test) && heap->get_integer_value(test, "TESTSRTTP", value) == 0)
    testFlag_ = value != 0;
  return 1;
}

unsigned int SwitchController::bufferSizeForMemory(unsigned int memoryMB) {
  if (memoryMB <= 30) return 10;
  if (memoryMB <= 50) return 20;
  if (memoryMB <= 256) return 30;
  if (memoryMB <= 512) return 40;
  if (memoryMB <= 768) return 50;
  return 60;
}

unsigned int SwitchController::spPoolSize(unsigned char nodeType, unsigned int cpu) {
  if ((nodeType & (NodeInformation::TYPE_PORTAL | NodeInformation::TYPE_CDS)) != 0) return 15;
  return cpu >= 500 ? 7 : 5;
}

unsigned int SwitchController::getMaxBufferSizeMB() {
  unsigned int cached = bufferSizeMB_.load();
  if (cached != 0) return cached;
  ACE_Configuration_Heap* heap = settingsHeap();
  ACE_Configuration_Section_Key section;
  u_int value = 0;
  unsigned int size;
  if (openSection(heap, "Switch", section) && heap->get_integer_value(section, "BUFFERSIZEMB", value) == 0)
    size = clampBufferMB(value);
  else
    // May give 10 MB, below the floor of a configured value.
    size = bufferSizeForMemory(physicalMemoryMB());
  bufferSizeMB_ = size;
  return size;
}

void SwitchController::setMaxBufferSizeMB(unsigned int n) {
  unsigned int size = clampBufferMB(n);
  bufferSizeMB_ = size;
  ACE_Configuration_Heap* heap = settingsHeap();
  ACE_Configuration_Section_Key section;
  if (!openSection(heap, "Switch", section)) {
    ACE_ERROR((LM_ERROR, "Can't open Switch section \n"));
    return;
  }
  heap->set_integer_value(section, "BUFFERSIZEMB", size);
  P2P::System::Configuration::instance()->saveToPerference();
}

void SwitchController::reloadConfig() {
  P2P::System::Configuration* config = P2P::System::Configuration::instance();
  if (config != nullptr) config->saveToPerference();

  bool loaded = false;
  if (config != nullptr) {
    ACE_Guard<ACE_Thread_Mutex> guard(*config->getLock());
    // In place: readers on other threads keep the heap pointers they hold.
    std::wstring dir = P2P::System::Configuration::getConfigDir(P2P::Util::ZVApp::getWorkingDirectory());
    loaded = config->reloadConfigFile(dir)();
  }
  if (loaded) {
    say("success to init config file!\n");
  } else {
    ACE_ERROR((LM_ERROR, "[SwitchController::reloadFileData]failed to init config file\n"));
    say("fail to init config file!\n");
  }

  DistController* dist = DistController::instance();
  if (dist != nullptr && dist->initParameter() >= 0) {
    say("success to load dist para!\n");
  } else {
    ACE_ERROR((LM_ERROR, "[SwitchController::reloadFileData]fail to load dist para!"));
    say("fail to load dist para!\n");
  }

  if (initParameter() >= 0) {
    say("success to load switch para!\n");
  } else {
    ACE_ERROR((LM_ERROR, "[SwitchController::reloadFileData]fail to load switch para!"));
    say("fail to load switch para!\n");
  }

  Connector* connector = Connector::instance();
  NetServerInterface* nsi = connector != nullptr ? connector->getNetServerInterface() : nullptr;
  if (nsi != nullptr && nsi->reloadConfig() >= 0) {
    say("success to load nsi cfg data!\n");
  } else {
    ACE_ERROR((LM_ERROR, "[SwitchController::reloadFileData]fail to load nsi cfg data!"));
    say("fail to load nsi cfg data!\n");
  }
}

// ---- factory, pool, timer, console ----

int SwitchController::initCommandFactory() {
  if (factoryRegistered_) return 1;
  // The command layer's registry owns the factory once it is entered
  // (CommandFactory::destroyFactory); it is never freed here.
  CommandSwitchFactory* factory = new (std::nothrow) CommandSwitchFactory();
  if (factory == nullptr) return -1;
  int result = factory->registerToFactory();
  if (result < 0) return result;
  factoryRegistered_ = true;
  return 0;
}

int SwitchController::startSPTask(P2P::System::ThreadTask* task) { return spPool_.startTask(task); }

void SwitchController::stopSPTask(P2P::System::ThreadTask* task) { spPool_.stopTask(task); }

int SwitchController::handle_timeout(const ACE_Time_Value& now, const void* arg) {
  note("tick");
  note("OCNatPassthough");
  OCNatPassthough();
  std::list<std::vector<P2P::Network::Proto_Addr> > groups;
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  if (net != nullptr) net->getAllRS(groups);
  for (std::vector<P2P::Network::Proto_Addr>& group : groups) {
    if (g_recorder.load() != nullptr) note(("computeDCOPri " + P2P::Network::rsVecToKey(group)).c_str());
    computeDCOPri(group);
  }
  note("sendAsyncCmdInMap");
  sendAsyncCmdInMap();
  return 0;
}

void SwitchController::run_cmd(char key) {
  if (key == 'L') {
    reloadConfig();
  } else if (key == 'P') {
    P2P::Util::ZVApp::setConsole(true);
    PortalController* portal = PortalController::instance();
    if (portal != nullptr) portal->runConsole();
    P2P::Util::ZVApp::setConsole(false);
  }
}

}  // namespace Switch
}  // namespace P2P
