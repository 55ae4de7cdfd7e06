#ifndef ZV_TESTS_INTERCEPTEDREQUESTS_H
#define ZV_TESTS_INTERCEPTEDREQUESTS_H

// A family-3 decoder for test servers: every decoded command that is not an
// answer is handed to the test's sink instead of its own do_request; answers
// go their usual way. The wrapper owns the decoded command.

#include <ace/INET_Addr.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Private_Network/Cmd/Command.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"

namespace zvtest {

// Gets the decoded command (the wrapper's; not to be released); its result
// is do_request's.
typedef int (*RequestSink)(P2P::Network::Command* decoded, P2P::Network::TransportLayer* transport,
                           ACE_INET_Addr* from);

class InterceptedRequest : public P2P::Network::Command {
 public:
  InterceptedRequest(P2P::Network::Command* decoded, RequestSink sink, const char* name)
      : decoded_(decoded), sink_(sink), name_(name) {
    setCommandID(decoded->getIDPre(), decoded->getCommandID());
    setType(decoded->getType());
    setRequestID(decoded->getRequestID());
  }
  ~InterceptedRequest() override { decoded_->release(); }
  std::string comments() override { return name_; }
  uint16_t getChild() override { return 0; }
  void encoded_subclass(P2P::Network::XMLProtocolOutput&) override {}
  bool decoded_subclass(NodeIterator&, NodeIterator&) override { return false; }
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* from) override {
    return sink_(decoded_, transport, from);
  }

 private:
  P2P::Network::Command* decoded_;
  const RequestSink sink_;
  const std::string name_;
};

class InterceptingFactory : public P2P::Network::CommandFactory {
 public:
  InterceptingFactory(RequestSink sink, const char* name) : sink_(sink), name_(name) {}
  P2P::Network::Command* decoded(std::vector<P2P::Network::XMLNode*>& nodes, P2P::Network::CmdID_Prefix prefix,
                                 uint16_t id) override {
    P2P::Network::Command* cmd = real_.decoded(nodes, prefix, id);
    if (cmd == nullptr || cmd->getType() == P2P::Network::Command::TYPE_RESPONSE) return cmd;
    return new InterceptedRequest(cmd, sink_, name_);
  }

 private:
  P2P::Switch::CommandSwitchFactory real_;
  const RequestSink sink_;
  const char* const name_;
};

}  // namespace zvtest

#endif
