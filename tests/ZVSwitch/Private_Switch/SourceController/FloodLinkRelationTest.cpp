#include "Private_Switch/SourceController/FloodLinkRelation.h"

#include <ace/INET_Addr.h>
#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Network/P2PLink.h"
#include "Private_Switch/Cmd/CmdKickLink.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ZVSystem.h"
#include "common/LogCapture.h"
#include "common/RecordingParts.h"
#include "common/RegistryFixture.h"
#include "common/SentCommands.h"
#include "common/StubTransport.h"
#include "common/TestLink.h"
#include "common/TestUtil.h"

using P2P::Network::LinkManager;
using P2P::Network::P2PLink;
using P2P::Network::Proto_Addr;
using P2P::Switch::ConnLinkManager;
using P2P::Switch::FloodLinkRelation;
using P2P::Switch::FloodSourcePoint;
using P2P::System::ErrorCode;
using zvtest::RecordingSourcePoint;
using zvtest::TestLink;
using zvtest::waitFor;

namespace {

const char* const SRC = "0123456789abcdef0123456789abcdef01234567";
const char* const OTHER = "89abcdef0123456789abcdef0123456789abcdef";
const char* const PEER = "6b0f3c1e-3535-11ee-8000-0123456789ab";

ACE_INET_Addr addr(const char* ip, unsigned short port) { return ACE_INET_Addr(port, ip, AF_INET); }

void settle(int ms = 150) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::vector<std::vector<std::string>> g_erased;
void recordErase(std::vector<std::string>& uuids) { g_erased.push_back(uuids); }

class FloodLinkRelationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    zvtest::installRegistryWorld();
    ASSERT_EQ(P2P::System::MessageManager::instance()->ini(4), 1);
    ASSERT_EQ(P2P::Network::CommandManager::instance()->ini(1), 1);
    TestLink::registerKinds();
    LinkManager::instance()->ini();
    rs.resize(1);
    rs[0].setAddr("127.0.35.9:6666:6666");
    relation = FloodLinkRelation::instance();
    ASSERT_EQ(relation->init(), 0);
  }
  void TearDown() override {
    relation->fini();
    for (TestLink* l : held) l->release_ref();
    LinkManager::instance()->fini();
    P2P::Network::CommandManager::instance()->fini();
    P2P::System::MessageManager::instance()->fini();
    TestLink::unregisterKinds();
    FloodLinkRelation::setEraseSeedHook(nullptr);
    P2P::System::ZVSystem::fini();
  }

  // A link of the link manager to 127.0.35.host, kept by the test.
  TestLink* link(P2PLink::LINKTYPE type = P2PLink::LINK_TCP, int host = 2) {
    const std::string ip = "127.0.35." + std::to_string(host);
    P2PLink* made = LinkManager::instance()->createLink(rs, addr(ip.c_str(), 7000), type, 0, 0, nullptr);
    EXPECT_NE(made, nullptr);
    TestLink* t = static_cast<TestLink*>(made);
    if (t != nullptr) {
      t->setPeerAddress(addr(ip.c_str(), 7000));
      held.push_back(t);
    }
    return t;
  }
  std::vector<uint32_t> ids(std::initializer_list<TestLink*> links) {
    std::vector<uint32_t> out;
    for (TestLink* l : links) out.push_back(l->getIdentity());
    return out;
  }
  bool bound(TestLink* l) {
    std::string uuid;
    return relation->getSourceByLink(l->getIdentity(), uuid) == 0;
  }
  std::vector<uint32_t> dataOf(TestLink* cmd) {
    std::vector<uint32_t> out;
    relation->getDataLink(cmd->getIdentity(), out);
    return out;
  }
  // Records the links in the link registry as the connection part does.
  void registerLinks(const char* uuid, TestLink* cmd, const std::vector<uint32_t>& data, bool openedHere) {
    ASSERT_EQ(ConnLinkManager::instance()->addCmdLink(uuid, nullptr, cmd->getIdentity(), PEER, openedHere, true, 1), 0);
    if (data.empty()) return;
    {
      std::lock_guard<std::mutex> g(zvtest::RegistryWorld::get().lock);
      zvtest::RegistryWorld::get().aliveLinks.insert(data.begin(), data.end());
    }
    P2P::Network::NodeSmartPt peer;
    peer.setNode(new P2P::Network::NodeInformation(), false);
    peer.node()->setUUID(PEER);
    ASSERT_EQ(ConnLinkManager::instance()->addDataLink(uuid, data, cmd->getIdentity(), peer.node(), 1), 0);
  }
  int dispatch(TestLink* l, const char* name, size_t payload = 0) {
    ACE_Message_Block* block = zvtest::dataLinkMessage(name, payload);
    const int r = relation->handle_data(block, l, nullptr);
    block->release();
    return r;
  }
  int dispatchBytes(TestLink* l, const std::string& bytes) {
    ACE_Message_Block* block = new ACE_Message_Block(bytes.size() + 1);
    block->copy(bytes.data(), bytes.size());
    const int r = relation->handle_data(block, l, nullptr);
    block->release();
    return r;
  }

  FloodLinkRelation* relation = nullptr;
  std::vector<Proto_Addr> rs;
  std::vector<TestLink*> held;
};

