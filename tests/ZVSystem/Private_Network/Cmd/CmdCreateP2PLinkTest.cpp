#include <ace/INET_Addr.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdCreateP2PLink.h"
#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CommandBasicFactory.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/NodeInformation.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/MessageManager.h"
#include "Private_System/ZVSystem.h"
#include "common/CommandBlock.h"
#include "common/LogCapture.h"
#include "common/StubTransport.h"
#include "common/TestLink.h"
#include "common/TestUtil.h"

using namespace P2P::Network;
using P2P::System::ErrorCode;
using P2P::System::MessageManager;
using zvtest::StubTransport;
using zvtest::TestLink;
using zvtest::waitFor;

namespace {

ACE_INET_Addr addr(const char* ip, unsigned short port) { return ACE_INET_Addr(port, ip, AF_INET); }

std::vector<Proto_Addr> g_latest;
int latestRS(std::vector<Proto_Addr>& out) {
  out = g_latest;
  return out.empty() ? -1 : 0;
}

typedef std::unique_ptr<Command, void (*)(Command*)> Held;

class CmdCreateP2PLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    // The family's schema gives command 9 its version 2012.
    CommandBasicFactory::registerFamily();
    ASSERT_EQ(MessageManager::instance()->ini(2), 1);
    ASSERT_EQ(CommandManager::instance()->ini(2), 1);
    TestLink::registerKinds();
    links = LinkManager::instance();
    links->ini();
    rs.resize(1);
    rs[0].setAddr("127.0.18.9:6666:6667");
    g_latest.resize(1);
    g_latest[0].setAddr("127.0.18.10:6666:6667");
    CmdCodedBase::setLatestRSProvider(&latestRS);
    peerConn.setAddresses(addr("127.0.18.1", 6000), addr("127.0.18.2", 41000));
    peerConn.result = 1;
    peerConn.onSend = [this](Command* c, ACE_INET_Addr*) {
      c->addref();
      sent.emplace_back(c, [](Command* x) { x->release(); });
    };
  }
  void TearDown() override {
    sent.clear();
    links->fini();
    CommandManager::instance()->fini();
    MessageManager::instance()->fini();
    CmdCodedBase::setLatestRSProvider(nullptr);
    TestLink::unregisterKinds();
    CommandFactory::destroyFactory();
    P2P::System::ZVSystem::fini();
  }

  CmdCreateP2PLink* request(uint32_t linkID, bool withRS = true) {
    CmdCreateP2PLink* cmd = new CmdCreateP2PLink();
    cmd->setRequestID(31);
    cmd->setLinkType(P2PLink::LINK_TCP);
    cmd->setLinkID(linkID);
    cmd->setFirewall(0x11);
    cmd->setNATType(3);
    cmd->setSlot(0);
    std::vector<Proto_Addr> none;
    cmd->setRSVec(CmdCreateP2PLink::FIELD_RS, withRS ? rs : none);
    return cmd;
  }
  CmdCreateP2PLink* lastAnswer() {
    return sent.empty() ? nullptr : dynamic_cast<CmdCreateP2PLink*>(sent.back().get());
  }
  size_t tableSize() {
    std::vector<unsigned int> ids;
    links->getSomeLinkID(255, ids);
    return ids.size();
  }

  LinkManager* links = nullptr;
  std::vector<Proto_Addr> rs;
  StubTransport peerConn;
  std::vector<Held> sent;
};

}  // namespace

TEST_F(CmdCreateP2PLinkTest, PassiveSideCreatesTheLinkAndNamesIt) {
  CmdCreateP2PLink* cmd = request(555);
  EXPECT_EQ(cmd->do_request(&peerConn, nullptr), 1);
  ASSERT_EQ(tableSize(), 1u);
  ACE_INET_Addr peer = addr("127.0.18.2", 41000);
  P2PLink* link = links->findLink(555, true, &peer);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->getCreateModel(), P2PLink::MODEL_PASSIVE);
  EXPECT_EQ(link->getPeerAddress(), peer);
  EXPECT_EQ(link->getTransportLayer(), &peerConn);
  EXPECT_EQ(link->getRSList().size(), 1u);
  EXPECT_EQ(link->getPeerNode().getFirewallValue(rs), 0x11);

  CmdCreateP2PLink* answer = lastAnswer();
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->getType(), Command::TYPE_RESPONSE);
  EXPECT_EQ(answer->getRequestID(), 31u);
  EXPECT_EQ(answer->getLinkType(), P2PLink::LINK_TCP);
  EXPECT_EQ(answer->getLinkID(), link->getIdentity());
  EXPECT_EQ(answer->getFirewall(), 0x11);
  EXPECT_EQ(answer->getNATType(), 3);
  EXPECT_EQ(answer->getSlot(), 0);
  EXPECT_EQ(answer->getLink(), nullptr);

  // Asked again for the same link id by the same peer: the same link answers.
  EXPECT_EQ(cmd->do_request(&peerConn, nullptr), 1);
  EXPECT_EQ(tableSize(), 1u);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(lastAnswer()->getLinkID(), link->getIdentity());
  // Another peer address with that id is another link.
  ACE_INET_Addr other = addr("127.0.18.3", 41000);
  EXPECT_EQ(cmd->do_request(&peerConn, &other), 1);
  EXPECT_EQ(tableSize(), 2u);
  link->release_ref();
  cmd->release();
}

