#ifndef ZV_TESTS_PARTNERFIXTURE_H
#define ZV_TESTS_PARTNERFIXTURE_H

// One source's peers as the partner manager and the window allocation see
// them: command links of the link manager (test links, each with a wire that
// records its sends) bound in the link relation and registered in the link
// registry, data links under them, a recording source point in the table,
// and the source point's facts set through the registry seam. The local node
// is on 127.0.54.10, peers on 127.0.54.20 and up. Header only.

#include <ace/INET_Addr.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/P2PLink.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/DataFlowManager.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "Private_Switch/SourceController/PartnerManager.h"
#include "Private_Switch/SourceController/RegistryRef.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ZVSystem.h"
#include "common/RecordingParts.h"
#include "common/RegistryFixture.h"
#include "common/SentCommands.h"
#include "common/StubTransport.h"
#include "common/TestLink.h"
#include "platform/Clock.h"

namespace zvtest {

// A test link of the link manager to ip (port 7000) that sends through
// transport; one reference for the caller, null when none was made.
inline TestLink* makeWiredLink(const std::string& ip, StubTransport& transport) {
  std::vector<P2P::Network::Proto_Addr> rs(1);
  rs[0].setAddr("127.0.54.9:6666:6666");
  P2P::Network::P2PLink* made = P2P::Network::LinkManager::instance()->createLink(
      rs, ACE_INET_Addr(7000, ip.c_str(), AF_INET), P2P::Network::P2PLink::LINK_TCP, 0, 0, nullptr);
  EXPECT_NE(made, nullptr);
  if (made == nullptr) return nullptr;
  TestLink* link = static_cast<TestLink*>(made);
  link->setTransportLayer(&transport);
  return link;
}

// cmd with data (registered in the link registry beside it) becomes a
// command link of source src, bound in the link relation.
inline void bindPeerLink(const char* src, uint32_t cmd, const std::vector<uint32_t>& data) {
  P2P::Switch::ConnLinkManager* clm = P2P::Switch::ConnLinkManager::instance();
  EXPECT_EQ(clm->addCmdLink(src, nullptr, cmd, "", false, true, 1), 0);
  EXPECT_EQ(P2P::Switch::FloodLinkRelation::instance()->bindCmdDataLink(cmd, data, src, false), 0);
  if (!data.empty()) EXPECT_EQ(clm->addDataLink(src, data, cmd, nullptr, 1), 0);
}

class PartnerFixture : public ::testing::Test {
 public:
  static constexpr const char* SRC = "5e4d3c2b1a0f9e8d7c6b5a4f3e2d1c0b9a8f7e6d";
  static constexpr uint32_t STEP = 1024;

  // The 1-based start of piece k (k from 0).
  static uint64_t piece(uint64_t k) { return 1 + k * STEP; }
  static P2P::Network::IndexTandem pieces(uint64_t from, uint64_t to) {
    return P2P::Network::IndexTandem(piece(from), piece(to));
  }

 protected:
  struct Wire {
    StubTransport transport;
    SentCommands sent{transport};
  };

  void SetUp() override {
    P2P::System::ZVSystem::init();
    installRegistryWorld();
    setLocalType(0);
    ASSERT_EQ(P2P::System::MessageManager::instance()->ini(4), 1);
    ASSERT_EQ(P2P::Network::CommandManager::instance()->ini(1), 1);
    TestLink::registerKinds();
    P2P::Network::LinkManager::instance()->ini();
    ASSERT_EQ(P2P::Switch::FloodLinkRelation::instance()->init(), 0);
    point_.reset(new RecordingSourcePoint(SRC));
    ASSERT_NE(point_->sp, nullptr);
    facts.step = STEP;
    facts.byteRate = 51200;
    facts.roleState = 4;
    applyFacts();
  }
  void TearDown() override {
    pm_.reset();
    P2P::Switch::FloodLinkRelation::instance()->fini();
    for (TestLink* l : held_) l->setTransportLayer(nullptr);
    for (TestLink* l : held_) l->release_ref();
    P2P::Network::LinkManager::instance()->fini();
    P2P::Network::CommandManager::instance()->fini();
    P2P::System::MessageManager::instance()->fini();
    point_.reset();
    TestLink::unregisterKinds();
    P2P::System::ZVSystem::fini();
  }

  P2P::Switch::ConnLinkManager* clm() { return P2P::Switch::ConnLinkManager::instance(); }