// ---- dispatch ----

TEST_F(FloodLinkRelationTest, TheFirstNodeNameChoosesThePartAndTheKind) {
  RecordingSourcePoint point(SRC);
  point.log.result = 7;
  TestLink* cmd = link();
  TestLink* data = link(P2PLink::LINK_PTCP);
  ASSERT_EQ(relation->bindCmdDataLink(cmd->getIdentity(), ids({data}), SRC, false), 0);
  const std::string d = std::to_string(data->getIdentity());
  struct Case {
    const char* name;
    int result;
    const char* text;  // what the parts recorded, or null for nothing
  } cases[] = {
      {"SD", 7, "message S link %s nodes 1"}, {"MD", 7, "message M link %s nodes 1"},
      {"DR", 7, "message D link %s nodes 1"}, {"PP", 7, "message P link %s nodes 1"},
      {"LI", 7, "message L link %s nodes 1"}, {"XX", -1, nullptr},
      {"S", -1, nullptr},                      {"SDX", -1, nullptr},
      {"sd", -1, nullptr},                     {"", -1, nullptr},
  };
  for (const Case& c : cases) {
    point.log.clear();
    EXPECT_EQ(dispatch(data, c.name), c.result) << c.name;
    std::vector<std::string> texts = point.log.texts();
    if (c.text == nullptr) {
      EXPECT_TRUE(texts.empty()) << c.name;
      continue;
    }
    std::string expected = c.text;
    expected.replace(expected.find("%s"), 2, d);
    EXPECT_EQ(texts, std::vector<std::string>{expected}) << c.name;
  }
  // The command link is bound to the source as well and dispatches alike.
  point.log.clear();
  EXPECT_EQ(dispatch(cmd, "PP"), 7);
  EXPECT_EQ(point.log.texts(), std::vector<std::string>{zvtest::messageText('P', cmd->getIdentity(), 1)});
}

TEST_F(FloodLinkRelationTest, OnlyARunningSourcePointReceivesMessages) {
  RecordingSourcePoint point(SRC, FloodSourcePoint::STATE_INITIALISING);
  TestLink* cmd = link();
  TestLink* data = link();
  ASSERT_EQ(relation->bindCmdDataLink(cmd->getIdentity(), ids({data}), SRC, false), 0);
  for (int state : {0, 1, 2, 4, 5}) {
    point.sp->setState(state);
    for (const char* name : {"SD", "MD", "DR", "PP", "LI"}) EXPECT_EQ(dispatch(data, name), -1) << state << name;
  }
  EXPECT_TRUE(point.log.texts().empty());
  point.sp->setState(FloodSourcePoint::STATE_RUNNING);
  EXPECT_EQ(dispatch(data, "SD"), 1);
  EXPECT_EQ(dispatch(data, "LI"), 1);
  EXPECT_EQ(point.log.messages.load(), 2);
}

