#ifndef ZV_TESTS_ECHOFAMILY_H
#define ZV_TESTS_ECHOFAMILY_H

// The tests' own command family (prefix 9, above the system's families): one
// command, EchoCmd, carrying a byte string. A request is answered with an
// EchoCmd holding the same bytes and request id over the transport it came
// on, or dropped, as EchoFamily::mode says; a one-way command is only
// counted. An answer is kept and sets the request's response state. Header
// only, so the helper programs and benchmarks speak the same family.

#include <ace/INET_Addr.h>
#include <ace/Message_Block.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Private_Network/Cmd/Command.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/LeafNode.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Network/XMLNode.h"
#include "Private_Network/XMLProtocolOutput.h"

namespace zvtest {

// What the process's decoded echo commands met: counters any thread reads.
struct EchoFamily {
  static constexpr P2P::Network::CmdID_Prefix PREFIX = static_cast<P2P::Network::CmdID_Prefix>(9);
  static constexpr uint16_t ECHO_ID = 1;
  enum Mode { ANSWER = 0, DROP = 1 };

  static inline std::atomic<int> mode{ANSWER};
  // Every command handed to do_request, one-way ones included.
  static inline std::atomic<int> requests{0};
  static inline std::atomic<int> oneWays{0};
  static inline std::atomic<int> responses{0};
  static inline std::atomic<int> errors{0};
  static inline std::atomic<uint32_t> lastRequestID{0};
  static inline std::atomic<size_t> lastPayload{0};
  // Runs inside do_request, on the thread that handles the command (set it
  // before the command can arrive, clear it after).
  static inline std::function<void()> onRequest;

  // Enters the family's factory (the registry owns it). 0, or 1 when entered already.
  static int registerFactory();
  static void reset() {
    requests = 0;
    oneWays = 0;
    responses = 0;
    errors = 0;
    lastRequestID = 0;
    lastPayload = 0;
  }
};

// What happened to one sent command: its answer, its error, its end.
struct EchoLog {
  std::atomic<int> responses{0};
  std::atomic<int> errors{0};
  std::atomic<unsigned> lastError{0};
  std::atomic<uint32_t> lastAnswerId{0};
  std::atomic<int> deaths{0};
  std::mutex lock;
  std::string lastAnswerPayload;
};

class EchoCmd : public P2P::Network::Command {
 public:
  // log, when given, is not owned and must outlive the command.
  explicit EchoCmd(std::string payload = std::string(), EchoLog* log = nullptr, uint8_t type = TYPE_REQUEST)
      : payload_(std::move(payload)), log_(log) {
    setCommandID(EchoFamily::PREFIX, EchoFamily::ECHO_ID);
    setType(type);
  }
  ~EchoCmd() override {
    if (log_ != nullptr) ++log_->deaths;
  }
  std::string comments() override { return "Echo"; }
  uint16_t getChild() override { return 1; }
  // The bytes travel behind one marker byte, so the value is never empty.
  void encoded_subclass(P2P::Network::XMLProtocolOutput& out) override {
    std::string wire = "E" + payload_;
    P2P::Network::LeafNode node(nullptr, &wire[0], static_cast<int>(wire.size()), false);
    out.setLeaf(node);
  }
  bool decoded_subclass(NodeIterator& first, NodeIterator& last) override {
    if (first == last || (*first)->getType() != P2P::Network::XMLNode::TYPE_BYTE) return false;
    const char* p = (*first)->getCharValue();
    const int n = (*first)->getValueLen();
    if (p == nullptr || n < 1 || p[0] != 'E') return false;
    payload_.assign(p + 1, static_cast<size_t>(n - 1));
    ++first;
    return true;
  }
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override {
    ++EchoFamily::requests;
    EchoFamily::lastRequestID = getRequestID();
    EchoFamily::lastPayload = payload_.size();
    if (EchoFamily::onRequest) EchoFamily::onRequest();
    if (getType() != TYPE_REQUEST) {
      ++EchoFamily::oneWays;
      return 1;
    }
    if (EchoFamily::mode == EchoFamily::DROP) return 1;
    return P2P::Network::NetworkUtil::sendResponseCmd(new EchoCmd(payload_), getRequestID(), transport, addr) == -1
               ? -1
               : 1;
  }
  int do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer*, ACE_INET_Addr*) override {
    ++EchoFamily::responses;
    if (log_ != nullptr) {
      EchoCmd* echo = dynamic_cast<EchoCmd*>(answer);
      {
        std::lock_guard<std::mutex> g(log_->lock);
        log_->lastAnswerPayload = echo != nullptr ? echo->payload_ : std::string();
      }
      log_->lastAnswerId = answer->getRequestID();
      ++log_->responses;
    }
    answer->addref();
    setResponseCommand(answer);
    setResponseState(answer->getType());
    return 1;
  }
  // Leaves the response state alone: a waiter sees only real answers.
  int do_error(unsigned int error, P2P::Network::TransportLayer*, ACE_INET_Addr*) override {
    ++EchoFamily::errors;
    if (log_ != nullptr) {
      log_->lastError = error;
      ++log_->errors;
    }
    return 1;
  }
  const std::string& payload() const { return payload_; }

 private:
  std::string payload_;
  EchoLog* log_;
};

class EchoFactory : public P2P::Network::CommandFactory {
 public:
  P2P::Network::Command* decoded(std::vector<P2P::Network::XMLNode*>& nodes, P2P::Network::CmdID_Prefix,
                                 uint16_t id) override {
    if (id != EchoFamily::ECHO_ID) return nullptr;
    EchoCmd* cmd = new EchoCmd();
    if (cmd->decoded(nodes)) return cmd;
    cmd->release();
    return nullptr;
  }
};

inline int EchoFamily::registerFactory() {
  EchoFactory* factory = new EchoFactory();
  int rc = P2P::Network::CommandFactory::registerFactory(PREFIX, ECHO_ID, factory);
  if (rc != 0) delete factory;
  return rc;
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
