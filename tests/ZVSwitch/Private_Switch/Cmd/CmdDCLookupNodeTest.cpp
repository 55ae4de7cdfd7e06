// The requester side of the DC lookup on a started node: what the answers
// make its source point send. RDCs are counting servers inside the test's
// process that never answer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Switch/Cmd/CmdAddRelay.h"
#include "Private_Switch/Cmd/CmdGetDC.h"
#include "Private_Switch/Cmd/CmdRemoveDC.h"
#include "Private_Switch/MNInterface/MNInterface.h"
#include "Private_Switch/MNInterface/TransportCheck.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "common/CountingServers.h"
#include "common/NodeConfig.h"
#include "common/StubTransport.h"
#include "common/TestUtil.h"

namespace sw = P2P::Switch;
using P2P::Network::NodeInformation;
using P2P::Network::Proto_Addr;
using zvtest::CountingServers;

namespace {

const char kSource[] = "0123456789abcdef0123456789abcdef01234567";
const uint16_t kGetDC = 126, kRemoveDC = 128;

// Case k runs in a process of its own beside the others: the node on
// 127.0.51.(100 + 10k), its servers on the next addresses, a port each;
// server 1 is the root server.
struct Site {
  int k;
  std::string ip(int i) const { return "127.0.51." + std::to_string(100 + 10 * k + i); }
  unsigned short port(int i) const { return static_cast<unsigned short>(51100 + 10 * k + i); }
  Proto_Addr server(int i) const {
    Proto_Addr a;
    a.setIP(ip(i).c_str());
    a.setTCPPort(port(i));
    a.setUDPPort(port(i));
    return a;
  }
};

bool transportsUp() { return true; }

class DCLookupNode : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZV_KEY_DIR", dir_.file("keys").c_str(), 1);
    setenv("ZV_DUMP_DIR", dir_.path().c_str(), 1);
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    ::mkdir("config", 0700);
    sw::testing::setTransportProbe(&transportsUp);
  }
  void TearDown() override {
    if (sp_ != nullptr) {
      sp_->stop();
      sw::FloodSPManager::instance()->releaseSP(kSource, false);
    }
    CountingServers::get().stop();
    if (started_) _finiP2PCore();
    sw::testing::setTransportProbe(nullptr);
  }
  // The node of case k with its root server and servers 2 to 4, and a
  // registered source point (not started) that knows servers 2 and 3 as RDCs.
  void start(int k) {
    site_ = Site{k};
    const std::string rsList = site_.server(1).getAddrStr();
    zvtest::writeFile("config/config.ini",
                      zvtest::section("Network") + zvtest::text("LOCALIP", site_.ip(0)) +
                          zvtest::dword("TCPPORT", site_.port(0)) + zvtest::dword("UDPPORT", site_.port(0)) +
                          zvtest::text("SERVER", rsList) + zvtest::section("Switch") +
                          zvtest::dword("MODEOFSOURCE", 1));
    CountingServers::get().registerCounter({kGetDC, kRemoveDC});
    MediaCallNetworkInterface* media = nullptr;
    ASSERT_EQ(_initP2PCore(nullptr, nullptr, rsList.c_str(), media), 0);
    started_ = true;
    for (int i = 1; i <= 4; ++i) ASSERT_TRUE(CountingServers::get().start(site_.ip(i).c_str(), site_.port(i)));
    const std::vector<Proto_Addr> rs = {site_.server(1)};
    NodeInformation::instance()->setFirewallValue(rs, 0);
    NodeInformation::instance()->setNATType(rs, 0);
    sp_ = new sw::FloodSourcePoint(kSource);
    sp_->setRS(rs);
    ASSERT_EQ(sw::FloodSPManager::instance()->insertSP(sp_), 0);
    std::vector<Proto_Addr> rdc = {site_.server(2), site_.server(3)};
    sp_->getRdcManager().setRDC(rdc, false);
  }
  int count(int server, uint16_t id) { return CountingServers::get().count(site_.port(server), id); }

  zvtest::TempDir dir_;
  bool started_ = false;
  Site site_;
  sw::FloodSourcePoint* sp_ = nullptr;  // the manager's reference
};

}  // namespace

// The answer names a DC and other RDCs: the source point asks those RDCs at
// once, although it asked its RDCs a moment ago.
TEST_F(DCLookupNode, AnAnswerNamingRDCsIsAskedAtOnce) {
  start(1);
  ASSERT_EQ(sp_->getDC(false), 0);
  ASSERT_TRUE(zvtest::waitFor([&] { return count(2, kGetDC) == 1 && count(3, kGetDC) == 1; }));

  sw::CmdGetDC* cmd = new sw::CmdGetDC();
  cmd->setSourceUUID(kSource);
  cmd->setRS(4);
  sw::CmdGetDC* answer = new sw::CmdGetDC();
  answer->setType(P2P::Network::Command::TYPE_RESPONSE);
  answer->setRS(4);
  answer->setDCList({site_.server(2)});
  answer->setRDCList({site_.server(4)});
  zvtest::StubTransport link(P2P::Network::TransportLayer::TYPE_UDP);
  ACE_INET_Addr from = site_.server(2).getUDPAddr();
  EXPECT_EQ(cmd->do_response(answer, &link, &from), 0);
  ASSERT_TRUE(zvtest::waitFor([&] { return count(4, kGetDC) == 1; }));
  EXPECT_EQ(count(2, kGetDC), 1) << "the RDC list was replaced";
  std::vector<Proto_Addr> others;
  sp_->getOtherDCs(others);
  EXPECT_EQ(others, std::vector<Proto_Addr>{site_.server(2)});
  cmd->release();
  answer->release();
}

// A DC that says it is none is dropped and the RDCs are told.
TEST_F(DCLookupNode, ADCAnswering3005IsRemovedAndTheRDCsTold) {
  start(2);
  const Proto_Addr dc = site_.server(4);
  ASSERT_EQ(sp_->adoptDC(dc, false), 0);
  sw::CmdAddRelay* cmd = new sw::CmdAddRelay();
  cmd->setSourceUUID(kSource);
  cmd->setDCAddr(dc);
  auto* error = new P2P::Network::CmdResponseError();
  error->setErrorType(20);
  error->setErrorCode(3005);
  zvtest::StubTransport link(P2P::Network::TransportLayer::TYPE_UDP);
  EXPECT_EQ(cmd->do_response(error, &link, nullptr), 0);
  EXPECT_EQ(cmd->getResponseState(), 3);
  Proto_Addr current;
  EXPECT_EQ(sp_->getDCAddr(current), -1);
  ASSERT_TRUE(zvtest::waitFor([&] { return count(2, kRemoveDC) == 1 && count(3, kRemoveDC) == 1; }));
  P2P::Network::Command* told = CountingServers::get().last(site_.port(2), kRemoveDC);
  ASSERT_NE(told, nullptr);
  auto* removal = dynamic_cast<sw::CmdRemoveDC*>(told);
  ASSERT_NE(removal, nullptr);
  EXPECT_EQ(removal->getSourceUUID(), kSource);
  EXPECT_EQ(removal->getNodeAddr(), dc);
  told->release();
  cmd->release();
  error->release();
}
