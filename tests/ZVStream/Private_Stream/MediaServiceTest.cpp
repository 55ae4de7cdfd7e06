// The media service as far as it is built: the two objects it hands the
// switch, the media-call interface it keeps, their references, and console
// key 'M'. The switch's connector is the fake of tests/common/FakeSwitchCalls.h.
#include <gtest/gtest.h>

#include "Private_Network/NodeInformation.h"
#include "Private_Stream/MediaService.h"
#include "Private_Stream/NCMInterface.h"
#include "Private_Stream/PortalStartor.h"
#include "Private_Stream/ShellSeam.h"
#include "Private_Util/ZVApp.h"
#include "common/CoreOutput.h"
#include "common/FakeSwitchCalls.h"
#include "common/NodeConfig.h"
#include "common/TestUtil.h"

using P2P::Network::NodeInformation;
using P2P::P2PStream::MediaService;
using P2P::Util::ZVApp;

namespace {

// Runs MediaService inside a real, started ZVApp while a fake connector stands in for the switch.
// Ownership is followed through reference counts: an object handed over counts 2 while both sides
// hold it and 1 once the service has let go. TearDown ends the service before the application,
// because the console table may still name service_ as a handler, and then clears injected
// failures so that none reaches the next test.
class MediaServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zvtest::writeNodeConfig(dir_.path(), "127.0.210.20", 21020, "");
    ASSERT_TRUE(zvtest::enterWorkDir(dir_));
    ZVApp::setWorkingDirectory(L"./");
    ASSERT_EQ(ZVApp::startApp(nullptr, nullptr, nullptr, P2P::Util::START_AS_CONFIGED, nullptr, 0), 0);
  }
  void TearDown() override {
    service_.fini();
    ZVApp::stopApp();
    P2P::P2PStream::testing::clearShellFailures();
  }
  bool hasKeyM() {
    // The lock is held over the lookup and the reads through the iterator, as another thread
    // changing the map could invalidate it.
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(*ZVApp::m_lock);
    auto found = ZVApp::m_consoleCmdMap->find('M');
    return found != ZVApp::m_consoleCmdMap->end() && found->second.text == "Modify play position" &&
           found->second.handler == &service_;
  }
  zvtest::TempDir dir_;
  zvtest::FakeSwitchCalls switch_;
  MediaService service_;
};

TEST_F(MediaServiceTest, IniHandsBothObjectsOverAndKeepsTheMediaCallInterface) {
  struct Row {
    unsigned char node;
    bool keyM;
  };
  const Row rows[] = {{0, true}, {NodeInformation::TYPE_CDS, false}};
  for (const Row& row : rows) {
    NodeInformation::instance()->setType(row.node);
    // Removes the key first, so that an entry left from an earlier row cannot pass for one made by
    // this ini.
    ZVApp::unregisterConsoleCmd('M');
    ASSERT_EQ(service_.ini(), 1);
    ASSERT_FALSE(switch_.ncmi().empty());
    // One reference the service's, one the connector's.
    EXPECT_EQ(switch_.ncmi().back(), service_.getNCMInterface());
    EXPECT_EQ(switch_.portals().back(), service_.getPortalStartor());
    EXPECT_EQ(service_.getNCMInterface()->ref_count(), 2);
    EXPECT_EQ(service_.getPortalStartor()->ref_count(), 2);
    EXPECT_EQ(service_.getMediaCallInterface(), switch_.media());
    EXPECT_EQ(switch_.media()->ref_count(), 2);
    EXPECT_EQ(hasKeyM(), row.keyM) << int(row.node);

    // The raw pointers are taken before fini because the getters answer null afterwards. The
    // connector's own reference keeps the objects alive, which makes the later ref_count calls
    // valid.
    NetworkCallMediaInterface* ncmi = service_.getNCMInterface();
    PortalStart* portal = service_.getPortalStartor();
    EXPECT_EQ(service_.fini(), 1);
    EXPECT_EQ(service_.getNCMInterface(), nullptr);
    EXPECT_EQ(service_.getPortalStartor(), nullptr);
    EXPECT_EQ(service_.getMediaCallInterface(), nullptr);
    EXPECT_EQ(ncmi->ref_count(), 1);
    EXPECT_EQ(portal->ref_count(), 1);
    EXPECT_EQ(switch_.media()->ref_count(), 1);
  }
}

// Calling ini again without fini makes a new pair and releases the old one, which falls to the
// connector's single reference. The media-call interface is the same object both times, so its
// count must end at 2 and not climb to 3.
TEST_F(MediaServiceTest, ASecondIniDropsWhatTheFirstMade) {
  ASSERT_EQ(service_.ini(), 1);
  ASSERT_EQ(service_.ini(), 1);
  ASSERT_EQ(switch_.ncmi().size(), 2u);
  EXPECT_EQ(switch_.ncmi()[0]->ref_count(), 1);
  EXPECT_EQ(switch_.portals()[0]->ref_count(), 1);
  EXPECT_EQ(switch_.ncmi()[1]->ref_count(), 2);
  EXPECT_EQ(switch_.portals()[1]->ref_count(), 2);
  EXPECT_EQ(switch_.media()->ref_count(), 2);
}

TEST_F(MediaServiceTest, AFailingPortalStarterFailsTheIniWithItsError) {
  P2P::P2PStream::testing::failShellCall(P2P::P2PStream::testing::PORTAL_STARTOR_INIT, P2P::System::ErrorCode(20, 7));
  EXPECT_EQ(service_.ini(), -1);
  EXPECT_EQ(P2P::System::ErrorCode::getLastErrorCode().getErrorCode(), 7);
  // Nothing reached the switch.
  EXPECT_TRUE(switch_.ncmi().empty());
  EXPECT_EQ(service_.getMediaCallInterface(), nullptr);
  // TearDown calls fini and stopApp after this, so both have to accept a service that never came
  // up and an application already stopped.
  ZVApp::stopApp();
  EXPECT_NE(zvtest::errorLogOf(dir_.path())
                .find("[P2PInstance::init]Init the PortalStartor is failed : error type=20, error code=7."),
            std::string::npos);
}

}  // namespace
