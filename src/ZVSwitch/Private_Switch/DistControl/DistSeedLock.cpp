#include "Private_Switch/DistControl/DistSeedLock.h"

#include <atomic>

#include "Private_Network/NodeInformation.h"

namespace P2P {
namespace Switch {

namespace {
std::atomic<int> g_initResult{0};

bool isCDSNode() {
  P2P::Network::NodeInformation* node = P2P::Network::NodeInformation::instance();
  return node != nullptr && (node->getType() & P2P::Network::NodeInformation::TYPE_CDS) != 0;
}
}  // namespace

void testing::setSeedLockInitResult(int result) { g_initResult = result; }

DistSeedLock* DistSeedLock::instance() { return DistSeedLockSingleton::getInstance(); }

int DistSeedLock::init() { return g_initResult.load(); }

void DistSeedLock::fini() {}

int DistSeedLock::checkSeedReadLock(const char* uuid, bool lock, ACE_HANDLE* handle) { return isCDSNode() ? -1 : 1; }

int DistSeedLock::checkSeedWriteLock(const char* uuid, bool lock, ACE_HANDLE& handle) { return isCDSNode() ? -1 : 1; }

}  // namespace Switch
}  // namespace P2P
