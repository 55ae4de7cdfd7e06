#ifndef ZV_TESTS_TESTLINK_H
#define ZV_TESTS_TESTLINK_H

#include <atomic>
#include <vector>

#include "Private_Network/LinkManager.h"
#include "Private_Network/P2PLink.h"
#include "Private_Network/P2PTCPLink.h"

namespace zvtest {

// A link kind for tests only: counts its svc runs, closes and deaths, answers
// createLink with createResult, and completes a passive link the way the TCP
// kind does (attach the transport, enter STATE_NORMAL). It reports the
// transport type of its link type and opens the base's protected steps.
class TestLink : public P2P::Network::P2PLink {
 public:
  TestLink(std::vector<P2P::Network::Proto_Addr>& rs, CREATEMODEL model, P2P::Network::LinkManager* manager,
           P2P::Network::TransportLayerCallBack* callBack, LINKTYPE type = LINK_TCP)
      : P2PLink(rs, model, manager, callBack) {
    setLinkType(type);
  }
  ~TestLink() override { ++deaths(); }

  unsigned short getTLType() override { return getLinkType() == LINK_TCP ? TYPE_TCP : TYPE_UDP; }
  int svc() override {
    ++svcs;
    return P2PLink::svc();
  }
  int createLink() override { return createResult().load(); }
  int close_tl() override {
    ++closes;
    return P2PLink::close_tl();
  }
  int createPassiveLink(unsigned int peerLinkID, P2P::Network::TransportLayer* transport, ACE_INET_Addr& address,
                        unsigned char firewall, unsigned char natType) override {
    P2PLink::createPassiveLink(peerLinkID, transport, address, firewall, natType);
    if (passiveResult().load() == -1) return -1;
    setTransportLayer(transport);
    setInternalStates(STATE_NORMAL);
    return 1;
  }
  const char* getInstanceName() override { return "TestLink"; }

  using P2PLink::cause;
  using P2PLink::createPeerHandler;
  using P2PLink::getPreviousStateTime;
  using P2PLink::getReceiveRate;
  using P2PLink::getSendRate;
  using P2PLink::getStateTime;
  using P2PLink::onCreatP2PLinkCmdResponse;
  using P2PLink::restoreInternalStates;
  using P2PLink::setInternalStates;
  using P2PLink::stateTimeOutCheck;
  using P2PLink::statistics;

  std::atomic<int> svcs{0};
  // close_tl calls, whoever made them.
  std::atomic<int> closes{0};

  // Process-wide knobs and counters of the kind.
  static std::atomic<int>& createResult() {
    static std::atomic<int> value{1};
    return value;
  }
  static std::atomic<int>& passiveResult() {
    static std::atomic<int> value{1};
    return value;
  }
  static std::atomic<int>& deaths() {
    static std::atomic<int> value{0};
    return value;
  }

  template <LINKTYPE Type>
  static P2P::Network::P2PLink* make(std::vector<P2P::Network::Proto_Addr>& rs, CREATEMODEL model,
                                     P2P::Network::LinkManager* manager,
                                     P2P::Network::TransportLayerCallBack* callBack) {
    return new TestLink(rs, model, manager, callBack, Type);
  }

  // Makes the link manager's factory build test links of all three types.
  static void registerKinds() {
    using P2P::Network::LinkManager;
    LinkManager::setLinkMaker(LINK_TCP, &make<LINK_TCP>);
    LinkManager::setLinkMaker(LINK_UDP, &make<LINK_UDP>);
    LinkManager::setLinkMaker(LINK_PTCP, &make<LINK_PTCP>);
  }
  // Back to the library's own: the TCP link, no other kind.
  static void unregisterKinds() {
    using P2P::Network::LinkManager;
    LinkManager::setLinkMaker(LINK_TCP, &P2P::Network::P2PTCPLink::make);
    LinkManager::setLinkMaker(LINK_UDP, nullptr);
    LinkManager::setLinkMaker(LINK_PTCP, nullptr);
  }
};

// A link manager of its own for a test, counting the messages it handles by type.
class CountingLinkManager : public P2P::Network::LinkManager {
 public:
  void onMessage(P2P::System::Message* msg) override {
    if (msg != nullptr && msg->type >= 2000 && msg->type < 2010) ++handled[msg->type - 2000];
    LinkManager::onMessage(msg);
  }
  int count(unsigned int type) const { return handled[type - 2000].load(); }

  using LinkManager::createPassiveLink;

  std::atomic<int> handled[10] = {};
};

}  // namespace zvtest

#endif