TEST_F(CmdCreateP2PLinkTest, WithoutAnRSListOrFromAnOlderSenderThePassiveSideUsesItsOwn) {
  CmdCreateP2PLink* old = request(559);
  XMLProtocolOutput out;
  zvtest::writeCommandHeader(out, 1, 9, 2011, Command::TYPE_REQUEST, 31, 1);
  old->encoded_subclass(out);
  old->release();
  Command* decoded = CommandFactory::decoded(out.getMB());
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->do_request(&peerConn, nullptr), 1);
  decoded->release();
  ACE_INET_Addr from = addr("127.0.18.2", 41000);
  P2PLink* fromOld = links->findLink(559, true, &from);
  ASSERT_NE(fromOld, nullptr);
  ASSERT_EQ(fromOld->getRSList().size(), 1u);
  EXPECT_STREQ(fromOld->getRSList()[0].getAddrStr(), g_latest[0].getAddrStr());
  fromOld->release_ref();

  CmdCreateP2PLink* cmd = request(556, false);
  EXPECT_EQ(cmd->do_request(&peerConn, nullptr), 1);
  ACE_INET_Addr peer = addr("127.0.18.2", 41000);
  P2PLink* link = links->findLink(556, true, &peer);
  ASSERT_NE(link, nullptr);
  ASSERT_EQ(link->getRSList().size(), 1u);
  EXPECT_STREQ(link->getRSList()[0].getAddrStr(), g_latest[0].getAddrStr());
  link->release_ref();
  cmd->release();
}

TEST_F(CmdCreateP2PLinkTest, FailedCreationIsAnsweredWithTheError) {
  TestLink::passiveResult() = -1;
  CmdCreateP2PLink* cmd = request(557);
  ErrorCode::setLastErrorCode(20, 77);
  std::string logged;
  {
    zvtest::LogCapture log;
    EXPECT_EQ(cmd->do_request(&peerConn, nullptr), -1);
    logged = log.text();
  }
  TestLink::passiveResult() = 1;
  EXPECT_EQ(tableSize(), 0u);
  ASSERT_EQ(sent.size(), 1u);
  auto* error = dynamic_cast<CmdResponseError*>(sent[0].get());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->getRequestID(), 31u);
  EXPECT_EQ(error->getErrorType(), 20);
  EXPECT_EQ(error->getErrorCode(), 77u);
  EXPECT_NE(logged.find("[CmdCreateP2PLink::do_request]Error occurred when creating link, peer identity 557,error "
                        "type 20,error code 77\n"),
            std::string::npos);
  cmd->release();
}

TEST_F(CmdCreateP2PLinkTest, RefusedAnswerIsLogged) {
  peerConn.result = -1;
  CmdCreateP2PLink* cmd = request(558);
  std::string logged;
  {
    zvtest::LogCapture log;
    EXPECT_EQ(cmd->do_request(&peerConn, nullptr), -1);
    logged = log.text();
  }
  EXPECT_NE(logged.find("[CmdCreateP2PLink::do_request]Error occurred when sending it to peer side,peer identity "
                        "558\n"),
            std::string::npos);
  cmd->release();
}

