#ifndef ZV_TESTS_PROBEFIXTURE_H
#define ZV_TESTS_PROBEFIXTURE_H

// The prober of one RS list (127.0.24.1) on a node without sockets, for the
// probe cycle and the direct test: PingFixture's managers and UDP stub, a
// working directory whose "Preferences" shows what saveFirewall wrote, the
// local node at 127.0.24.10 with its outside address for the list, and a TCP
// stub that every new TCP connection of the controller hands out (the
// connect's blocking flag and address are kept). Test nodes sit at
// 127.0.24.2 to 127.0.24.5. Nothing leaves the process.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Private_Network/NodeInformation.h"
#include "common/NodeConfig.h"
#include "common/PingFixture.h"
#include "common/TestNodeSource.h"

namespace zvtest {

class ProbeFixture : public PingFixture {
 protected:
  ProbeFixture() { rsText = "127.0.24.1:6666:6667"; }

  void SetUp() override {
    config.reset(new NodeDir(section("Network") + text("LOCALIP", "127.0.24.10")));
    PingFixture::SetUp();
    tcpNow() = &tcp;
    tcpConnects() = 0;
    lastTCPFlag() = true;
    controller->setTCPConnectionMaker(&makeTCP);
    local = P2P::Network::NodeInformation::instance();
    me.setAddr("127.0.24.10:7001:7002");
    local->setLocalAddr(me);
    resetLocal(0xFF, 0xFF, false);
  }
  void TearDown() override {
    controller->setTCPConnectionMaker(nullptr);
    PingFixture::TearDown();
    tcpNow() = nullptr;
  }

  // The local node's values for the list, as before any probing.
  void resetLocal(unsigned char firewall, unsigned char nat, bool bound) {
    P2P::Network::Proto_Addr addr = me;
    local->setRemoteAddr(rs, addr);
    local->setFirewallValue(rs, firewall);
    local->setNATType(rs, nat);
    local->setBindRemoteIP(bound);
    local->setType(0);
  }
  // Test node i (0-3) at 127.0.24.(2+i), ports 7101 and 7102.
  P2P::Network::NodeInformation testNode(int i) {
    const std::string id = "node-" + std::to_string(i);
    const std::string addr = "127.0.24." + std::to_string(2 + i) + ":7101:7102";
    return TestNodeSource::node(rs, id.c_str(), addr.c_str());
  }
  std::list<P2P::Network::NodeInformation> testNodes(int n) {
    std::list<P2P::Network::NodeInformation> nodes;
    for (int i = 0; i < n; ++i) nodes.push_back(testNode(i));
    return nodes;
  }
  // The UDP address of test node i.
  ACE_INET_Addr testNodeUDP(int i) { return inet(("127.0.24." + std::to_string(2 + i)).c_str(), 7102); }

  bool preferencesWritten() { return fileExists(config->preferences()); }
  std::string preferences() { return preferencesWritten() ? readFile(config->preferences()) : std::string(); }
  void forgetPreferences() { std::remove(config->preferences().c_str()); }

  // The TCP stub's connects: how many, the last flag and address.
  static std::atomic<int>& tcpConnects() {
    static std::atomic<int> n{0};
    return n;
  }
  static std::atomic<bool>& lastTCPFlag() {
    static std::atomic<bool> flag{true};
    return flag;
  }

  std::unique_ptr<NodeDir> config;
  P2P::Network::NodeInformation* local = nullptr;
  P2P::Network::Proto_Addr me;
  StubTransport tcp{P2P::Network::TransportLayer::TYPE_TCP};
  SentCommands onTCP{tcp};

 private:
  static StubTransport*& tcpNow() {
    static StubTransport* now = nullptr;
    return now;
  }
  static P2P::Network::TransportLayer* makeTCP(P2P::Network::NetworkController&,
                                               std::vector<P2P::Network::Proto_Addr>&, const ACE_INET_Addr&, bool,
                                               bool flag) {
    ++tcpConnects();
    lastTCPFlag() = flag;
    StubTransport* t = tcpNow();
    if (t != nullptr) t->addref();
    return t;
  }
};

}  // namespace zvtest

#endif
