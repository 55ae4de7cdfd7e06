// The link registry's calls that need the source's descriptor, on a started
// portal whose root servers (inside the test's process) hold their answer
// until the test lets it go: the calls return at once and change nothing
// while the descriptor is being fetched, and act once it is known.
#include <gtest/gtest.h>

#include <ace/Message_Block.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "Private_Network/NodeInformation.h"
#include "Private_Network/Source.h"
#include "Private_Switch/MNInterface/MNInterface.h"
#include "Private_Switch/MNInterface/TransportCheck.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/RegistrySeam.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "common/HeldPortal.h"
#include "common/NodeConfig.h"
#include "common/ServerRoles.h"
#include "common/SourceRootServers.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"

namespace sw = P2P::Switch;
using P2P::Network::IndexTandem;
using P2P::Network::NodeInformation;
using P2P::Network::Source;
using sw::ConnLinkManager;
using sw::PIChangedInfo;
using sw::TandemSet;
using zvtest::SourceRootServers;
using zvtest::waitFor;

namespace {

const char kLive[] = "5f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
const uint32_t STEP = 2048;
// Cases run side by side, each in its own process: case k has the node on
// 127.0.38.(100 + 10k + 1) and its root servers on .(10k + 2) and .(10k + 3).
std::string hostOf(int k, int n) { return "127.0.38." + std::to_string(100 + 10 * k + n); }
unsigned short portOf(int k, int n) { return static_cast<unsigned short>(38100 + 10 * k + n); }

uint64_t piece(uint64_t k) { return 1 + k * STEP; }
IndexTandem pieces(uint64_t from, uint64_t to) { return IndexTandem(piece(from), piece(to)); }

class RegistryLookup : public ::testing::Test {
 protected:
  // The portal of case k with both root servers holding their answers.
  void start(int k) {
    Source answer = zvtest::liveSource(kLive, L"http://127.0.38.9/answered");
    answer.setStep(STEP);
    portal_.start({hostOf(k, 1), hostOf(k, 2), hostOf(k, 3), portOf(k, 1), portOf(k, 2), portOf(k, 3)}, answer);
  }
  void TearDown() override { portal_.stop(); }
  ConnLinkManager* clm() { return ConnLinkManager::instance(); }
  TandemSet peerSet(uint32_t link) {
    TandemSet s;
    clm()->getPeerPIInfo(kLive, link, nullptr, nullptr, nullptr, &s, nullptr, nullptr);
    return s;
  }
  std::map<IndexTandem, std::set<uint32_t>> tandem() {
    std::map<IndexTandem, std::set<uint32_t>> t;
    clm()->getTandemMapForTesting(kLive, t);
    return t;
  }
  // Ranges of a push to link, read into an empty set.
  size_t pushedRanges(uint32_t link) {
    sw::SPInfoToPush info;
    ACE_Message_Block block(1);
    EXPECT_EQ(clm()->getPIToPushForOneLink(kLive, nullptr, link, true, 0, info, block), 0);
    TandemSet got;
    bool m, p;
    uint8_t f, r, v1, v2, v3, v4, g1, g2;
    uint64_t first, pos, last;
    EXPECT_GE(sw::SwitchController::parsePeerPushedPI(link, got, block, nullptr, m, p, f, r, v1, v2, v3, v4, first,
                                                      pos, last, g1, g2),
              0);
    return got.size();
  }

  zvtest::HeldPortal portal_;
};

}  // namespace

TEST_F(RegistryLookup, AFailedRangeWaitsForTheDescriptorWithoutHoldingTheThread) {
  ASSERT_NO_FATAL_FAILURE(start(0));
  ASSERT_EQ(clm()->addCmdLink(kLive, nullptr, 1, "", false, true, 1), 0);
  const TandemSet set = {pieces(0, 9)};
  const uint8_t seed = 6;
  clm()->saveCmdLinkInfo(kLive, 1, false, nullptr, nullptr, nullptr, &set, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, &seed, nullptr, nullptr);
  ASSERT_EQ(tandem().size(), 1u);

  // The portal lacks the descriptor: 4005, back at once, nothing changed.
  for (int i = 0; i < 3; ++i) {
    const uint64_t start = zv::platform::monotonicMs();
    clm()->receivedPeerPIFailed(kLive, 1, pieces(2, 3));
    EXPECT_LT(zv::platform::monotonicMs() - start, 1000u);
    EXPECT_EQ(peerSet(1), set);
    EXPECT_EQ(tandem().size(), 1u);
  }
  ASSERT_TRUE(waitFor([this] {
    return portal_.requests1() == 1 && portal_.requests2() == 1;
  }));

  // Once the answer is in, the next call finds the descriptor and acts.
  SourceRootServers::get().answerHeld();
  Source out;
  ASSERT_TRUE(waitFor([&] {
    return sw::SwitchController::instance()->findSourceInformation(nullptr, kLive, false, out, true) == 0;
  }));
  clm()->receivedPeerPIFailed(kLive, 1, pieces(2, 3));
  EXPECT_EQ(peerSet(1), (TandemSet{pieces(0, 1), pieces(4, 9)}));
  EXPECT_EQ(tandem(), (std::map<IndexTandem, std::set<uint32_t>>{{pieces(0, 1), {1}}, {pieces(4, 9), {1}}}));
}

TEST_F(RegistryLookup, ARangeDroppedHereIsPushedAgainOnceTheDescriptorIsKnown) {
  ASSERT_NO_FATAL_FAILURE(start(1));
  ASSERT_EQ(clm()->addCmdLink(kLive, nullptr, 1, "", false, true, 1), 0);
  const uint8_t peer = 4;
  clm()->saveCmdLinkInfo(kLive, 1, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, &peer, nullptr, nullptr);
  sw::RegistrySeam::Hooks h;
  h.savedPI = [](const std::string&, sw::FloodSourcePoint*, TandemSet& out) {
    out = {pieces(0, 1), pieces(3, 4), pieces(6, 7)};
  };
  sw::RegistrySeam::setHooks(h);
  EXPECT_EQ(pushedRanges(1), 3u);
  EXPECT_EQ(pushedRanges(1), 0u);

  const uint64_t start = zv::platform::monotonicMs();
  clm()->removePIFromPushedPI(kLive, pieces(3, 4));
  EXPECT_LT(zv::platform::monotonicMs() - start, 1000u);
  EXPECT_EQ(pushedRanges(1), 0u);

  SourceRootServers::get().answerHeld();
  ASSERT_TRUE(waitFor([] {
    SourceRootServers::get().answerHeld();
    Source out;
    return sw::SwitchController::instance()->findSourceInformation(nullptr, kLive, false, out, true) == 0;
  }));
  clm()->removePIFromPushedPI(kLive, pieces(3, 4));
  EXPECT_EQ(pushedRanges(1), 1u);
}
