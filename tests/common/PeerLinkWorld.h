#ifndef ZV_TESTS_PEERLINKWORLD_H
#define ZV_TESTS_PEERLINKWORLD_H

// What a peer command meets on a node, for handler tests: the message and
// command managers, the link manager making test links, the link relation,
// and one RS list through which every source is reached. Each link has a
// stub transport of its own under it, which keeps what is sent on the link.
// Header only; built and destroyed on the test's thread.

#include <ace/INET_Addr.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/P2PLink.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "Private_Switch/SourceController/RegistrySeam.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ZVSystem.h"
#include "common/SentCommands.h"
#include "common/StubTransport.h"
#include "common/TestLink.h"

namespace zvtest {

class PeerLinkWorld {
 public:
  // The root servers every source is reached through.
  static std::vector<P2P::Network::Proto_Addr>& serverList() {
    static std::vector<P2P::Network::Proto_Addr>* rs = new std::vector<P2P::Network::Proto_Addr>();
    return *rs;
  }

  // ok is false when a manager did not start.
  PeerLinkWorld() {
    P2P::System::ZVSystem::init();
    serverList().resize(1);
    serverList()[0].setAddr("127.0.53.250:6666:6666");
    P2P::Switch::RegistrySeam::Hooks hooks;
    hooks.rsOf = [](const std::string&, std::vector<P2P::Network::Proto_Addr>& out) { out = serverList(); };
    P2P::Switch::RegistrySeam::setHooks(hooks);
    ok = P2P::System::MessageManager::instance()->ini(4) == 1 &&
         P2P::Network::CommandManager::instance()->ini(1) == 1;
    TestLink::registerKinds();
    P2P::Network::LinkManager::instance()->ini();
    ok = ok && P2P::Switch::FloodLinkRelation::instance()->init() == 0;
  }
  ~PeerLinkWorld() {
    P2P::Switch::FloodLinkRelation::instance()->fini();
    for (TestLink* l : links_) l->release_ref();
    P2P::Network::LinkManager::instance()->fini();
    // The recorded commands go while the managers run: a sent request that
    // dies asks the command manager, through the message manager, to cancel
    // its timer, which after the system's end would make a new message
    // manager outside it (the next test would find it stopped).
    for (StubTransport& c : carriers_) c.onSend = nullptr;
    sent_.clear();
    P2P::Network::CommandManager::instance()->fini();
    P2P::System::MessageManager::instance()->fini();
    TestLink::unregisterKinds();
    P2P::Switch::RegistrySeam::setHooks(P2P::Switch::RegistrySeam::Hooks());
    P2P::System::ZVSystem::fini();
  }
  PeerLinkWorld(const PeerLinkWorld&) = delete;
  PeerLinkWorld& operator=(const PeerLinkWorld&) = delete;

  // A normal link of the link manager to 127.0.53.(1 + host % 240) over a
  // stub transport of its own; the world keeps a reference.
  TestLink* link(int host, P2P::Network::P2PLink::LINKTYPE type = P2P::Network::P2PLink::LINK_TCP) {
    const std::string ip = "127.0.53." + std::to_string(1 + host % 240);
    const ACE_INET_Addr to(7000, ip.c_str(), AF_INET);
    P2P::Network::P2PLink* made =
        P2P::Network::LinkManager::instance()->createLink(serverList(), to, type, 0, 0, nullptr);
    TestLink* t = static_cast<TestLink*>(made);
    if (t == nullptr) return nullptr;
    t->setPeerAddress(to);
    carriers_.emplace_back();
    sent_.emplace_back(new SentCommands(carriers_.back()));
    t->setTransportLayer(&carriers_.back());
    t->setInternalStates(P2P::Network::P2PLink::STATE_NORMAL);
    links_.push_back(t);
    return t;
  }
  // count further links to the host of link(host): a peer's data links
  // beside its command link.
  std::vector<uint32_t> linksTo(int host, int count) {
    std::vector<uint32_t> out;
    for (int i = 0; i < count; ++i) {
      TestLink* t = link(host);
      if (t != nullptr) out.push_back(t->getIdentity());
    }
    return out;
  }
  // The links made for count hosts from first on.
  std::vector<uint32_t> links(int first, int count) {
    std::vector<uint32_t> out;
    for (int i = 0; i < count; ++i) {
      TestLink* t = link(first + i);
      if (t != nullptr) out.push_back(t->getIdentity());
    }
    return out;
  }
  // What was sent on a link made here (null for another).
  SentCommands* sentOn(P2P::Network::P2PLink* l) {
    for (size_t i = 0; i < links_.size(); ++i)
      if (links_[i] == l) return sent_[i].get();
    return nullptr;
  }

  bool ok = false;

 private:
  std::vector<TestLink*> links_;
  std::deque<StubTransport> carriers_;
  std::vector<std::unique_ptr<SentCommands> > sent_;
};

}  // namespace zvtest

#endif
