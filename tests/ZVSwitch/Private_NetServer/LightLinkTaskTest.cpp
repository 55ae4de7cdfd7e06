// The coordinator's link task over links whose connection state the test
// sets: a new active link confirmed once, closed links told to the
// coordinator no more often than every two seconds of the held clock, the
// refusals of passive links, and a start while entries are held.
// Addresses 127.0.188.60 to .69.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Private_NetServer/LightLinkTask.h"
#include "Private_NetServer/RoleShell.h"
#include "Private_NetServer/ServNetworkController.h"
#include "Private_NetServer/cmd/CmdConfirmLink.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/NodeInformation.h"
#include "Private_System/MessageManager.h"
#include "common/HeldClock.h"
#include "common/LogCapture.h"
#include "common/TestLink.h"
#include "platform/Clock.h"

namespace {

using P2P::NetServer::CmdConfirmLink;
using P2P::NetServer::LightLinkTask;
using P2P::NetServer::ServNetworkController;
using P2P::Network::LinkManager;
using P2P::Network::P2PLink;
using P2P::Network::Proto_Addr;
using P2P::Network::TransportLayer;

Proto_Addr addr(const std::string& ip, unsigned short port = 8600) {
  Proto_Addr a;
  a.setIP(ip.c_str());
  a.setTCPPort(port);
  a.setUDPPort(port);
  return a;
}

// A link whose connection state the test sets; its command sends are kept.
class StateLink : public zvtest::TestLink {
 public:
  StateLink(std::vector<Proto_Addr>& rs, CREATEMODEL model, LinkManager* manager)
      : TestLink(rs, model, manager, nullptr, LINK_PTCP) {}
  ~StateLink() override {
    for (P2P::Network::Command* c : sent) c->release();
  }
  CONNECTIONSTATE getConState() override { return state.load(); }
  int sendData_tl(P2P::Network::Command* command, ACE_INET_Addr*) override {
    std::lock_guard<std::mutex> guard(sentLock);
    command->addref();
    sent.push_back(command);
    return 1;
  }
  using P2PLink::sendData_tl;
  // Commands sent; the command manager's resends of one request count once.
  size_t sends() {
    std::lock_guard<std::mutex> guard(sentLock);
    return std::set<P2P::Network::Command*>(sent.begin(), sent.end()).size();
  }

  std::atomic<CONNECTIONSTATE> state{STATE_NOT_CONNECTED};
  std::mutex sentLock;
  std::vector<P2P::Network::Command*> sent;
};

// The references held on link, by the count addref answers.
unsigned int refs(P2PLink* link) {
  const unsigned int n = link->addref();
  link->release_ref();
  return n - 1;
}

StateLink* g_made = nullptr;

P2PLink* makeStateLink(std::vector<Proto_Addr>& rs, P2PLink::CREATEMODEL model, LinkManager* manager,
                       P2P::Network::TransportLayerCallBack*) {
  g_made = new StateLink(rs, model, manager);
  return g_made;
}

class Coordinator : public LightLinkTask::Owner {
 public:
  void dropLinkedDC(unsigned int id) override { dropped.push_back(id); }
  std::string getSourceUUID() override { return "6f1c2a3e-4b5d-4e6f-8a7b-9c0d1e2f3a4b"; }
  std::vector<unsigned int> dropped;
};

class LinkTask : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(P2P::System::MessageManager::instance()->ini(2), 1);
    ASSERT_EQ(P2P::Network::CommandManager::instance()->ini(1), 1);
    LinkManager::setLinkMaker(P2PLink::LINK_PTCP, &makeStateLink);
    LinkManager::instance()->ini();
    P2P::Network::NodeInformation::instance()->setRemoteAddr(rs, outside);
  }
  void TearDown() override {
    LinkManager::instance()->fini();
    zvtest::TestLink::unregisterKinds();
    P2P::Network::CommandManager::instance()->fini();
    P2P::System::MessageManager::instance()->fini();
  }
  // A pass RUN_INTERVAL_MS + 1 after the last.
  int nextPass(LightLinkTask& task) {
    zv::platform::advanceClock(LightLinkTask::RUN_INTERVAL_MS + 1);
    return task.run();
  }

  zvtest::HeldClock clock;
  std::vector<Proto_Addr> rs = {addr("127.0.188.60")};
  Proto_Addr outside = addr("127.0.188.61", 8601);
  Coordinator dc;
};