TEST_F(FloodLinkRelationTest, WhatCannotBeRoutedIsDroppedWithMinusOne) {
  RecordingSourcePoint point(SRC);
  RecordingSourcePoint noParts(OTHER, FloodSourcePoint::STATE_RUNNING, false, false);
  TestLink* cmd = link();
  TestLink* data = link();
  TestLink* cmd2 = link();
  TestLink* data2 = link();
  TestLink* unbound = link();
  ASSERT_EQ(relation->bindCmdDataLink(cmd->getIdentity(), ids({data}), SRC, false), 0);
  ASSERT_EQ(relation->bindCmdDataLink(cmd2->getIdentity(), ids({data2}), OTHER, false), 0);

  zvtest::StubTransport notALink;
  ACE_Message_Block* sd = zvtest::dataLinkMessage("SD");
  EXPECT_EQ(relation->handle_data(sd, &notALink, nullptr), -1);
  EXPECT_EQ(relation->handle_data(nullptr, data, nullptr), -1);
  sd->release();
  EXPECT_EQ(dispatch(unbound, "SD"), -1);
  // A message cut short, an unnamed first node, and nothing at all.
  ACE_Message_Block* whole = zvtest::dataLinkMessage("SD", 64);
  EXPECT_EQ(dispatchBytes(data, std::string(whole->rd_ptr(), whole->length() - 10)), -1);
  whole->release();
  {
    P2P::Network::XMLProtocolOutput out;
    P2P::Network::LeafNode unnamed(nullptr, P2P::Network::XMLNode::TYPE_UINT8);
    unnamed.setValue_8(5);
    out.setLeaf(unnamed);
    EXPECT_EQ(dispatchBytes(data, std::string(out.getMB()->rd_ptr(), out.getMB()->length())), -1);
  }
  EXPECT_EQ(dispatchBytes(data, std::string()), -1);
  // A source point without a data-download or upload part.
  EXPECT_EQ(dispatch(data2, "SD"), -1);
  EXPECT_EQ(dispatch(data2, "PP"), -1);
  EXPECT_EQ(point.log.messages.load(), 0);
  EXPECT_EQ(noParts.log.messages.load(), 0);
  // After all that the good message still goes through.
  EXPECT_EQ(dispatch(data, "SD", 2048), 1);
  EXPECT_EQ(point.log.messages.load(), 1);
}

TEST_F(FloodLinkRelationTest, AMessageOfAnUnregisteredSourcePointIsDropped) {
  TestLink* cmd = link();
  {
    RecordingSourcePoint point(SRC);
    ASSERT_EQ(relation->bindCmdDataLink(cmd->getIdentity(), {}, SRC, false), 0);
  }
  EXPECT_EQ(dispatch(cmd, "PP"), -1);
}

// ---- "UU" ----

TEST_F(FloodLinkRelationTest, UuListsAreTakenOnlyFromThisMachine) {
  FloodLinkRelation::setEraseSeedHook(&recordErase);
  RecordingSourcePoint point(SRC);
  TestLink* local = link(P2PLink::LINK_TCP, 7);
  TestLink* remote = link(P2PLink::LINK_TCP, 8);
  remote->setPeerAddress(addr("198.18.35.2", 7000));
  ASSERT_EQ(relation->bindCmdDataLink(local->getIdentity(), ids({remote}), SRC, false), 0);

  zvtest::LogCapture log;
  EXPECT_EQ(dispatch(remote, "UU"), -1);
  EXPECT_TRUE(g_erased.empty());
  EXPECT_NE(log.text().find("[FloodLinkRelation::handle_data]UU with 0 uuids on link " +
                            std::to_string(remote->getIdentity()) +
                            " from 198.18.35.2:7000 refused: not an address of this machine"),
            std::string::npos)
      << log.text();

  EXPECT_EQ(dispatch(local, "UU"), 0);
  ASSERT_EQ(g_erased.size(), 1u);
  EXPECT_EQ(point.log.messages.load(), 0);
}

TEST_F(FloodLinkRelationTest, WithoutSeedErasingALocalUuListIsOnlyLogged) {
  RecordingSourcePoint point(SRC);
  TestLink* local = link();
  ASSERT_EQ(relation->bindCmdDataLink(local->getIdentity(), {}, SRC, false), 0);
  zvtest::LogCapture log;
  EXPECT_EQ(dispatch(local, "UU"), 0);
  EXPECT_NE(log.text().find("[FloodLinkRelation::handle_data]UU with 0 uuids from a local peer: seed erasing is not "
                            "built yet, nothing erased"),
            std::string::npos)
      << log.text();
}

// ---- binding ----

