/*
 * Keeps one reference on each of six interfaces: three server ones from construction and up to
 * three of the switch's from a successful exchange. The destructor gives them all back, so
 * pointers obtained from the getters must not be used past the connector's life unless the caller
 * holds its own reference.
 */
#include "Private_NetServer/ServerConnector.h"

#include <ace/Guard_T.h>

#include <atomic>

#include "Private_NetServer/NetServerInterfaceImpl.h"
#include "Private_NetServer/PortalServerInterfaceImpl.h"
#include "Private_NetServer/SeedServerInterfaceImpl.h"
#include "Private_Switch/Ground/MiscInterface.h"
#include "Private_Switch/Ground/PortalInterface.h"
#include "Private_Switch/Ground/SeedInterface.h"
#include "Private_Switch/MNInterface/MNInterface.h"

namespace P2P {
namespace NetServer {

namespace {
std::atomic<testing::ReceivedInterfacesHook> g_receivedHook{nullptr};

// Taking the pointer by reference clears the member itself. The null test matters when no exchange
// succeeded, since the switch's three members are then still null.
template <class T>
void releaseAndClear(T*& object) {
  if (object != nullptr) object->release();
  object = nullptr;
}
}  // namespace

void testing::setReceivedInterfacesHook(ReceivedInterfacesHook hook) { g_receivedHook.store(hook); }

ServerConnector::ServerConnector()
    : ServerConnector(new NetServerInterfaceImpl(), new PortalServerInterfaceImpl(), new SeedServerInterfaceImpl()) {}

// No addref here: the reference each argument arrives with becomes the connector's, matched by the
// destructor's single release.
ServerConnector::ServerConnector(NetServerInterface* net, PortalServerInterface* portal, SeedServerInterface* seed)
    : seedInterface(nullptr),
      portalInterface(nullptr),
      miscInterface(nullptr),
      netServerImpl(net),
      portalServerImpl(portal),
      seedServerImpl(seed) {}

ServerConnector::~ServerConnector() {
  // The guard is local to this body, so it unlocks before the member lock is itself destroyed.
  ACE_Guard<ACE_Thread_Mutex> guard(lock);
  releaseAndClear(miscInterface);
  releaseAndClear(portalInterface);
  releaseAndClear(seedInterface);
  releaseAndClear(portalServerImpl);
  releaseAndClear(netServerImpl);
  releaseAndClear(seedServerImpl);
}

ServerConnector* ServerConnector::instance() { return ServerConnectorSingleton::getInstance(); }

int ServerConnector::exchange() {
  PortalInterface* portal = nullptr;
  SeedInterface* seed = nullptr;
  MiscInterface* misc = nullptr;
  const int result = _setServerInterface(netServerImpl, portalServerImpl, seedServerImpl, portal, seed, misc);
  // Leaving before any member is written keeps interfaces from an earlier exchange in place when a
  // repeated one is refused with -3297.
  if (result < 0) return result;
  if (portal != nullptr) portal->addref();
  if (seed != nullptr) seed->addref();
  if (misc != nullptr) misc->addref();
  testing::ReceivedInterfacesHook hook = g_receivedHook.load();
  // Runs after the addrefs and before the members are set, so whatever the hook substitutes is
  // what the getters return and the destructor releases.
  if (hook != nullptr) hook(seed, portal, misc);
  portalInterface = portal;
  seedInterface = seed;
  miscInterface = misc;
  return 0;
}

}  // namespace NetServer
}  // namespace P2P
