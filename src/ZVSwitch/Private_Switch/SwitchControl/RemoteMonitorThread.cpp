#include "Private_Switch/SwitchControl/RemoteMonitorThread.h"

#include <ace/Guard_T.h>

#include <atomic>

namespace {
std::atomic<int> g_runs{0};
}

int P2P::Switch::testing::monitorRuns() { return g_runs.load(); }

RemoteMonitorThread::RemoteMonitorThread() : stop_(false) {}

RemoteMonitorThread::~RemoteMonitorThread() { wait(); }

RemoteMonitorThread* RemoteMonitorThread::instance() { return RemoteMonitorThreadSingleton::getInstance(); }

void RemoteMonitorThread::setAddr(const std::vector<P2P::Network::Proto_Addr>& nodes) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  nodes_ = nodes;
}

std::vector<P2P::Network::Proto_Addr> RemoteMonitorThread::getAddr() {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  return nodes_;
}

int RemoteMonitorThread::svc() {
  ++g_runs;
  return 0;
}

int RemoteMonitorThread::fini() {
  stop_ = true;
  wait();
  return 0;
}
