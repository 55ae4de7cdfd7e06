#include "Private_NetServer/StandInConnector.h"

#include <ace/Guard_T.h>

#include <atomic>

#include "Private_NetServer/NetServerEntry.h"
#include "Private_NetServer/NetServerInterfaceDouble.h"
#include "Private_NetServer/PortalServerInterfaceDouble.h"
#include "Private_NetServer/SeedServerInterfaceDouble.h"
#include "Private_Switch/Ground/MiscInterface.h"
#include "Private_Switch/Ground/PortalInterface.h"
#include "Private_Switch/Ground/SeedInterface.h"
#include "Private_Switch/MNInterface/MNInterface.h"

namespace P2P {
namespace NetServer {

namespace {
std::atomic<int> g_initResult{0};

template <class T>
void releaseAndClear(T*& object) {
  if (object != nullptr) object->release();
  object = nullptr;
}
}  // namespace

void testing::setNetServerInitResult(int result) { g_initResult = result; }

StandInConnector::StandInConnector()
    : seedInterface_(nullptr),
      portalInterface_(nullptr),
      miscInterface_(nullptr),
      netServerImpl_(new NetServerInterfaceDouble()),
      portalServerImpl_(new PortalServerInterfaceDouble()),
      seedServerImpl_(new SeedServerInterfaceDouble()) {}

StandInConnector::~StandInConnector() {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  releaseAndClear(miscInterface_);
  releaseAndClear(portalInterface_);
  releaseAndClear(seedInterface_);
  releaseAndClear(portalServerImpl_);
  releaseAndClear(netServerImpl_);
  releaseAndClear(seedServerImpl_);
}

StandInConnector* StandInConnector::instance() { return StandInConnectorSingleton::getInstance(); }

int StandInConnector::exchange() {
  NetServerInterfaceDouble* net = dynamic_cast<NetServerInterfaceDouble*>(netServerImpl_);
  if (net != nullptr) net->resumeAnswering();
  PortalInterface* portal = nullptr;
  SeedInterface* seed = nullptr;
  MiscInterface* misc = nullptr;
  int result = _setServerInterface(netServerImpl_, portalServerImpl_, seedServerImpl_, portal, seed, misc);
  if (result < 0) return result;
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  if (portal != nullptr) portal->addref();
  if (seed != nullptr) seed->addref();
  if (misc != nullptr) misc->addref();
  portalInterface_ = portal;
  seedInterface_ = seed;
  miscInterface_ = misc;
  return 0;
}

void StandInConnector::fini() {
  NetServerInterfaceDouble* net = dynamic_cast<NetServerInterfaceDouble*>(netServerImpl_);
  if (net != nullptr) net->stopAnswering();
}

}  // namespace NetServer
}  // namespace P2P

// The server roles' own network controller joins with the roles; until then
// starting them is the exchange alone.
int _initNetServer() {
  int forced = P2P::NetServer::g_initResult.load();
  if (forced != 0) return forced;
  P2P::NetServer::StandInConnector* connector = P2P::NetServer::StandInConnector::instance();
  return connector != nullptr ? connector->exchange() : -1;
}

void _finiNetServer() {
  P2P::NetServer::StandInConnector* connector = P2P::NetServer::StandInConnector::instance();
  if (connector != nullptr) connector->fini();
}
