#include "Private_Switch/DistControl/DistSeedLock.h"

#include <atomic>

namespace P2P {
namespace Switch {

namespace {
std::atomic<int> g_initResult{0};
}  // namespace

void testing::setSeedLockInitResult(int result) { g_initResult = result; }

DistSeedLock* DistSeedLock::instance() { return DistSeedLockSingleton::getInstance(); }

int DistSeedLock::init() { return g_initResult.load(); }

void DistSeedLock::fini() {}

// No lock object yet: every node goes on without a lock.
int DistSeedLock::checkSeedReadLock(const char*, bool, ACE_HANDLE*) { return 1; }

int DistSeedLock::checkSeedWriteLock(const char*, bool, ACE_HANDLE&) { return 1; }

}  // namespace Switch
}  // namespace P2P