TEST_F(FloodLinkRelationTest, BindRefusalsSetTheErrorAndCloseTheLinks) {
  RecordingSourcePoint stopping(OTHER, FloodSourcePoint::STATE_STOPPING);
  struct Case {
    const char* what;
    const char* uuid;
    int state;       // of the source point OTHER, when uuid is OTHER
    int cmdKind;     // 0 live, 1 missing, 2 closed
    int dataKind;    // for the second data link: 0 live, 1 missing, 2 closed
    int code;
  } cases[] = {
      {"no source point", SRC, 0, 0, 0, 3200},
      {"source point stopping", OTHER, FloodSourcePoint::STATE_STOPPING, 0, 0, 3228},
      {"source point stopped", OTHER, FloodSourcePoint::STATE_STOPPED, 0, 0, 3228},
      {"command link missing", OTHER, FloodSourcePoint::STATE_RUNNING, 1, 0, 3229},
      {"command link closed", OTHER, FloodSourcePoint::STATE_RUNNING, 2, 0, 3229},
      {"data link missing", OTHER, FloodSourcePoint::STATE_RUNNING, 0, 1, 3230},
      {"data link closed", OTHER, FloodSourcePoint::STATE_RUNNING, 0, 2, 3230},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stopping.sp->setState(c.state);
    TestLink* cmd = link();
    TestLink* first = link();
    TestLink* second = link();
    uint32_t cmdId = cmd->getIdentity();
    if (c.cmdKind == 1) cmdId = 0xFFFFFF01u;
    if (c.cmdKind == 2) cmd->setInternalStates(P2PLink::STATE_ERROR);
    std::vector<uint32_t> data = ids({first, second});
    if (c.dataKind == 1) data[1] = 0xFFFFFF02u;
    if (c.dataKind == 2) second->setInternalStates(P2PLink::STATE_ERROR);
    ErrorCode::setLastErrorCode(0, 0);
    EXPECT_EQ(relation->bindCmdDataLink(cmdId, data, c.uuid, false), -1);
    ErrorCode e = ErrorCode::getLastErrorCode();
    EXPECT_EQ(e.getType(), 20);
    EXPECT_EQ(e.getErrorCode(), c.code);
    // Nothing was bound, and the link manager closes what it holds.
    EXPECT_FALSE(bound(cmd));
    EXPECT_FALSE(bound(first));
    EXPECT_FALSE(bound(second));
    if (c.cmdKind == 0) {
      EXPECT_TRUE(waitFor([&] { return cmd->closes.load() == 1; }, 5000));
    }
    EXPECT_TRUE(waitFor([&] { return first->closes.load() == 1; }, 5000));
    if (c.dataKind == 0) {
      EXPECT_TRUE(waitFor([&] { return second->closes.load() == 1; }, 5000));
    }
  }
}

TEST_F(FloodLinkRelationTest, EveryStateButStoppingAndStoppedAdmitsABind) {
  RecordingSourcePoint point(SRC);
  for (int state : {0, 1, 2, 3}) {
    point.sp->setState(state);
    TestLink* cmd = link();
    TestLink* data = link();
    EXPECT_EQ(relation->bindCmdDataLink(cmd->getIdentity(), ids({data}), SRC, false), 0) << state;
    EXPECT_EQ(cmd->getCallBack(), relation);
    EXPECT_EQ(data->getCallBack(), relation);
    uint32_t owner = 0;
    EXPECT_EQ(relation->getCmdLink(data->getIdentity(), owner), 0);
    EXPECT_EQ(owner, cmd->getIdentity());
    std::string uuid;
    EXPECT_EQ(relation->getSourceByLink(cmd->getIdentity(), uuid), 0);
    EXPECT_EQ(uuid, SRC);
  }
}

TEST_F(FloodLinkRelationTest, ABindFailingOnItsThirdDataLinkForACommandLinkWithDataLinksClosesNothing) {
  RecordingSourcePoint point(SRC);
  TestLink* cmd = link();
  TestLink* d1 = link();
  TestLink* d2 = link();
  TestLink* d3 = link();
  ASSERT_EQ(relation->bindCmdDataLink(cmd->getIdentity(), ids({d1}), SRC, false), 0);
  std::vector<uint32_t> more = ids({d2, d3});
  more.push_back(0xFFFFFF03u);
  ErrorCode::setLastErrorCode(0, 0);
  EXPECT_EQ(relation->bindCmdDataLink(cmd->getIdentity(), more, SRC, false), -1);
  EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), 3230);
  settle();
  for (TestLink* l : {cmd, d1, d2, d3}) EXPECT_EQ(l->closes.load(), 0);
  EXPECT_EQ(dataOf(cmd), ids({d1}));
  EXPECT_FALSE(bound(d2));
  EXPECT_FALSE(bound(d3));
  // The links before the failing one keep the relation as their callback.
  EXPECT_EQ(d2->getCallBack(), relation);
  EXPECT_EQ(d3->getCallBack(), relation);
}

