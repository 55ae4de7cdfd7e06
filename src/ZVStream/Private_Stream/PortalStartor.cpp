#include "Private_Stream/PortalStartor.h"

#include "Private_Stream/ShellSeam.h"

namespace P2P {
namespace P2PStream {

int PortalStartor::init() {
  if (testing::shellCallFails(testing::PORTAL_STARTOR_INIT)) return -1;
  return 1;
}

int PortalStartor::fini() {
  if (testing::shellCallFails(testing::PORTAL_STARTOR_FINI)) return -1;
  return 0;
}

int PortalStartor::startPortal(P2P::Network::Source& source, uint32_t value) { return -1; }

int PortalStartor::stopPortal(const char* id) { return 1; }

PortalStart::PortalState PortalStartor::getPortalState(const char* id) { return PORTAL_STATE_NONE; }

SourceStream* PortalStartor::getPortalSourceStream(const char* id) { return nullptr; }

}  // namespace P2PStream
}  // namespace P2P
