/*
 * Each init sets the flags before it starts the idle thread, and fini clears the running flag
 * before it joins that thread.
 */
#include "Private_Stream/ChannelSwitch.h"

#include "Private_Stream/ShellSeam.h"

namespace P2P {
namespace P2PStream {

ChannelSwitch::ChannelSwitch() : running_(true), ready_(0) {}

// Also ends a thread that fini left running by returning early.
ChannelSwitch::~ChannelSwitch() { thread_.stop(); }

ChannelSwitch* ChannelSwitch::instance() { return ChannelSwitchSingleton::getInstance(); }

int ChannelSwitch::init() {
  if (testing::shellCallFails(testing::CHANNEL_SWITCH_INIT)) return -1;
  ready_ = 0;
  running_ = true;
  return thread_.start();
}

int ChannelSwitch::fini() {
  if (testing::shellCallFails(testing::CHANNEL_SWITCH_FINI)) return -1;
  running_ = false;
  thread_.stop();
  return 0;
}

}  // namespace P2PStream
}  // namespace P2P