TEST_F(LinkTask, AnActiveLinkIsConfirmedOnceWhenItConnectsAndToldWhenItCloses) {
  LightLinkTask task(&dc);
  // No role pool runs here: the RS list is kept all the same.
  ASSERT_EQ(task.start(rs), -1);
  ASSERT_EQ(task.addActiveLink(addr("127.0.188.62")), 0);
  StateLink* link = g_made;
  ASSERT_NE(link, nullptr);
  link->addref();
  {
    zvtest::LogCapture log;
    EXPECT_EQ(task.addActiveLink(addr("127.0.188.62")), -1);
    EXPECT_NE(log.text().find("DC->DC, addr:127.0.188.62:8600:8600, already created/added"), std::string::npos)
        << log.text();
  }

  EXPECT_EQ(nextPass(task), 0);
  EXPECT_EQ(link->sends(), 0u);
  link->state = TransportLayer::STATE_CONNECTED;
  // Too soon after the last pass: nothing is looked at.
  zv::platform::advanceClock(LightLinkTask::RUN_INTERVAL_MS);
  EXPECT_EQ(task.run(), 1);
  EXPECT_EQ(link->sends(), 0u);
  EXPECT_EQ(nextPass(task), 0);
  EXPECT_EQ(nextPass(task), 0);
  ASSERT_EQ(link->sends(), 1u);
  CmdConfirmLink* confirm = dynamic_cast<CmdConfirmLink*>(link->sent[0]);
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->getDCAddr(), outside);
  EXPECT_EQ(confirm->getSourceUUID(), dc.getSourceUUID());
  EXPECT_NE(confirm->getRequestID(), 0u);

  link->state = TransportLayer::STATE_CLOSED;
  zv::platform::advanceClock(LightLinkTask::RUN_INTERVAL_MS);
  EXPECT_EQ(task.run(), 1);
  EXPECT_TRUE(dc.dropped.empty());
  EXPECT_EQ(nextPass(task), 0);
  EXPECT_EQ(dc.dropped, std::vector<unsigned int>{link->getIdentity()});
  EXPECT_EQ(link->sends(), 1u);
  // Gone from the task: the address may be linked again.
  EXPECT_EQ(task.addActiveLink(addr("127.0.188.62")), 0);
  task.stop();
  link->release_ref();
}

TEST_F(LinkTask, APassiveLinkMustBeConnectedAndIsToldWhenItCloses) {
  LightLinkTask task(&dc);
  StateLink* link = new StateLink(rs, P2PLink::MODEL_PASSIVE, LinkManager::instance());
  const std::string id = std::to_string(link->getIdentity());
  struct Case {
    P2PLink* link;
    TransportLayer::CONNECTIONSTATE state;
    int result;
    std::string log;
  };
  const std::vector<Case> cases = {
      {nullptr, TransportLayer::STATE_CONNECTED, -1, "DC->DC, addr:127.0.188.63:8600:8600, passive link:0 is not existed"},
      {link, TransportLayer::STATE_NOT_CONNECTED, -1,
       "DC->DC, addr:127.0.188.63:8600:8600, passive link:" + id + " is not connected"},
      {link, TransportLayer::STATE_CONNECTED, 0, ""},
      {link, TransportLayer::STATE_CONNECTED, -1,
       "DC->DC, addr:127.0.188.63:8600:8600, already created/added, linkID:" + id},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    link->state = c.state;
    zvtest::LogCapture log;
    EXPECT_EQ(task.addPassiveLink(c.link, addr("127.0.188.63")), c.result);
    if (!c.log.empty()) EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
  }
  EXPECT_EQ(refs(link), 2u);
  EXPECT_EQ(nextPass(task), 0);
  EXPECT_TRUE(dc.dropped.empty());
  link->state = TransportLayer::STATE_CLOSED;
  EXPECT_EQ(nextPass(task), 0);
  EXPECT_EQ(dc.dropped, std::vector<unsigned int>{link->getIdentity()});
  EXPECT_EQ(refs(link), 1u);
  // A passive link is never confirmed.
  EXPECT_EQ(link->sends(), 0u);
  link->release_ref();
}

TEST_F(LinkTask, StartWhileEntriesAreHeldAnswersOneAndAddsNoPoolEntry) {
  P2P::Network::NodeInformation::instance()->setType(0);
  ServNetworkController* roles = ServNetworkController::instance();
  ASSERT_GE(roles->init(), 0);
  {
    LightLinkTask task(&dc);
    StateLink* link = new StateLink(rs, P2PLink::MODEL_PASSIVE, LinkManager::instance());
    link->state = TransportLayer::STATE_CONNECTED;
    ASSERT_EQ(task.addPassiveLink(link, addr("127.0.188.64")), 0);
    EXPECT_EQ(task.start(rs), 1);
    EXPECT_FALSE(roles->checkTaskExist(&task));
    task.stop();
    EXPECT_EQ(refs(link), 1u);
    EXPECT_EQ(task.start(rs), 0);
    EXPECT_TRUE(roles->checkTaskExist(&task));
    task.stop();
    EXPECT_FALSE(roles->checkTaskExist(&task));
    link->release_ref();
  }
  roles->fini();
  P2P::Network::CommandFactory::destroyFactory();
}

}  // namespace
