#ifndef ZV_TESTS_ECHOFAMILY_H
#define ZV_TESTS_ECHOFAMILY_H

// A command family that exists only in the tests (prefix kEchoFamily, above
// the system's families): one command carrying a byte payload. A request is
// answered with a response of the same request id and payload over the
// transport it came on; a one-way command is only counted. Tests and helper
// programs share it so both ends of an exchange speak the same family.

#include <ace/INET_Addr.h>
#include <ace/Message_Block.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Private_Network/Cmd/Command.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/LeafNode.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Network/XMLNode.h"
#include "Private_Network/XMLProtocolOutput.h"

namespace zvtest {

const P2P::Network::CmdID_Prefix kEchoFamily = static_cast<P2P::Network::CmdID_Prefix>(9);
const uint16_t kEchoId = 1;

// What happened to the echo commands of one process (or of one command).
struct EchoLog {
  std::atomic<int> requests{0};
  std::atomic<int> oneWays{0};
  std::atomic<int> responses{0};
  std::atomic<int> errors{0};
  std::atomic<unsigned> lastError{0};
  std::atomic<uint32_t> lastAnswerId{0};
  std::atomic<int> deaths{0};
  std::mutex lock;
  std::string lastAnswerPayload;
};

// The log of commands the factory decodes.
inline EchoLog& receivedLog() {
  static EchoLog* log = new EchoLog();
  return *log;
}

class EchoCmd : public P2P::Network::Command {
 public:
  explicit EchoCmd(std::string body = "", EchoLog* log = nullptr, uint8_t type = TYPE_REQUEST)
      : payload(std::move(body)), log_(log) {
    setCommandID(kEchoFamily, kEchoId);
    setType(type);
  }
  ~EchoCmd() override {
    if (log_ != nullptr) ++log_->deaths;
  }
  std::string comments() override { return "EchoCmd"; }
  uint16_t getChild() override { return 1; }
  void encoded_subclass(P2P::Network::XMLProtocolOutput& out) override {
    P2P::Network::LeafNode leaf(nullptr, const_cast<char*>(payload.data()), static_cast<int>(payload.size()), false);
    out.setLeaf(leaf);
  }
  bool decoded_subclass(NodeIterator& first, NodeIterator& last) override {
    if (first == last || (*first)->getType() != P2P::Network::XMLNode::TYPE_BYTE) return false;
    payload.assign((*first)->getCharValue(), static_cast<size_t>((*first)->getValueLen()));
    ++first;
    return true;
  }
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override {
    EchoLog& log = receivedLog();
    if (getType() != TYPE_REQUEST) {
      ++log.oneWays;
      return 1;
    }
    ++log.requests;
    EchoCmd* answer = new EchoCmd(payload, nullptr, TYPE_RESPONSE);
    answer->setRequestID(getRequestID());
    const int rc = transport->sendData_tl(answer, addr);
    answer->release();
    return rc == -1 ? -1 : 1;
  }
  int do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer*, ACE_INET_Addr*) override {
    if (log_ == nullptr) return 1;
    EchoCmd* echo = dynamic_cast<EchoCmd*>(answer);
    {
      std::lock_guard<std::mutex> g(log_->lock);
      log_->lastAnswerPayload = echo != nullptr ? echo->payload : std::string();
    }
    log_->lastAnswerId = answer->getRequestID();
    ++log_->responses;
    return 1;
  }
  int do_error(unsigned int error, P2P::Network::TransportLayer*, ACE_INET_Addr*) override {
    if (log_ != nullptr) {
      log_->lastError = error;
      ++log_->errors;
    }
    return 1;
  }

  std::string payload;

 private:
  EchoLog* log_;
};

class EchoFactory : public P2P::Network::CommandFactory {
 public:
  P2P::Network::Command* decoded(std::vector<P2P::Network::XMLNode*>& nodes, P2P::Network::CmdID_Prefix,
                                 uint16_t) override {
    EchoCmd* cmd = new EchoCmd();
    if (cmd->decoded(nodes)) return cmd;
    cmd->release();
    return nullptr;
  }
};

// Registers the family; CommandFactory::destroyFactory removes it again.
inline void registerEchoFamily() {
  P2P::Network::CommandFactory::registerFactory(kEchoFamily, kEchoId, new EchoFactory());
}

// The bytes of one whole command frame for cmd: the 7-byte head, then what
// Command::encoded writes.
inline std::string encodedCommand(P2P::Network::Command& cmd) {
  ACE_Message_Block* mb = new ACE_Message_Block(256);
  cmd.encoded(mb);
  std::string out;
  for (ACE_Message_Block* b = mb; b != nullptr; b = b->cont()) out.append(b->rd_ptr(), b->length());
  mb->release();
  return out;
}

// The 7-byte frame head of a frame of type carrying length bytes.
inline std::string frameHead(unsigned char type, uint32_t length) {
  std::string head = {'\x6E', static_cast<char>(type), '\x64'};
  for (int i = 0; i < 4; ++i) head.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
  return head;
}

}  // namespace zvtest

#endif