  // The source point's facts: set facts, then applyFacts; dropFacts makes
  // the source point unknown to the registries.
  void applyFacts() {
    std::lock_guard<std::mutex> g(RegistryWorld::get().lock);
    RegistryWorld::get().factsByUuid[SRC] = facts;
  }
  void dropFacts() {
    std::lock_guard<std::mutex> g(RegistryWorld::get().lock);
    RegistryWorld::get().factsByUuid.erase(SRC);
  }
  // The local node's type bits (NodeInformation::TYPE_*).
  void setLocalType(unsigned char type) {
    PeerFacts local;
    local.uuid = "local-node";
    local.outsideIP = "127.0.54.10";
    local.type = type;
    describe(P2P::Network::NodeInformation::instance(), local);
  }

  // A link of the link manager to the next peer address, kept by the test,
  // whose sends its wire records.
  uint32_t makeLink() {
    Wire* wire = new Wire();
    TestLink* link = makeWiredLink("127.0.54." + std::to_string(20 + held_.size()), wire->transport);
    if (link == nullptr) {
      delete wire;
      return 0;
    }
    held_.push_back(link);
    wires_[link->getIdentity()].reset(wire);
    {
      std::lock_guard<std::mutex> g(RegistryWorld::get().lock);
      RegistryWorld::get().aliveLinks.insert(link->getIdentity());
    }
    return link->getIdentity();
  }
  // A command link to a peer in role state role at position, bound in the
  // link relation with data links of its own (count) and registered with
  // them in the link registry. The data links go into dataLinks when given.
  uint32_t addPeer(uint8_t role = 4, uint64_t position = 0, int dataLinkCount = 0,
                   std::vector<uint32_t>* dataLinks = nullptr) {
    const uint32_t cmd = makeLink();
    std::vector<uint32_t> data;
    for (int i = 0; i < dataLinkCount; ++i) data.push_back(makeLink());
    bindPeerLink(SRC, cmd, data);
    clm()->saveCmdLinkInfo(SRC, cmd, false, &position, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, &role, nullptr, nullptr);
    if (dataLinks != nullptr) *dataLinks = data;
    return cmd;
  }
  // What link's wire was asked to send.
  SentCommands& sent(uint32_t link) { return wires_.at(link)->sent; }

  // The source's partner manager, held for the test (the registry is made
  // when there is none yet).
  P2P::Switch::PartnerManager* pm() {
    if (!pm_) clm()->getFreeCapability(SRC, nullptr, false);
    if (!pm_) pm_.reset(new P2P::Switch::RegistryRef<P2P::Switch::PartnerManager>(clm()->getPartnerManager(SRC)));
    return pm_->operator->();
  }
  // The peer of link asks to become a partner (no block, no accept check).
  int ask(uint32_t link, uint8_t grade = 0, uint8_t flag = 0, bool acceptCheck = false) {
    return pm()->handlePartnerRequest(acceptCheck, link, flag, grade, 0, nullptr);
  }
  bool isPartner(uint32_t link) {
    uint8_t f, g;
    return pm()->getPartnerForTesting(link, f, g);
  }

  // The peer of link's stated set, as a "PP" would store it.
  void peerHolds(uint32_t link, const P2P::Switch::TandemSet& set, uint64_t first = 0, uint64_t lastEnd = 0) {
    std::vector<P2P::Switch::PIChangedInfo> changes;
    for (const P2P::Network::IndexTandem& r : set) changes.push_back(P2P::Switch::PIChangedInfo(link, 0, r));
    clm()->saveCmdLinkInfo(SRC, link, false, nullptr, &first, &lastEnd, &set, nullptr, &changes, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // Gives command links these receive and send speeds (bytes per second)
  // in the data-flow accounting: two cycles 2000 ms apart.
  static void setLinkSpeeds(const std::map<uint32_t, std::pair<uint32_t, uint32_t>>& speeds) {
    P2P::Switch::DataFlowManager* flows = P2P::Switch::DataFlowManager::instance();
    for (auto& s : speeds) {
      flows->saveInFlow(SRC, STEP, s.first + 100000, s.first, 1, 1, true);
      flows->saveOutFlow(SRC, s.first + 100000, s.first, 1);
    }
    flows->doSpeedStat();
    zv::platform::advanceClock(2000);
    for (auto& s : speeds) {
      if (s.second.first != 0) flows->saveInFlow(SRC, STEP, s.first + 100000, s.first, 2ull * s.second.first, 1, true);
      if (s.second.second != 0) flows->saveOutFlow(SRC, s.first + 100000, s.first, 2ll * s.second.second);
    }
    flows->doSpeedStat();
  }

  P2P::Switch::RegistrySPFacts facts;

 private:
  std::vector<TestLink*> held_;
  std::map<uint32_t, std::unique_ptr<Wire>> wires_;
  std::unique_ptr<RecordingSourcePoint> point_;
  std::unique_ptr<P2P::Switch::RegistryRef<P2P::Switch::PartnerManager>> pm_;
};

}  // namespace zvtest

#endif
