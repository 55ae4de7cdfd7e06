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
#include "Private_Network/TransportLayerCallBack.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ZVSystem.h"
#include "common/EchoFamily.h"
#include "common/NodeConfig.h"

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
    registerEchoFamily();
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

}  // namespace zvtest

#endif