TEST_F(FloodLinkRelationTest, BindingAgainAppendsAndAFirstBindingIsKept) {
  RecordingSourcePoint point(SRC);
  TestLink* cmdA = link();
  TestLink* cmdB = link();
  TestLink* d1 = link();
  TestLink* d2 = link();
  ASSERT_EQ(relation->bindCmdDataLink(cmdA->getIdentity(), ids({d1}), SRC, false), 0);
  ASSERT_EQ(relation->bindCmdDataLink(cmdA->getIdentity(), ids({d2}), SRC, false), 0);
  EXPECT_EQ(dataOf(cmdA), ids({d1, d2}));
  ASSERT_EQ(relation->bindCmdDataLink(cmdB->getIdentity(), ids({d1}), SRC, false), 0);
  uint32_t owner = 0;
  ASSERT_EQ(relation->getCmdLink(d1->getIdentity(), owner), 0);
  EXPECT_EQ(owner, cmdA->getIdentity());
  // A command link without data links has an empty list, an unknown one none.
  TestLink* lone = link();
  ASSERT_EQ(relation->bindCmdDataLink(lone->getIdentity(), {}, SRC, false), 0);
  std::vector<uint32_t> none;
  EXPECT_EQ(relation->getDataLink(lone->getIdentity(), none), 0);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(relation->getDataLink(0xFFFFFF04u, none), -1);
  EXPECT_EQ(relation->getCmdLink(lone->getIdentity(), owner), -1);
}

