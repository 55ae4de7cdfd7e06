#include "Private_NetServer/SeedServerInterfaceDouble.h"

#include "Private_Network/NodeInformation.h"

namespace P2P {
namespace NetServer {

bool SeedServerInterfaceDouble::isSeedServer() {
  P2P::Network::NodeInformation* node = P2P::Network::NodeInformation::instance();
  return node != nullptr && (node->getType() & P2P::Network::NodeInformation::TYPE_SIS) != 0;
}

}  // namespace NetServer
}  // namespace P2P
