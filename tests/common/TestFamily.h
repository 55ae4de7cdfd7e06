#ifndef ZV_TESTS_TESTFAMILY_H
#define ZV_TESTS_TESTFAMILY_H

// The tests' own command family (never family 1): one command, Echo, that
// carries a byte string. A request is answered with an Echo holding the same
// bytes and request id, or dropped, as EchoFamily::mode says; an answer is
// kept and sets the request's response state. Header only, so the helper
// programs and benchmarks can use it too.

#include <atomic>
#include <string>
#include <vector>

#include "Private_Network/Cmd/Command.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/LeafNode.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/XMLNode.h"
#include "Private_Network/XMLProtocolOutput.h"

namespace zvtest {

struct EchoFamily {
  static constexpr P2P::Network::CmdID_Prefix PREFIX = static_cast<P2P::Network::CmdID_Prefix>(9);
  static constexpr uint16_t ECHO_ID = 1;
  enum Mode { ANSWER = 0, DROP = 1 };

  static inline std::atomic<int> mode{ANSWER};
  static inline std::atomic<int> requests{0};
  static inline std::atomic<int> responses{0};
  static inline std::atomic<int> errors{0};
  static inline std::atomic<uint32_t> lastRequestID{0};
  static inline std::atomic<size_t> lastPayload{0};

  // Enters the family's factory (the registry owns it). 0, or 1 when entered already.
  static int registerFactory();
  static void reset() {
    requests = 0;
    responses = 0;
    errors = 0;
    lastRequestID = 0;
    lastPayload = 0;
  }
};

class Echo : public P2P::Network::Command {
 public:
  explicit Echo(std::string payload = std::string()) : payload_(std::move(payload)) {
    setCommandID(EchoFamily::PREFIX, EchoFamily::ECHO_ID);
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
    if (EchoFamily::mode == EchoFamily::DROP) return 1;
    return P2P::Network::NetworkUtil::sendResponseCmd(new Echo(payload_), getRequestID(), transport, addr) == -1 ? -1
                                                                                                              : 1;
  }
  int do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer*, ACE_INET_Addr*) override {
    ++EchoFamily::responses;
    answer->addref();
    setResponseCommand(answer);
    setResponseState(answer->getType());
    return 1;
  }
  // Leaves the response state alone: a waiter sees only real answers.
  int do_error(unsigned int, P2P::Network::TransportLayer*, ACE_INET_Addr*) override {
    ++EchoFamily::errors;
    return 1;
  }
  const std::string& payload() const { return payload_; }

 private:
  std::string payload_;
};

class EchoFactory : public P2P::Network::CommandFactory {
 public:
  P2P::Network::Command* decoded(std::vector<P2P::Network::XMLNode*>& nodes, P2P::Network::CmdID_Prefix,
                                 uint16_t id) override {
    if (id != EchoFamily::ECHO_ID) return nullptr;
    Echo* cmd = new Echo();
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

}  // namespace zvtest

#endif
