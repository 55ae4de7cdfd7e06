#ifndef ZV_TESTS_SOURCEROOTSERVERS_H
#define ZV_TESTS_SOURCEROOTSERVERS_H

// Root servers that answer CmdGetSourceInfo, inside the test's process: UDP
// sockets of their own whose requests reach a responder registered for
// family 3, id 102 (before the switch's factory, which then keeps its
// schema and leaves the id to the responder). Each server answers with the
// test's descriptor, with an error, or holds the request until the test
// answers it.

#include <ace/INET_Addr.h>
#include <gtest/gtest.h>

#include <cerrno>

#include <map>
#include <set>
#include <mutex>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdCodedBase.h"
#include "Private_Network/Cmd/Command.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/Source.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Network/UDPSvcHandlerV5.h"
#include "Private_Switch/Cmd/CmdGetSourceInfo.h"
#include "common/InterceptedRequests.h"
#include "common/NodeSocket.h"

namespace zvtest {

class SourceRootServers {
 public:
  enum Mode { HOLD, ANSWER, REFUSE };

  static SourceRootServers& get() {
    static SourceRootServers* servers = new SourceRootServers();
    return *servers;
  }

  // Registers the responder; call before the switch registers its factory.
  void registerResponder() {
    P2P::Network::CommandFactory::registerFactory(P2P::Network::CMD_PRE_SWITCH, 102,
                                                  new InterceptingFactory(&sink, "SourceRootServers::Request"));
  }
  // A server on ip:port (UDP) answering in mode.
  bool start(const char* ip, unsigned short port, Mode mode) {
    P2P::Network::UDPSvcHandlerV5* socket = new P2P::Network::UDPSvcHandlerV5();
    if (!runNodeSocket(socket, ACE_INET_Addr(port, ip, AF_INET))) {
      ADD_FAILURE() << "no socket on " << ip << ":" << port << ", errno " << errno;
      socket->release_ref();
      return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    sockets_.push_back(socket);
    modes_[port] = mode;
    return true;
  }
  void stop() {
    answerHeld();
    std::vector<P2P::Network::UDPSvcHandlerV5*> sockets;
    {
      std::lock_guard<std::mutex> guard(lock_);
      sockets.swap(sockets_);
    }
    for (P2P::Network::UDPSvcHandlerV5*& s : sockets) stopNodeSocket(s);
  }
  void setSource(const P2P::Network::Source& source) {
    std::lock_guard<std::mutex> guard(lock_);
    source_ = source;
  }
  // Requests each server (by UDP port) received so far; the command
  // manager's resends of one request (same id) count once.
  int requests(unsigned short port) {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(requests_[port].size());
  }
  // Answers every held request with the descriptor.
  void answerHeld() {
    std::vector<Held> held;
    P2P::Network::Source source;
    {
      std::lock_guard<std::mutex> guard(lock_);
      held.swap(held_);
      source = source_;
    }
    for (Held& h : held) {
      answer(h.requestId, h.transport, h.from, source);
      h.transport->release_ref();
    }
  }

 private:
  struct Held {
    uint32_t requestId;
    P2P::Network::TransportLayer* transport;  // one reference
    ACE_INET_Addr from;
  };

  static void answer(uint32_t requestId, P2P::Network::TransportLayer* via, ACE_INET_Addr& to,
                     P2P::Network::Source& source) {
    P2P::Switch::CmdGetSourceInfo* reply = new P2P::Switch::CmdGetSourceInfo();
    reply->setSource(&source);
    P2P::Network::NetworkUtil::sendResponseCmd(reply, requestId, via, &to);
  }

  static int sink(P2P::Network::Command* cmd, P2P::Network::TransportLayer* transport, ACE_INET_Addr* from) {
    return get().received(cmd->getRequestID(), transport, from);
  }

  int received(uint32_t requestId, P2P::Network::TransportLayer* transport, ACE_INET_Addr* from) {
    ACE_INET_Addr local;
    if (transport == nullptr || from == nullptr || transport->getLocalAddress_tl(local) < 0) return -1;
    Mode mode;
    P2P::Network::Source source;
    {
      std::lock_guard<std::mutex> guard(lock_);
      const unsigned short port = local.get_port_number();
      const bool resend = !requests_[port].insert(requestId).second;
      mode = modes_.count(port) != 0 ? modes_[port] : HOLD;
      source = source_;
      if (mode == HOLD) {
        if (resend) return 1;
        transport->addref();
        held_.push_back(Held{requestId, transport, *from});
        return 1;
      }
    }
    if (mode == ANSWER) {
      answer(requestId, transport, *from, source);
    } else {
      P2P::Network::NetworkUtil::sendResponseErrorCmd(requestId, 20, 3263, transport, from, nullptr, nullptr);
    }
    return 1;
  }

  std::mutex lock_;
  std::vector<P2P::Network::UDPSvcHandlerV5*> sockets_;
  std::map<unsigned short, Mode> modes_;
  std::map<unsigned short, std::set<uint32_t> > requests_;
  std::vector<Held> held_;
  P2P::Network::Source source_;
};

}  // namespace zvtest

#endif
