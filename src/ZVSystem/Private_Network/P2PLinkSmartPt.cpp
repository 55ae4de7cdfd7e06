#include "Private_Network/P2PLinkSmartPt.h"

namespace P2P {
namespace Network {

P2PLinkSmartPt::~P2PLinkSmartPt() {
  if (m_link != nullptr) m_link->release_ref();
}

}  // namespace Network
}  // namespace P2P