TEST_F(FloodLinkRelationTest, TheCommandToDataLinkMapIsCopiedForTheCaller) {
  RecordingSourcePoint point(SRC);
  TestLink* cmdA = link();
  TestLink* cmdB = link();
  TestLink* lone = link();
  TestLink* d1 = link();
  TestLink* d2 = link();
  TestLink* d3 = link();
  ASSERT_EQ(relation->bindCmdDataLink(cmdA->getIdentity(), ids({d1, d2}), SRC, false), 0);
  ASSERT_EQ(relation->bindCmdDataLink(cmdB->getIdentity(), ids({d3}), SRC, false), 0);
  ASSERT_EQ(relation->bindCmdDataLink(lone->getIdentity(), {}, SRC, false), 0);
  FloodLinkRelation::CmdDataLinkMap out;
  std::vector<uint32_t>* before = new std::vector<uint32_t>{42};
  out[cmdB->getIdentity()] = before;
  relation->getCmdDataLinkMap("ignored", ids({cmdA, cmdB, lone}), out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(*out[cmdA->getIdentity()], ids({d1, d2}));
  EXPECT_EQ(out[cmdB->getIdentity()], before);
  // The copy is the caller's: changing it leaves the relation's alone.
  out[cmdA->getIdentity()]->clear();
  EXPECT_EQ(dataOf(cmdA), ids({d1, d2}));
  for (auto& e : out) delete e.second;
}

// ---- tear-down ----

// A link that closes right after it took the relation as its callback: its
// closing is handled before the bind has entered it in the tables.
class DyingLink : public TestLink {
 public:
  DyingLink(std::vector<Proto_Addr>& rs, CREATEMODEL model, LinkManager* manager,
            P2P::Network::TransportLayerCallBack* callBack)
      : TestLink(rs, model, manager, callBack, LINK_UDP) {}
  void registerCallBack(P2P::Network::TransportLayerCallBack* callBack) override {
    TestLink::registerCallBack(callBack);
    if (callBack == nullptr) return;
    setInternalStates(STATE_ERROR);
    // Long enough for a message thread to take the closing first.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  static P2PLink* make(std::vector<Proto_Addr>& rs, CREATEMODEL model, LinkManager* manager,
                       P2P::Network::TransportLayerCallBack* callBack) {
    return new DyingLink(rs, model, manager, callBack);
  }
};

TEST_F(FloodLinkRelationTest, ALinkThatClosesWhileItIsBoundDoesNotStayBound) {
  RecordingSourcePoint point(SRC);
  LinkManager::setLinkMaker(P2PLink::LINK_UDP, &DyingLink::make);
  TestLink* cmd = link();
  TestLink* dying = link(P2PLink::LINK_UDP);
  EXPECT_EQ(relation->bindCmdDataLink(cmd->getIdentity(), ids({dying}), SRC, false), 0);
  EXPECT_TRUE(waitFor([&] { return !bound(dying); }, 5000));
  EXPECT_TRUE(waitFor([&] { return dataOf(cmd).empty(); }, 5000));
  EXPECT_TRUE(bound(cmd));
}


TEST_F(FloodLinkRelationTest, ACommandLinkThatWentDownByItselfLeavesTheTablesAndIsNotClosedAgain) {
  RecordingSourcePoint point(SRC);
  TestLink* cmd = link();
  TestLink* d1 = link(P2PLink::LINK_PTCP);
  TestLink* d2 = link(P2PLink::LINK_PTCP);
  registerLinks(SRC, cmd, ids({d1, d2}), true);
  ASSERT_EQ(relation->bindCmdDataLink(cmd->getIdentity(), ids({d1, d2}), SRC, false), 0);
  ASSERT_EQ(ConnLinkManager::instance()->getDataLinkSize(SRC), 2u);

  cmd->setInternalStates(P2PLink::STATE_ERROR);
  // The parts hear of it after the tables have let go.
  ASSERT_TRUE(waitFor([&] { return !bound(cmd) && point.log.texts().size() >= 4; }, 5000));
  EXPECT_FALSE(bound(d1));
  EXPECT_FALSE(bound(d2));
  uint32_t owner = 0;
  EXPECT_EQ(relation->getCmdLink(d1->getIdentity(), owner), -1);
  EXPECT_EQ(ConnLinkManager::instance()->getCmdLinkSize(SRC, true), 0u);
  EXPECT_EQ(ConnLinkManager::instance()->getDataLinkSize(SRC), 0u);
  const std::string c = std::to_string(cmd->getIdentity());
  EXPECT_EQ(point.log.texts(),
            (std::vector<std::string>{"dataLinksRemoved " + zvtest::linkList(ids({d1, d2})), "upload cmdLinkRemoved " + c,
                                      "download cmdLinkRemoved " + c, std::string("cmdLinkLost ") + PEER}));
  settle();
  for (TestLink* l : {cmd, d1, d2}) EXPECT_EQ(l->closes.load(), 0);
}

TEST_F(FloodLinkRelationTest, ALostDataLinkIsReportedWithItsCommandLinksKind) {
  struct Case {
    P2PLink::LINKTYPE cmdType, dataType;
    int reported;
  } cases[] = {
      {P2PLink::LINK_PTCP, P2PLink::LINK_TCP, 3}, {P2PLink::LINK_TCP, P2PLink::LINK_TCP, 1},
      {P2PLink::LINK_UDP, P2PLink::LINK_TCP, 1},  {P2PLink::LINK_TCP, P2PLink::LINK_PTCP, 3},
      {P2PLink::LINK_PTCP, P2PLink::LINK_UDP, 2},
  };
  RecordingSourcePoint point(SRC);
  // linkAlive of the registry fixture reports every data link as type 2: the
  // link manager's own answer is wanted here.
  P2P::Switch::RegistrySeam::Hooks real = zvtest::registryWorldHooks();
  real.linkAlive = [](uint32_t id, uint32_t& type) {
    P2PLink* l = LinkManager::instance()->findLink(id, false, nullptr);
    if (l == nullptr) return false;
    type = l->getLinkType();
    l->release_ref();
    return true;
  };
  P2P::Switch::RegistrySeam::setHooks(real);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cmdType) + " " + std::to_string(c.dataType));
    point.log.clear();
    TestLink* cmd = link(c.cmdType);
    TestLink* keep = link(c.dataType);
    TestLink* lost = link(c.dataType);
    registerLinks(SRC, cmd, ids({keep, lost}), false);
    ASSERT_EQ(relation->bindCmdDataLink(cmd->getIdentity(), ids({keep, lost}), SRC, false), 0);
    lost->setInternalStates(P2PLink::STATE_ERROR);
    // The parts hear of it after the tables have let go.
    ASSERT_TRUE(waitFor([&] { return !bound(lost) && point.log.texts().size() >= 2; }, 5000));
    EXPECT_EQ(dataOf(cmd), ids({keep}));
    EXPECT_EQ(point.log.texts(),
              (std::vector<std::string>{"dataLinksRemoved " + std::to_string(lost->getIdentity()),
                                        "dataLinkLost cmd " + std::to_string(cmd->getIdentity()) + " type " +
                                            std::to_string(c.reported) + " count 1 node " + PEER}));
    EXPECT_TRUE(bound(cmd));
    EXPECT_TRUE(bound(keep));
  }
}

