// Partner requests on a started portal whose root servers (inside the test's
// process) hold the source's descriptor until the test lets it go: while it
// is fetched a request is decided at once with the limit of 12; once it is
// known the source's fixed portal child count is the limit.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Private_Network/LinkManager.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/P2PLink.h"
#include "Private_Network/Source.h"
#include "Private_Switch/MNInterface/MNInterface.h"
#include "Private_Switch/MNInterface/TransportCheck.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "Private_Switch/SourceController/PartnerManager.h"
#include "Private_Switch/SourceController/RegistryRef.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "common/NodeConfig.h"
#include "common/RecordingParts.h"
#include "common/RegistryFixture.h"
#include "common/ServerRoles.h"
#include "common/SourceRootServers.h"
#include "common/StubTransport.h"
#include "common/TestLink.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"

namespace sw = P2P::Switch;
using P2P::Network::NodeInformation;
using P2P::Network::Source;
using zvtest::SourceRootServers;
using zvtest::dword;
using zvtest::section;
using zvtest::text;
using zvtest::waitFor;

namespace {

const char kLive[] = "6a5b4c3d-2e1f-4a0b-9c8d-7e6f5a4b3c2d";
const char kNode[] = "127.0.54.101";
const char kRs1[] = "127.0.54.102";
const char kRs2[] = "127.0.54.103";
const unsigned short kNodePort = 54101, kRs1Port = 54102, kRs2Port = 54103;

bool transportsUp() { return true; }

class PortalPartners : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZV_KEY_DIR", dir_.file("keys").c_str(), 1);
    setenv("ZV_DUMP_DIR", dir_.path().c_str(), 1);
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    ::mkdir("config", 0700);
    sw::testing::setTransportProbe(&transportsUp);
    const std::string rsList = std::string(kRs1) + ":" + std::to_string(kRs1Port) + ":" + std::to_string(kRs1Port) +
                               ";" + kRs2 + ":" + std::to_string(kRs2Port) + ":" + std::to_string(kRs2Port);
    zvtest::writeFile("config/config.ini", section("Network") + text("LOCALIP", kNode) + dword("TCPPORT", kNodePort) +
                                               dword("UDPPORT", kNodePort) + text("SERVER", rsList) +
                                               dword("ISPORTAL", 1));
    Source answer = zvtest::liveSource(kLive, L"http://127.0.54.9/answered");
    answer.setStep(2048);
    answer.setCfgNum(14);
    SourceRootServers::get().setSource(answer);
    SourceRootServers::get().registerResponder();
    MediaCallNetworkInterface* media = nullptr;
    ASSERT_EQ(_initP2PCore(nullptr, nullptr, rsList.c_str(), media), 0);
    started_ = true;
    ASSERT_TRUE(SourceRootServers::get().start(kRs1, kRs1Port, SourceRootServers::HOLD));
    ASSERT_TRUE(SourceRootServers::get().start(kRs2, kRs2Port, SourceRootServers::HOLD));
    ASSERT_NE(NodeInformation::instance()->getType() & NodeInformation::TYPE_PORTAL, 0);

    zvtest::installRegistryWorld();
    sw::RegistrySPFacts facts;
    facts.byteRate = 51200;
    {
      std::lock_guard<std::mutex> g(zvtest::RegistryWorld::get().lock);
      zvtest::RegistryWorld::get().factsByUuid[kLive] = facts;
    }
    TestLink::registerKinds();
    point_.reset(new zvtest::RecordingSourcePoint(kLive));
    ASSERT_NE(point_->sp, nullptr);
  }
  void TearDown() override {
    pm_.reset();
    for (zvtest::TestLink* l : held_) {
      l->setTransportLayer(nullptr);
      l->release_ref();
    }
    SourceRootServers::get().stop();
    point_.reset();
    if (started_) _finiP2PCore();
    zvtest::TestLink::unregisterKinds();
    sw::testing::setTransportProbe(nullptr);
  }
  typedef zvtest::TestLink TestLink;

  // A command link to a new peer, bound to the source and registered.
  uint32_t addPeer() {
    std::vector<P2P::Network::Proto_Addr> rs(1);
    rs[0].setAddr("127.0.54.9:6666:6666");
    const std::string ip = "127.0.54." + std::to_string(120 + held_.size());
    P2P::Network::P2PLink* made = P2P::Network::LinkManager::instance()->createLink(
        rs, ACE_INET_Addr(7000, ip.c_str(), AF_INET), P2P::Network::P2PLink::LINK_TCP, 0, 0, nullptr);
    EXPECT_NE(made, nullptr);
    if (made == nullptr) return 0;
    TestLink* link = static_cast<TestLink*>(made);
    held_.push_back(link);
    link->setTransportLayer(&wire_);
    const uint32_t id = link->getIdentity();
    EXPECT_EQ(sw::ConnLinkManager::instance()->addCmdLink(kLive, nullptr, id, "", false, true, 1), 0);
    EXPECT_EQ(sw::FloodLinkRelation::instance()->bindCmdDataLink(id, {}, kLive, false), 0);
    return id;
  }
  sw::PartnerManager* pm() {
    if (!pm_) pm_.reset(new sw::RegistryRef<sw::PartnerManager>(sw::ConnLinkManager::instance()->getPartnerManager(kLive)));
    return pm_->operator->();
  }
  // One request, timed.
  int ask(uint64_t& tookMs) {
    const uint32_t link = addPeer();
    const uint64_t start = zv::platform::monotonicMs();
    const int result = pm()->handlePartnerRequest(false, link, 0, 0, 0, nullptr);
    tookMs = zv::platform::monotonicMs() - start;
    return result;
  }

  zvtest::TempDir dir_;
  bool started_ = false;
  zvtest::StubTransport wire_;
  std::vector<TestLink*> held_;
  std::unique_ptr<zvtest::RecordingSourcePoint> point_;
  std::unique_ptr<sw::RegistryRef<sw::PartnerManager>> pm_;
};

}  // namespace

TEST_F(PortalPartners, TheLimitIsTwelveWhileTheDescriptorIsFetchedThenTheSourcesOwn) {
  uint64_t took = 0;
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(ask(took), 0) << i;
    EXPECT_LT(took, 1000u) << i;
  }
  // The portal lacks the descriptor: decided at once, with the limit of 12.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ask(took), sw::PartnerManager::ERR_NOTHING_TO_DROP);
    EXPECT_LT(took, 1000u);
  }
  ASSERT_TRUE(waitFor([] {
    return SourceRootServers::get().requests(kRs1Port) >= 1 && SourceRootServers::get().requests(kRs2Port) >= 1;
  }));

  // Once it is known, its fixed portal child count (14) is the limit.
  ASSERT_TRUE(waitFor([] {
    SourceRootServers::get().answerHeld();
    Source out;
    return sw::SwitchController::instance()->findSourceInformation(nullptr, kLive, false, out, true) == 0;
  }));
  EXPECT_EQ(ask(took), 0);
  EXPECT_EQ(ask(took), 0);
  EXPECT_EQ(ask(took), sw::PartnerManager::ERR_NOTHING_TO_DROP);
  EXPECT_EQ(pm()->getPartnerNum(false, false), 14u);
}
