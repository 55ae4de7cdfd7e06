#include "Private_Network/NodeSrcInterface.h"

namespace P2P {
namespace Network {

NodeSrcInterface::NodeSrcInterface() {}

NodeSrcInterface::~NodeSrcInterface() {}

}  // namespace Network
}  // namespace P2P