TEST_F(FloodLinkRelationTest, PartsMayCallBackIntoTheRelationWhileBeingTold) {
  RecordingSourcePoint point(SRC);
  TestLink* cmd = link();
  TestLink* data = link();
  ASSERT_EQ(relation->bindCmdDataLink(cmd->getIdentity(), ids({data}), SRC, false), 0);
  std::atomic<int> answers{0};
  point.log.onCall = [&](const std::string&) {
    std::string uuid;
    std::vector<uint32_t> links;
    answers += relation->getSourceByLink(cmd->getIdentity(), uuid) + relation->getDataLink(cmd->getIdentity(), links);
  };
  cmd->setInternalStates(P2PLink::STATE_ERROR);
  ASSERT_TRUE(waitFor([&] { return point.log.count("upload cmdLinkRemoved " + std::to_string(cmd->getIdentity())); },
                      5000));
  // The same turn goes on to tell the download and connection parts: the
  // relation's stop waits for that turn, so the count below is the whole
  // turn's and no part is told after the source point here has gone.
  relation->fini();
  // Every call saw the tables already without the link.
  EXPECT_EQ(answers.load(), -2 * static_cast<int>(point.log.texts().size()));
}

TEST_F(FloodLinkRelationTest, OnlyAPeerLinkEnteringTheClosedStateTearsDown) {
  RecordingSourcePoint point(SRC);
  TestLink* cmd = link();
  ASSERT_EQ(relation->bindCmdDataLink(cmd->getIdentity(), {}, SRC, false), 0);
  zvtest::StubTransport notALink;
  relation->onStateChange(&notALink, P2P::Network::TransportLayer::STATE_CLOSED);
  relation->onStateChange(cmd, P2P::Network::TransportLayer::STATE_CONNECTED);
  relation->onStateChange(cmd, P2P::Network::TransportLayer::STATE_NOT_CONNECTED);
  settle();
  EXPECT_TRUE(bound(cmd));
  relation->onStateChange(cmd, P2P::Network::TransportLayer::STATE_CLOSED);
  EXPECT_TRUE(waitFor([&] { return !bound(cmd); }, 5000));
  EXPECT_STREQ(relation->getInstanceName(), "theFloodLinkRelation");
  EXPECT_EQ(relation->close(cmd), 0);
  EXPECT_EQ(relation->do_error(cmd, ErrorCode(10, 10054)), 0);
}

// ---- kicking ----

TEST_F(FloodLinkRelationTest, KickingAnOwnLinkClosesItOnAMessageThread) {
  RecordingSourcePoint point(SRC);
  TestLink* cmd = link();
  TestLink* data = link();
  registerLinks(SRC, cmd, ids({data}), true);
  ASSERT_EQ(relation->bindCmdDataLink(cmd->getIdentity(), ids({data}), SRC, false), 0);
  const std::string removed = "upload cmdLinkRemoved " + std::to_string(cmd->getIdentity());
  EXPECT_TRUE(relation->kickCmdLink(cmd->getIdentity(), false, false));
  ASSERT_TRUE(waitFor([&] { return point.log.count(removed) == 1; }, 5000));
  EXPECT_NE(point.log.threadOf(removed), std::this_thread::get_id());
  // Then the link manager closes both links, once each.
  EXPECT_TRUE(waitFor([&] { return cmd->closes.load() == 1 && data->closes.load() == 1; }, 5000));
  EXPECT_FALSE(bound(data));
  settle();
  EXPECT_EQ(cmd->closes.load(), 1);
  EXPECT_EQ(data->closes.load(), 1);
  EXPECT_EQ(point.log.count(std::string("cmdLinkLost ") + PEER), 1);
}

TEST_F(FloodLinkRelationTest, KickingAnOwnLinkThePeerAskedForClosesItAtOnce) {
  RecordingSourcePoint point(SRC);
  TestLink* cmd = link();
  registerLinks(SRC, cmd, {}, true);
  ASSERT_EQ(relation->bindCmdDataLink(cmd->getIdentity(), {}, SRC, false), 0);
  EXPECT_TRUE(relation->kickCmdLink(cmd->getIdentity(), false, true));
  EXPECT_FALSE(bound(cmd));
  EXPECT_EQ(point.log.threadOf("upload cmdLinkRemoved " + std::to_string(cmd->getIdentity())),
            std::this_thread::get_id());
  EXPECT_TRUE(waitFor([&] { return cmd->closes.load() == 1; }, 5000));
}

