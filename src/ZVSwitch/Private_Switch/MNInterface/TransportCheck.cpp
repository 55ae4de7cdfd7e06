#include "Private_Switch/MNInterface/TransportCheck.h"

#include <atomic>

#include "Private_Network/NetworkController.h"

namespace P2P {
namespace Switch {

namespace {

std::atomic<testing::TransportProbe> g_probe{nullptr};

}  // namespace

void testing::setTransportProbe(TransportProbe probe) { g_probe = probe; }

bool TransportCheck::ready() {
  testing::TransportProbe probe = g_probe.load();
  if (probe != nullptr) return probe();
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  if (net == nullptr) return false;
  return net->getTCPAcceptor() != nullptr && net->getUDPCmdTransportLayer() != nullptr;
}

}  // namespace Switch
}  // namespace P2P
