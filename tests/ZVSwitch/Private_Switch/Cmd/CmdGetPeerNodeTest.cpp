#include "Private_Switch/Cmd/CmdGetPeerNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"
#include "Private_Switch/SourceController/NodeManager.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/ZVSystem.h"
#include "common/CommandBlock.h"
#include "common/RegistryFixture.h"
#include "common/SentCommands.h"
#include "common/StubTransport.h"

using P2P::Network::NodeInformation;
using P2P::Network::NodeSmartPt;
using P2P::Network::Proto_Addr;
using P2P::Switch::CmdGetPeerNode;
using P2P::Switch::NodeManager;

namespace {

const char* const SRC = "7b2c3d4e5f6a7b2c3d4e5f6a7b2c3d4e5f6a7b2c";

std::vector<Proto_Addr> servers(const char* ip) {
  std::vector<Proto_Addr> rs(1);
  rs[0].setAddr((std::string(ip) + ":6666:6666").c_str());
  return rs;
}

// The asker sends its root servers; a node that has reached them answers
// itself seen through them and joins the asker's node table; one that never
// reached them answers its last error and the asker adds nothing.
TEST(CmdGetPeerNode, AnsweredOnlyThroughRootServersTheNodeReached) {
  P2P::System::ZVSystem::init();
  zvtest::installRegistryWorld();
  (new P2P::Switch::CommandSwitchFactory())->registerToFactory();
  const std::vector<Proto_Addr> reached = servers("127.0.173.250");
  const std::vector<Proto_Addr> never = servers("127.0.173.251");
  const struct Case {
    const char* name;
    std::vector<Proto_Addr> askerRS;
    bool answered;
  } cases[] = {
      {"root servers the node reached", reached, true},
      {"root servers the node never reached", never, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Node uuids travel as 20 bytes: 40 hex digits.
    const std::string answerer = std::string(39, 'c') + std::to_string(n++);
    // The answering node has its outside address only for `reached`.
    NodeInformation* local = NodeInformation::instance();
    zvtest::RegistryWorld::get().rs = reached;
    zvtest::PeerFacts self;
    self.uuid = answerer;
    self.outsideIP = "127.0.173.20";
    zvtest::describe(local, self);
    P2P::System::ErrorCode::setLastErrorCode(20, 4321);

    CmdGetPeerNode asked;
    asked.setSourceUUID(SRC);
    std::vector<Proto_Addr> rs = c.askerRS;
    asked.setRSVec(60081, rs);
    asked.setRequestID(9);
    P2P::Network::Command* arrived = zvtest::wireCopy(asked);
    ASSERT_NE(arrived, nullptr);
    zvtest::StubTransport wire;
    zvtest::SentCommands sent(wire);
    arrived->do_request(&wire, nullptr);
    arrived->release();
    ASSERT_EQ(sent.size(), 1u);
    // The answer as it arrives (the error class is the network factory's:
    // used as sent).
    P2P::Network::Command* answer = sent.at(0).command;
    if (c.answered) {
      answer = zvtest::wireCopy(*answer);
    } else {
      answer->addref();
    }
    ASSERT_NE(answer, nullptr);
    if (c.answered) {
      ASSERT_NE(dynamic_cast<CmdGetPeerNode*>(answer), nullptr);
    } else {
      auto* error = dynamic_cast<P2P::Network::CmdResponseError*>(answer);
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->getErrorCode(), 4321u);
    }

    // Back at the asker (another uuid by then, as a second node would be).
    self.uuid = std::string(40, 'd');
    self.outsideIP = "127.0.173.21";
    zvtest::describe(local, self);
    EXPECT_EQ(asked.do_response(answer, &wire, nullptr), c.answered ? 0 : -1);
    EXPECT_EQ(asked.getResponseState(), c.answered ? 2 : 3);
    answer->release();
    NodeSmartPt stored;
    EXPECT_EQ(NodeManager::instance()->getNode(SRC, answerer.c_str(), stored) == 0, c.answered);
  }
  P2P::Network::CommandFactory::destroyFactory();
  P2P::Switch::RegistrySeam::setHooks(P2P::Switch::RegistrySeam::Hooks());
  P2P::System::ZVSystem::fini();
}

}  // namespace