TEST_F(FloodLinkRelationTest, KickingAPeerOpenedLinkAsksThePeerAndReturnsFalse) {
  RecordingSourcePoint point(SRC);
  TestLink* cmd = link();
  zvtest::StubTransport wire;
  zvtest::SentCommands sent(wire);
  cmd->setTransportLayer(&wire);
  registerLinks(SRC, cmd, {}, false);
  ASSERT_EQ(relation->bindCmdDataLink(cmd->getIdentity(), {}, SRC, false), 0);

  EXPECT_FALSE(relation->kickCmdLink(cmd->getIdentity(), false, false));
  EXPECT_FALSE(relation->kickCmdLink(cmd->getIdentity(), false, true));
  ASSERT_EQ(sent.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    P2P::Switch::CmdKickLink* kick = sent.as<P2P::Switch::CmdKickLink>(i);
    ASSERT_NE(kick, nullptr);
    EXPECT_EQ(kick->getOP(), 3);
    EXPECT_NE(kick->getRequestID(), 0u);
  }
  EXPECT_NE(sent.at(0).command->getRequestID(), sent.at(1).command->getRequestID());
  settle();
  EXPECT_TRUE(bound(cmd));
  EXPECT_EQ(cmd->closes.load(), 0);

  // closeNow: closed at once.
  EXPECT_TRUE(relation->kickCmdLink(cmd->getIdentity(), true, false));
  EXPECT_FALSE(bound(cmd));
  EXPECT_TRUE(waitFor([&] { return cmd->closes.load() == 1; }, 5000));
  EXPECT_EQ(sent.size(), 2u);
  cmd->setTransportLayer(nullptr);
}

TEST_F(FloodLinkRelationTest, KickingAnUnboundLinkOrOneWithoutARecordClosesIt) {
  RecordingSourcePoint point(SRC);
  TestLink* unbound = link();
  TestLink* unrecorded = link();
  ASSERT_EQ(relation->bindCmdDataLink(unrecorded->getIdentity(), {}, SRC, false), 0);
  EXPECT_TRUE(relation->kickCmdLink(unbound->getIdentity(), false, false));
  EXPECT_TRUE(relation->kickCmdLink(unrecorded->getIdentity(), false, false));
  EXPECT_FALSE(bound(unrecorded));
  EXPECT_TRUE(waitFor([&] { return unbound->closes.load() == 1 && unrecorded->closes.load() == 1; }, 5000));
}

TEST_F(FloodLinkRelationTest, RemovingASourceKicksEveryCommandLinkOfIt) {
  RecordingSourcePoint point(SRC);
  RecordingSourcePoint other(OTHER);
  TestLink* own = link();
  TestLink* ownData = link();
  TestLink* peers = link();
  zvtest::StubTransport wire;
  zvtest::SentCommands sent(wire);
  peers->setTransportLayer(&wire);
  TestLink* elsewhere = link();
  registerLinks(SRC, own, ids({ownData}), true);
  registerLinks(SRC, peers, {}, false);
  registerLinks(OTHER, elsewhere, {}, true);
  ASSERT_EQ(relation->bindCmdDataLink(own->getIdentity(), ids({ownData}), SRC, false), 0);
  ASSERT_EQ(relation->bindCmdDataLink(peers->getIdentity(), {}, SRC, false), 0);
  ASSERT_EQ(relation->bindCmdDataLink(elsewhere->getIdentity(), {}, OTHER, false), 0);

  relation->removeSP(SRC);
  // Its own link closes at once, the peer's is asked for.
  EXPECT_FALSE(bound(own));
  EXPECT_FALSE(bound(ownData));
  EXPECT_TRUE(bound(peers));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.as<P2P::Switch::CmdKickLink>(0)->getOP(), 3);
  EXPECT_TRUE(bound(elsewhere));
  EXPECT_TRUE(waitFor([&] { return own->closes.load() == 1 && ownData->closes.load() == 1; }, 5000));
  EXPECT_EQ(elsewhere->closes.load(), 0);
  peers->setTransportLayer(nullptr);
}

}  // namespace
