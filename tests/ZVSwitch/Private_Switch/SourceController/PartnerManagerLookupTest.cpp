// Partner requests on a started portal whose root servers (inside the test's
// process) hold the source's descriptor until the test lets it go: while it
// is fetched a request is decided at once with the limit of 12; once it is
// known the source's fixed portal child count is the limit.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Private_Network/LinkManager.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/P2PLink.h"
#include "Private_Network/Source.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "Private_Switch/SourceController/PartnerManager.h"
#include "Private_Switch/SourceController/RegistryRef.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "common/HeldPortal.h"
#include "common/PartnerFixture.h"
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
using zvtest::waitFor;

namespace {

const char kLive[] = "6a5b4c3d-2e1f-4a0b-9c8d-7e6f5a4b3c2d";

class PortalPartners : public ::testing::Test {
 protected:
  void SetUp() override {
    Source answer = zvtest::liveSource(kLive, L"http://127.0.54.9/answered");
    answer.setStep(2048);
    answer.setCfgNum(14);
    ASSERT_NO_FATAL_FAILURE(portal_.start({"127.0.54.101", "127.0.54.102", "127.0.54.103", 54101, 54102, 54103}, answer));
    zvtest::installRegistryWorld();
    sw::RegistrySPFacts facts;
    facts.byteRate = 51200;
    {
      std::lock_guard<std::mutex> g(zvtest::RegistryWorld::get().lock);
      zvtest::RegistryWorld::get().factsByUuid[kLive] = facts;
    }
    zvtest::TestLink::registerKinds();
    point_.reset(new zvtest::RecordingSourcePoint(kLive));
    ASSERT_NE(point_->sp, nullptr);
  }
  void TearDown() override {
    pm_.reset();
    for (zvtest::TestLink* l : held_) {
      l->setTransportLayer(nullptr);
      l->release_ref();
    }
    point_.reset();
    portal_.stop();
    zvtest::TestLink::unregisterKinds();
  }

  // A command link to a new peer, bound to the source and registered.
  uint32_t addPeer() {
    zvtest::TestLink* link = zvtest::makeWiredLink("127.0.54." + std::to_string(120 + held_.size()), wire_);
    if (link == nullptr) return 0;
    held_.push_back(link);
    zvtest::bindPeerLink(kLive, link->getIdentity(), {});
    return link->getIdentity();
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

  zvtest::HeldPortal portal_;
  zvtest::StubTransport wire_;
  std::vector<zvtest::TestLink*> held_;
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
  ASSERT_TRUE(waitFor([this] { return portal_.requests1() >= 1 && portal_.requests2() >= 1; }));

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
