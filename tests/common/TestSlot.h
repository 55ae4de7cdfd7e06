/*
 * Acts as a link whose traffic a test can inspect. The constructor registers it for message turns,
 * onMessage passes each message to handleSlotMessage, and handleUDPPackage stores the packets. One
 * mutex guards the packet list and the peer address; the counters are atomic, so they can be
 * polled without it.
 */
#ifndef ZV_TESTS_TESTSLOT_H
#define ZV_TESTS_TESTSLOT_H

// A link slot for tests: registered with the message manager as its own
// handler, it records every packet a delivery turn hands it.

#include <ace/Message_Block.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Private_Network/Slot.h"
#include "Private_System/Message.h"
#include "Private_System/MessageHandler.h"
#include "Private_System/MessageManager.h"

namespace zvtest {

class TestSlot : public P2P::Network::Slot, public P2P::System::MessageHandler {
 public:
  explicit TestSlot(ACE_INET_Addr peer = ACE_INET_Addr()) : Slot(0, 0), peer_(peer) {
    P2P::System::MessageManager::instance()->registerHandler(this);
  }
  ~TestSlot() override { P2P::System::MessageManager::instance()->deRegisterHandler(getMsgHandle()); }

  int handleUDPPackage(unsigned char errorNum, ACE_Message_Block* data) override {
    std::lock_guard<std::mutex> g(lock_);
    // A null block is stored as an empty string; length() covers this block only, not blocks
    // chained behind it.
    received_.emplace_back(errorNum, data != nullptr ? std::string(data->rd_ptr(), data->length()) : std::string());
    // Raised after the append and under the lock: whoever reads 3 here then finds at least 3
    // entries in received().
    ++count;
    return 1;
  }
  int sendPacket(const char*, int) override { return 1; }
  ACE_INET_Addr getPeerAddress() override {
    std::lock_guard<std::mutex> g(lock_);
    return peer_;
  }
  void setPeerAddress(ACE_INET_Addr addr) override {
    std::lock_guard<std::mutex> g(lock_);
    peer_ = addr;
  }
  unsigned int getHandlerId() override { return getMsgHandle(); }
  void addrefSlot() override {}
  void releaseSlot() override {}
  void onMessage(P2P::System::Message* msg) override {
    // Counted before the message is handled, so a new turn does not mean its packets are stored
    // yet.
    ++turns;
    handleSlotMessage(msg);
  }

  std::vector<std::pair<unsigned char, std::string>> received() {
    std::lock_guard<std::mutex> g(lock_);
    return received_;
  }

  std::atomic<int> count{0};
  std::atomic<int> turns{0};

 private:
  std::mutex lock_;
  ACE_INET_Addr peer_;
  std::vector<std::pair<unsigned char, std::string>> received_;
};

}  // namespace zvtest

#endif
