// A source's server contact across three nodes on 127.0.51.x: this process
// as the RS+RDC stand-in, client A (dc_client_node) with the seed of a file
// started by a seeding start request, client B with a download of it. Each
// process's clock is moved forward in the same steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Private_NetServer/NetServerInterfaceDouble.h"
#include "Private_Switch/MNInterface/MNInterface.h"
#include "Private_Switch/SourceController/Connector.h"
#include "common/NodeConfig.h"
#include "common/TestProcess.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"

using P2P::NetServer::NetServerInterfaceDouble;

namespace {

const char kIp[] = "127.0.51.100";
const char kRS[] = "127.0.51.100:51100:51100";
const uint64_t kStep = 250;

// The fields of a client's last "state" line.
std::map<std::string, std::string> lastState(zvtest::TestProcess& node) {
  std::map<std::string, std::string> out;
  const std::string all = node.output();
  const size_t at = all.rfind("state ");
  if (at == std::string::npos) return out;
  const size_t end = all.find('\n', at);
  std::istringstream words(all.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6));
  std::string word;
  while (words >> word) {
    const size_t eq = word.find('=');
    if (eq != std::string::npos) out[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return out;
}

std::vector<uint64_t> times(const std::string& list) {
  std::vector<uint64_t> out;
  if (list == "-") return out;
  std::istringstream in(list);
  std::string t;
  while (std::getline(in, t, ',')) out.push_back(std::strtoull(t.c_str(), nullptr, 10));
  return out;
}

class DCContactNodesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zvtest::enterWorkDir(dir_));
    zvtest::writeFile("config/config.ini", zvtest::section("Network") + zvtest::text("LOCALIP", kIp) +
                                               zvtest::dword("TCPPORT", 51100) + zvtest::dword("UDPPORT", 51100) +
                                               zvtest::dword("ISROOT", 1) + zvtest::dword("ISROOTDOMAIN", 1) +
                                               zvtest::text("SERVER", kRS) + zvtest::section("Switch") +
                                               zvtest::dword("MODEOFSOURCE", 2));
    MediaCallNetworkInterface* media = nullptr;
    ASSERT_EQ(_initP2PCore(nullptr, nullptr, kRS, media), 0);
    started_ = true;

    // A few pieces of a package.
    std::string bytes(300000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
    zvtest::writeFile(dir_.file("package.bin"), bytes);
    ASSERT_TRUE(a_.start({zvtest::helperPath("dc_client_node"), "--workdir", dir_.file("a"), "--ip", "127.0.51.101",
                          "--port", "51101", "--rs", kRS, "--seed-of", dir_.file("package.bin")}));
    ASSERT_TRUE(a_.waitForOutput("running", 60000)) << a_.output();
    std::istringstream seed(a_.lineAfter("seed "));
    std::string length, step;
    seed >> uuid_ >> length >> step;
    ASSERT_FALSE(uuid_.empty()) << a_.output();
    ASSERT_TRUE(b_.start({zvtest::helperPath("dc_client_node"), "--workdir", dir_.file("b"), "--ip", "127.0.51.102",
                          "--port", "51102", "--rs", kRS, "--download", uuid_, "--length", length, "--step", step}));
    ASSERT_TRUE(b_.waitForOutput("running", 60000)) << b_.output();
    aNode_ = a_.lineAfter("node ");
    bNode_ = b_.lineAfter("node ");
  }
  void TearDown() override {
    b_.stop();
    a_.stop();
    if (started_) _finiP2PCore();
  }
  // One clock step in every process, with a moment for their threads.
  void step() {
    zv::platform::advanceClock(kStep);
    a_.send("advance " + std::to_string(kStep));
    b_.send("advance " + std::to_string(kStep));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  void askStates() {
    a_.send("state");
    b_.send("state");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  NetServerInterfaceDouble* standIn() {
    P2P::Switch::Connector* connector = P2P::Switch::Connector::instance();
    return connector != nullptr ? dynamic_cast<NetServerInterfaceDouble*>(connector->getNetServerInterface())
                                : nullptr;
  }

  std::string relaysText() {
    NetServerInterfaceDouble* net = standIn();
    NetServerInterfaceDouble::DCRecord record;
    if (net == nullptr || !net->getDCRecord(uuid_.c_str(), record)) return "no record";
    std::string out;
    for (const std::string& r : record.relays) out += r + " ";
    return out + "answered " + std::to_string(record.answered) + " pending " + std::to_string(record.pending);
  }

  zvtest::TempDir dir_;
  zvtest::TestProcess a_, b_;
  bool started_ = false;
  std::string uuid_, aNode_, bNode_;
};

}  // namespace

// Within 30 s of the fast clock each client learns the RDC, gets the DC and
// registers with it; the DC's other-clients answers then make A and B known
// to each other (a client asks again once per 30 s, so the one that asked
// before the other registered hears of it at its next request); each
// reports at most every 15 s and is answered.
TEST_F(DCContactNodesTest, BothClientsFindTheirDCAndEachOther) {
  auto registered = [&](std::map<std::string, std::string>& s) {
    return s["rdc"] == kRS && s["dc"] == kRS && s["tracked"] == "1";
  };
  // Runs the clocks until done holds for both clients' states, at most ms.
  auto runUntil = [&](uint64_t ms, const std::function<bool(std::map<std::string, std::string>&,
                                                           std::map<std::string, std::string>&)>& done) {
    for (uint64_t t = 0; t <= ms; t += kStep) {
      step();
      if (t % 1000 == 0) {
        askStates();
        std::map<std::string, std::string> sa = lastState(a_), sb = lastState(b_);
        if (done(sa, sb)) return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(runUntil(30000, [&](std::map<std::string, std::string>& sa, std::map<std::string, std::string>& sb) {
    return registered(sa) && registered(sb);
  })) << "A: " << a_.output() << "\nB: " << b_.output();
  ASSERT_TRUE(runUntil(35000, [&](std::map<std::string, std::string>& sa, std::map<std::string, std::string>& sb) {
    return sa["ocnodes"].find(bNode_) != std::string::npos && sb["ocnodes"].find(aNode_) != std::string::npos;
  })) << "relays at the DC: " << relaysText() << "\nA: " << a_.output() << "\nB: " << b_.output();

  NetServerInterfaceDouble* net = standIn();
  ASSERT_NE(net, nullptr);
  NetServerInterfaceDouble::DCRecord record;
  ASSERT_TRUE(net->getDCRecord(uuid_.c_str(), record));
  EXPECT_NE(std::find(record.relays.begin(), record.relays.end(), aNode_), record.relays.end());
  EXPECT_NE(std::find(record.relays.begin(), record.relays.end(), bNode_), record.relays.end());
  EXPECT_NE(std::find(record.nodes.begin(), record.nodes.end(), aNode_), record.nodes.end());
  EXPECT_NE(std::find(record.nodes.begin(), record.nodes.end(), bNode_), record.nodes.end());
  EXPECT_GE(record.answered, 2u);

  // Reports: answered (no refusal reaches a client's answer count), none
  // closer than 15 s apart on the client's clock.
  const unsigned reportsBefore = record.reports;
  for (uint64_t t = 0; t < 50000; t += kStep) step();
  askStates();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (zvtest::TestProcess* node : {&a_, &b_}) {
    const std::vector<uint64_t> at = times(lastState(*node)["reportms"]);
    EXPECT_GE(at.size(), 3u) << node->output();
    for (size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1] + 3 * kStep, 15000u) << "report #" << i;
  }
  ASSERT_TRUE(net->getDCRecord(uuid_.c_str(), record));
  EXPECT_GE(record.reports, reportsBefore + 4);
}