TEST_F(CmdCreateP2PLinkTest, ActiveSideAsksAndLearnsThePeersLinkId) {
  NodeInformation* local = NodeInformation::instance();
  local->setRemoteIP(rs, addr("127.0.18.1", 0));
  local->setFirewallValue(rs, 0x10);
  local->setNATType(rs, 6);
  std::vector<Proto_Addr> linkRS = rs;
  TestLink* link = new TestLink(linkRS, P2PLink::MODEL_ACTIVE, links, nullptr);
  link->setTransportLayer(&peerConn);
  ACE_INET_Addr to = addr("127.0.18.2", 41000);
  EXPECT_EQ(link->createPeerHandler(to), 1);
  ASSERT_EQ(sent.size(), 1u);
  auto* asked = dynamic_cast<CmdCreateP2PLink*>(sent[0].get());
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->getType(), Command::TYPE_REQUEST);
  EXPECT_NE(asked->getRequestID(), 0u);
  EXPECT_EQ(asked->getLinkID(), link->getIdentity());
  EXPECT_EQ(asked->getLinkType(), P2PLink::LINK_TCP);
  EXPECT_EQ(asked->getFirewall(), 0x10);
  EXPECT_EQ(asked->getNATType(), 6);
  EXPECT_EQ(asked->getSlot(), 0);
  EXPECT_EQ(asked->getLink(), link);

  // The answer comes back through the link, as the transport under it delivers it.
  CmdCreateP2PLink* answer = new CmdCreateP2PLink();
  answer->setType(Command::TYPE_RESPONSE);
  answer->setRequestID(asked->getRequestID());
  answer->setLinkID(9001);
  EXPECT_EQ(link->handle_command(answer, &peerConn, nullptr), 1);
  answer->release();
  EXPECT_EQ(link->getPeerLinkIdentity(), 9001u);
  EXPECT_EQ(asked->getResponseState(), 2);
  link->setTransportLayer(nullptr);
  EXPECT_EQ(link->createPeerHandler(to), -1);  // no transport
  sent.clear();
  link->release_ref();
}

TEST_F(CmdCreateP2PLinkTest, ErrorAnswersReachTheAttachedLink) {
  struct Case {
    int type;
    int code;
    unsigned short state;
  };
  const Case cases[] = {{10, 10054, P2PLink::STATE_ERROR}, {20, 168, P2PLink::STATE_ERROR}, {20, 99, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    TestLink* link = new TestLink(rs, P2PLink::MODEL_ACTIVE, links, nullptr);
    CmdCreateP2PLink* cmd = request(1);
    cmd->setLink(link);
    EXPECT_EQ(link->referenceCount(), 2u);
    CmdResponseError* error = new CmdResponseError();
    error->setErrorType(static_cast<uint16_t>(c.type));
    error->setErrorCode(static_cast<uint32_t>(c.code));
    EXPECT_EQ(cmd->do_response(error, &peerConn, nullptr), -1);
    EXPECT_EQ(cmd->getResponseState(), 3);
    EXPECT_EQ(link->getPeerLinkIdentity(), 0u);
    if (c.state == P2PLink::STATE_ERROR) {
      EXPECT_TRUE(waitFor([&] { return link->getInternalStates() == P2PLink::STATE_ERROR; }));
    } else {
      EXPECT_FALSE(waitFor([&] { return link->getInternalStates() != 0; }, 100));
    }
    error->release();
    cmd->release();
    EXPECT_EQ(link->referenceCount(), 1u);
    link->release_ref();
  }
}

TEST_F(CmdCreateP2PLinkTest, OnlyAResetFailureReachesTheLink) {
  for (unsigned int error : {10054u, 20u, 21u}) {
    SCOPED_TRACE(error);
    TestLink* link = new TestLink(rs, P2PLink::MODEL_ACTIVE, links, nullptr);
    CmdCreateP2PLink* cmd = request(1);
    cmd->setLink(link);
    std::string logged;
    {
      zvtest::LogCapture log;
      EXPECT_EQ(cmd->do_error(error, &peerConn, nullptr), 1);
      logged = log.text();
    }
    EXPECT_NE(logged.find("[CmdCreateP2PLink::do_error] error\n"), std::string::npos);
    EXPECT_EQ(cmd->getResponseState(), 3);
    if (error == 10054) {
      EXPECT_TRUE(waitFor([&] { return link->getInternalStates() == P2PLink::STATE_ERROR; }));
      EXPECT_EQ(std::wstring(link->causeName()), L"CAUSE_PEERSIDE_RESET");
    } else {
      EXPECT_FALSE(waitFor([&] { return link->getInternalStates() != 0; }, 100));
    }
    cmd->release();
    link->release_ref();
  }
  // Without a link only the state is kept.
  CmdCreateP2PLink* alone = request(1);
  EXPECT_EQ(alone->do_error(10054, nullptr, nullptr), 1);
  EXPECT_EQ(alone->getResponseState(), 3);
  CmdCreateP2PLink* answer = request(2);
  EXPECT_EQ(alone->do_response(answer, nullptr, nullptr), 1);
  EXPECT_EQ(alone->getResponseState(), 2);
  answer->release();
  alone->release();
}
