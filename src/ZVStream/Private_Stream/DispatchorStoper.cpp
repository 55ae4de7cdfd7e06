/*
 * Works like ChannelSwitch with an int flag: init sets it and starts the idle thread, fini clears
 * it and joins.
 */
#include "Private_Stream/DispatchorStoper.h"

#include "Private_Stream/ShellSeam.h"

namespace P2P {
namespace P2PStream {

DispatchorStoper::DispatchorStoper() : running_(0) {}

DispatchorStoper::~DispatchorStoper() { thread_.stop(); }

DispatchorStoper* DispatchorStoper::instance() { return DispatchorStoperSingleton::getInstance(); }

int DispatchorStoper::init() {
  if (testing::shellCallFails(testing::DISPATCHOR_STOPER_INIT)) return -1;
  running_ = 1;
  return thread_.start();
}

int DispatchorStoper::fini() {
  if (testing::shellCallFails(testing::DISPATCHOR_STOPER_FINI)) return -1;
  running_ = 0;
  thread_.stop();
  // _finiStream tests only for -1, so this 1 counts as success there.
  return 1;
}

}  // namespace P2PStream
}  // namespace P2P
