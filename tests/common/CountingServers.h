#ifndef ZV_TESTS_COUNTINGSERVERS_H
#define ZV_TESTS_COUNTINGSERVERS_H

// Servers inside the test's process that count the family-3 requests and
// notices reaching them: UDP sockets of their own, whose commands of the
// counted ids reach a counter registered before the switch's factory (which
// then keeps its schema and leaves those ids to the counter). Nothing is
// answered unless the test gives an answer for that server and id (setAnswer):
// a request times out at its sender. The command manager's resends
// of one request (same id) count once; each counted command is kept for the
// test to read its fields, with the time it came.

#include <ace/INET_Addr.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Private_Network/Cmd/Command.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Network/UDPSvcHandlerV5.h"
#include "common/InterceptedRequests.h"
#include "common/NodeSocket.h"
#include "platform/Clock.h"

namespace zvtest {

class CountingServers {
 public:
  static CountingServers& get() {
    static CountingServers* servers = new CountingServers();
    return *servers;
  }

  // Counts the family-3 ids; call before the switch registers its factory.
  void registerCounter(const std::vector<uint16_t>& ids) {
    for (uint16_t id : ids)
      P2P::Network::CommandFactory::registerFactory(P2P::Network::CMD_PRE_SWITCH, id,
                                                    new InterceptingFactory(&sink, "CountingServers::Received"));
  }
  // A server on ip:port (UDP).
  bool start(const char* ip, unsigned short port) {
    P2P::Network::UDPSvcHandlerV5* socket = new P2P::Network::UDPSvcHandlerV5();
    if (!runNodeSocket(socket, ACE_INET_Addr(port, ip, AF_INET))) {
      ADD_FAILURE() << "no socket on " << ip << ":" << port << ", errno " << errno;
      socket->release_ref();
      return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    sockets_.push_back(socket);
    return true;
  }
  void stop() {
    std::vector<P2P::Network::UDPSvcHandlerV5*> sockets;
    {
      std::lock_guard<std::mutex> guard(lock_);
      sockets.swap(sockets_);
    }
    for (P2P::Network::UDPSvcHandlerV5*& s : sockets) stopNodeSocket(s);
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& entry : kept_)
      for (P2P::Network::Command* cmd : entry.second) cmd->release();
    kept_.clear();
    answers_.clear();
  }
  // Builds the answer of the server on port to a request of id (a new command
  // for the caller, or null for none), from the request and its sender; a
  // resend is answered again. An answer goes out only when every field of its
  // answer row is set. Called on the server's receive thread.
  typedef std::function<P2P::Network::Command*(P2P::Network::Command& request, const ACE_INET_Addr& from)> Answer;
  void setAnswer(unsigned short port, uint16_t id, Answer answer) {
    std::lock_guard<std::mutex> guard(lock_);
    answers_[{port, id}] = answer;
  }
  // Distinct commands of id the server on port received so far.
  int count(unsigned short port, uint16_t id) {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(seen_[{port, id}].size());
  }
  // When (clock seam, ms) each of those arrived, in order.
  std::vector<uint64_t> times(unsigned short port, uint16_t id) {
    std::lock_guard<std::mutex> guard(lock_);
    return times_[{port, id}];
  }
  // Every distinct command of id the server on port received, in order,
  // each with a reference for the caller.
  std::vector<P2P::Network::Command*> all(unsigned short port, uint16_t id) {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<P2P::Network::Command*> out = kept_[{port, id}];
    for (P2P::Network::Command* cmd : out) cmd->addref();
    return out;
  }
  // The last command of id the server on port received, with a reference
  // for the caller; null when none came.
  P2P::Network::Command* last(unsigned short port, uint16_t id) {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = kept_.find({port, id});
    if (found == kept_.end() || found->second.empty()) return nullptr;
    P2P::Network::Command* cmd = found->second.back();
    cmd->addref();
    return cmd;
  }

 private:
  typedef std::pair<unsigned short, uint16_t> Key;

  static int sink(P2P::Network::Command* cmd, P2P::Network::TransportLayer* transport, ACE_INET_Addr* from) {
    get().received(cmd, transport, from);
    return 1;
  }

  void received(P2P::Network::Command* cmd, P2P::Network::TransportLayer* transport, ACE_INET_Addr* from) {
    ACE_INET_Addr local;
    if (transport == nullptr || transport->getLocalAddress_tl(local) < 0) return;
    const Key key(local.get_port_number(), cmd->getCommandID());
    Answer answer;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // One-way notices carry no request id of their own to tell resends by.
      const bool request = cmd->getType() == P2P::Network::Command::TYPE_REQUEST;
      const uint32_t id = request ? cmd->getRequestID() : static_cast<uint32_t>(seen_[key].size() + 1);
      if (seen_[key].insert(id).second) {
        cmd->addref();
        kept_[key].push_back(cmd);
        times_[key].push_back(zv::platform::monotonicMs());
      }
      auto found = answers_.find(key);
      if (request && from != nullptr && found != answers_.end()) answer = found->second;
    }
    if (!answer) return;
    P2P::Network::Command* reply = answer(*cmd, *from);
    if (reply != nullptr) P2P::Network::NetworkUtil::sendResponseCmd(reply, cmd->getRequestID(), transport, from);
  }

  std::mutex lock_;
  std::vector<P2P::Network::UDPSvcHandlerV5*> sockets_;
  std::map<Key, std::set<uint32_t> > seen_;
  std::map<Key, std::vector<P2P::Network::Command*> > kept_;
  std::map<Key, std::vector<uint64_t> > times_;
  std::map<Key, Answer> answers_;
};

}  // namespace zvtest

#endif
