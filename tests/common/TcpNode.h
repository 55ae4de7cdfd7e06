#ifndef ZV_TESTS_TCPNODE_H
#define ZV_TESTS_TCPNODE_H

// A node of the tests' own process: the node's network controller (the
// singleton) started on its own 127.0.x.y with its TCP listener, the message
// manager and the echo family; and a callback that records what a
// connection reports.

#include <ace/Message_Block.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/TCPSvcHandler.h"
#include "Private_Network/TransportLayerCallBack.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ZVSystem.h"
#include "common/EchoFamily.h"
#include "common/NodeConfig.h"
#include "common/PlainSocket.h"

namespace zvtest {

class TcpNode {
 public:
  ~TcpNode() { stop(); }

  // Starts the node on ip with its listener on port; extra is more of the
  // "Network" section. True when the controller started.
  bool start(const char* ip, unsigned short port, const std::string& extra = "") {
    dir_.reset(new NodeDir(section("Network") + text("LOCALIP", ip) + dword("TCPPORT", port) +
                           text("SERVER", "127.0.16.250:6666:6666") + extra));
    P2P::System::MessageManager::instance()->ini(2);
    EchoFamily::registerFactory();
    ctl = P2P::Network::NetworkController::instance();
    return ctl != nullptr && ctl->ini(nullptr) == 1;
  }
  void stop() {
    if (ctl == nullptr) return;
    ctl->fini();
    ctl = nullptr;
    P2P::Network::CommandFactory::destroyFactory();
    P2P::System::MessageManager::instance()->fini();
    P2P::System::ZVSystem::fini();
  }

  P2P::Network::NetworkController* ctl = nullptr;

 private:
  std::unique_ptr<NodeDir> dir_;
};

// Records what a transport hands its callback. It must outlive the
// transport: close() comes when the transport's last reference goes.
class ConnectionRecorder : public P2P::Network::TransportLayerCallBack {
 public:
  int handle_data(ACE_Message_Block* data, P2P::Network::TransportLayer*, ACE_INET_Addr*) override {
    std::lock_guard<std::mutex> g(lock_);
    data_.append(data->rd_ptr(), data->length());
    ++reads;
    return 0;
  }
  const char* getInstanceName() override { return "ConnectionRecorder"; }
  int close(P2P::Network::TransportLayer*) override {
    ++closes;
    return 0;
  }
  void onStateChange(P2P::Network::TransportLayer*, P2P::Network::TransportLayer::CONNECTIONSTATE s) override {
    state = s;
    ++stateChanges;
  }
  int do_error(P2P::Network::TransportLayer*, P2P::System::ErrorCode e) override {
    lastError = e.getErrorCode();
    ++errors;
    return 0;
  }
  std::string data() {
    std::lock_guard<std::mutex> g(lock_);
    return data_;
  }

  std::atomic<int> state{-1};
  std::atomic<int> stateChanges{0};
  std::atomic<int> closes{0};
  std::atomic<int> errors{0};
  std::atomic<int> lastError{0};
  std::atomic<int> reads{0};

 private:
  std::mutex lock_;
  std::string data_;
};

inline bool lastErrorIs(int type, int code) {
  P2P::System::ErrorCode e = P2P::System::ErrorCode::getLastErrorCode();
  return e.getType() == type && e.getErrorCode() == code;
}

// A blocking outgoing connection of the node to ip:port with recorder as its
// callback, or null.
inline P2P::Network::TCPSvcHandler* nodeConnect(const char* ip, unsigned short port,
                                                ConnectionRecorder* recorder = nullptr,
                                                unsigned char alive = P2P::Network::TransportLayer::ALIVE_SHORT) {
  ACE_INET_Addr to(port, ip, AF_INET);
  P2P::Network::TCPSvcHandler* handler = nullptr;
  if (P2P::Network::NetworkUtil::createTCPConnection(to, handler, true, recorder, ACE_Time_Value(7), alive) != 0) {
    return nullptr;
  }
  return handler;
}

// Sends an echo request with id over a plain socket and reads the answer:
// true when it is exactly the response of the same id and payload.
inline bool echoOverPlainSocket(int fd, uint32_t id, const std::string& payload = "ping") {
  EchoCmd ping(payload);
  ping.setRequestID(id);
  const std::string body = encodedCommand(ping);
  if (!writeAll(fd, frameHead(1, static_cast<uint32_t>(body.size())) + body)) return false;
  unsigned char type = 0;
  std::string answer;
  if (!readFrame(fd, type, answer) || type != 1) return false;
  EchoCmd expected(payload, nullptr, P2P::Network::Command::TYPE_RESPONSE);
  expected.setRequestID(id);
  return answer == encodedCommand(expected);
}

}  // namespace zvtest

#endif
