#include "Private_Switch/SourceController/Connector.h"

#include <atomic>

#include "Private_NetServer/NetServerInterface.h"
#include "Private_NetServer/PortalServerInterface.h"
#include "Private_NetServer/SeedServerInterface.h"

namespace P2P {
namespace Switch {

namespace {
std::atomic<int> g_registrations{0};
}

int testing::streamModuleRegistrations() { return g_registrations.load(); }

Connector::Connector() : portalReady_(false), netServer_(nullptr), portalServer_(nullptr), seedServer_(nullptr) {}

Connector::~Connector() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  if (netServer_ != nullptr) netServer_->release();
  if (portalServer_ != nullptr) portalServer_->release();
  if (seedServer_ != nullptr) seedServer_->release();
  netServer_ = nullptr;
  portalServer_ = nullptr;
  seedServer_ = nullptr;
}

Connector* Connector::instance() { return ConnectorSingleton::getInstance(); }

int Connector::setServerInterface(NetServerInterface* net, PortalServerInterface* portal, SeedServerInterface* seed,
                                  PortalInterface*& portalOut, SeedInterface*& seedOut, MiscInterface*& miscOut) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  if (netServer_ != nullptr || portalServer_ != nullptr || seedServer_ != nullptr) return -3297;
  if (net == nullptr || portal == nullptr || seed == nullptr) return -3298;
  net->addref();
  portal->addref();
  seed->addref();
  netServer_ = net;
  portalServer_ = portal;
  seedServer_ = seed;
  return 0;
}

void Connector::regStreamModule(NetworkCallMediaInterface* ncmi, PortalStart* portalStart,
                                MediaCallNetworkInterface*& media) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  ++g_registrations;
}

void Connector::setNCMI(NetworkCallMediaInterface* ncmi) {}

int Connector::connect(const char* id, SERVICE_TYPE type, std::vector<P2P::Network::Proto_Addr>& rs,
                       SourceStream*& stream, const char* domain, const char* token) {
  stream = nullptr;
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  return -3107;
}

int Connector::disconnect(const char* id) { return 0; }

void Connector::setPortalReady(bool ready) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  portalReady_ = ready;
}

}  // namespace Switch
}  // namespace P2P
