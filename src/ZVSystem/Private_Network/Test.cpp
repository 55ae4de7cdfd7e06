#include "Private_Network/Test.h"

namespace P2P {
namespace Network {

int Test::testNetwork() { return 1; }

}  // namespace Network
}  // namespace P2P
