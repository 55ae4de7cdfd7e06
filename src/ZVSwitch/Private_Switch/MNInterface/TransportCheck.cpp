#include "Private_Switch/MNInterface/TransportCheck.h"

#include <atomic>
#include <type_traits>
#include <utility>

#include "Private_Network/NetworkController.h"

namespace P2P {
namespace Switch {

namespace {

std::atomic<testing::TransportProbe> g_probe{nullptr};

// The TCP listener joins the network controller as a module of its own;
// until a build has it, the controller has no getTCPAcceptor and no TCP
// listener can be waited for.
template <class C, class = void>
struct HasTCPAcceptor : std::false_type {};
template <class C>
struct HasTCPAcceptor<C, std::void_t<decltype(std::declval<C&>().getTCPAcceptor())>> : std::true_type {};

template <class C>
bool tcpAcceptorReady(C& controller) {
  if constexpr (HasTCPAcceptor<C>::value)
    return controller.getTCPAcceptor() != nullptr;
  else
    return true;
}

}  // namespace

void testing::setTransportProbe(TransportProbe probe) { g_probe = probe; }

bool TransportCheck::ready() {
  testing::TransportProbe probe = g_probe.load();
  if (probe != nullptr) return probe();
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  if (net == nullptr) return false;
  return tcpAcceptorReady(*net) && net->getUDPCmdTransportLayer() != nullptr;
}

}  // namespace Switch
}  // namespace P2P
