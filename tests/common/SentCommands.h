#ifndef ZV_TESTS_SENTCOMMANDS_H
#define ZV_TESTS_SENTCOMMANDS_H

// Keeps every command a StubTransport is asked to send, with the address it
// was sent to, so a test can read the sends back in order.

#include <ace/INET_Addr.h>

#include <mutex>
#include <vector>

#include "Private_Network/Cmd/Command.h"
#include "common/StubTransport.h"

namespace zvtest {

class SentCommands {
 public:
  struct Sent {
    P2P::Network::Command* command;
    ACE_INET_Addr to;
    bool hasTo;
  };

  // Records the sends of transport, which then answers them with result.
  explicit SentCommands(StubTransport& transport, int result = 1) {
    transport.result = result;
    transport.onSend = [this](P2P::Network::Command* cmd, ACE_INET_Addr* to) {
      cmd->addref();
      std::lock_guard<std::mutex> guard(lock_);
      sent_.push_back(Sent{cmd, to != nullptr ? *to : ACE_INET_Addr(), to != nullptr});
    };
  }
  ~SentCommands() {
    for (Sent& s : sent_) s.command->release();
  }
  SentCommands(const SentCommands&) = delete;
  SentCommands& operator=(const SentCommands&) = delete;

  size_t size() {
    std::lock_guard<std::mutex> guard(lock_);
    return sent_.size();
  }
  // The i-th send; valid while this recorder lives.
  Sent at(size_t i) {
    std::lock_guard<std::mutex> guard(lock_);
    return sent_.at(i);
  }
  // The i-th command as T, null when it is another class.
  template <class T>
  T* as(size_t i) {
    return dynamic_cast<T*>(at(i).command);
  }

 private:
  std::mutex lock_;
  std::vector<Sent> sent_;
};

}  // namespace zvtest

#endif
