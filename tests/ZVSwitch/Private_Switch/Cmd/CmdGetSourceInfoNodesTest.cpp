// A source's descriptor asked across nodes on 127.0.50.x: a root server (the
// console host zvcore with the local source file) that holds the source, a
// plain node (zvcore) that does not, and this process as the client.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CmdSmartPt.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Network/Source.h"
#include "Private_Switch/Cmd/CmdGetSourceInfo.h"
#include "Private_Switch/MNInterface/MNInterface.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "common/NodeConfig.h"
#include "common/TestProcess.h"
#include "common/TestUtil.h"

using zvtest::dword;
using zvtest::writeNodeConfig;
using zvtest::text;

namespace {

const char kLive[] = "5f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
const char kRS[] = "127.0.50.1:50001:50001";
const char kPeer[] = "127.0.50.2:50002:50002";

// The text form is address, then two ports, as in kRS and kPeer.
P2P::Network::Proto_Addr addrOf(const char* text) {
  P2P::Network::Proto_Addr a;
  a.setAddr(text);
  return a;
}

// Brings up three nodes in order of dependency: the root server first, then the peer and this
// process, which both name kRS as their root. Each has its own directory, port and loopback
// address, so their files and sockets do not collide. SetUp stops at the first failed ASSERT;
// gtest then skips the test body but still runs TearDown.
class CmdGetSourceInfoNodesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root server keeps the channel in its local source file.
    const std::string rsDir = dir_.file("rs");
    // Among the extra settings the two root flags stand before the [Switch] header, so
    // MODEOFSOURCE alone falls under that section.
    writeNodeConfig(rsDir, "127.0.50.1", 50001,
                    dword("ISROOT", 1) + dword("ISROOTDOMAIN", 1) + "[Switch]\n" + dword("MODEOFSOURCE", 2));
    // Written before the server process starts, so the file is in place by then. TOTALSOURCE is 1
    // to match the single numbered section.
    zvtest::writeFile(rsDir + "/config/source.ini",
                      "[Source]\n" + dword("TOTALSOURCE", 1) + "[Source\\1]\n" + text("UUID", kLive) +
                          text("URL", "http://127.0.50.9/live") + text("MTNBY", "TEL") + dword("REGIONCODE", 44) +
                          text("NAME", "Channel"));
    ASSERT_TRUE(rs_.start({"/usr/bin/env", "ZV_KEY_DIR=" + rsDir + "/keys", "ZV_DUMP_DIR=" + rsDir,
                           zvtest::helperPath("../tools/zvcore"), "--workdir", rsDir, "--rs", kRS}));
    ASSERT_TRUE(rs_.waitForOutput("Root or Index Server init successfully!", 60000)) << rs_.output();
    const std::string peerDir = dir_.file("peer");
    writeNodeConfig(peerDir, "127.0.50.2", 50002, "");
    ASSERT_TRUE(peer_.start({"/usr/bin/env", "ZV_KEY_DIR=" + peerDir + "/keys", "ZV_DUMP_DIR=" + peerDir,
                             zvtest::helperPath("../tools/zvcore"), "--workdir", peerDir, "--rs", kRS}));
    ASSERT_TRUE(peer_.waitForOutput("Init finished", 60000)) << peer_.output();

    const std::string work = dir_.file("c");
    writeNodeConfig(work, "127.0.50.3", 50003, "");
    ::setenv("ZV_KEY_DIR", (work + "/keys").c_str(), 1);
    ::setenv("ZV_DUMP_DIR", work.c_str(), 1);
    // zvcore is given its directory by --workdir, whereas this process changes into its own before
    // _initP2PCore runs.
    ASSERT_EQ(::chdir(work.c_str()), 0);
    MediaCallNetworkInterface* media = nullptr;
    ASSERT_EQ(_initP2PCore(nullptr, nullptr, kRS, media), 0);
    // Reached only after _initP2PCore succeeded, so TearDown does not shut down a core that an
    // earlier failed ASSERT kept from starting.
    started_ = true;
  }
  void TearDown() override {
    if (started_) _finiP2PCore();
    peer_.stop();
    rs_.stop();
  }
  // Asks the node at to for kLive and waits for the answer; the command,
  // with one reference for the caller.
  P2P::Switch::CmdGetSourceInfo* ask(const char* to) {
    std::vector<P2P::Network::Proto_Addr> rs = {addrOf(kRS)};
    P2P::Switch::CmdGetSourceInfo* cmd = new P2P::Switch::CmdGetSourceInfo();
    cmd->setSourceUUID(kLive);
    // This extra reference is the one the caller gives back with release(). It is taken before
    // held gets the pointer, so cmd outlives held.
    cmd->addref();
    P2P::Network::CmdSmartPt held(cmd);
    // A fatal gtest assertion cannot be used in a function that returns a value, so a failed send
    // is recorded here and cmd is still returned.
    EXPECT_EQ(P2P::Network::NetworkUtil::sendRequestCmd(rs, held, addrOf(to), 0, 0, 1, nullptr), 1);
    return cmd;
  }

  zvtest::TempDir dir_;
  zvtest::TestProcess rs_, peer_;
  bool started_ = false;
};

}  // namespace

TEST_F(CmdGetSourceInfoNodesTest, TheRootServerAnswersAndAPeerWithoutTheSourceRefuses) {
  P2P::Switch::SwitchController* controller = P2P::Switch::SwitchController::instance();
  ASSERT_FALSE(controller->isSourceInLocal(kLive));

  // The peer has to be asked first: the root's answer stores kLive in this process, after which
  // the check that a refusal stores nothing could not hold.
  P2P::Switch::CmdGetSourceInfo* cmd = ask(kPeer);
  EXPECT_EQ(cmd->getResponseState(), 3);
  auto* refused = dynamic_cast<P2P::Network::CmdResponseError*>(cmd->getResponseCommand());
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->getErrorType(), 20);
  EXPECT_EQ(refused->getErrorCode(), 126u);
  EXPECT_FALSE(controller->isSourceInLocal(kLive));
  // refused was reached through cmd, so it is not used after this release.
  cmd->release();

  cmd = ask(kRS);
  EXPECT_EQ(cmd->getResponseState(), 2);
  cmd->release();
  ASSERT_TRUE(controller->isSourceInLocal(kLive));
  P2P::Network::Source got;
  ASSERT_GE(controller->findSourceInformation(kLive, true, got), 0);
  EXPECT_EQ(std::wstring(got.getURL()), L"http://127.0.50.9/live");
  EXPECT_EQ(got.getUUID(), kLive);
}
