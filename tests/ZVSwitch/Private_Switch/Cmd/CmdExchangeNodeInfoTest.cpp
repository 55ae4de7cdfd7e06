#include "Private_Switch/Cmd/CmdExchangeNodeInfo.h"

#include <gtest/gtest.h>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Switch/Cmd/CmdSimpleOP.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"
#include "Private_System/ZVSystem.h"
#include "common/SentCommands.h"
#include "common/StubTransport.h"

using P2P::Switch::CmdExchangeNodeInfo;

namespace {

// A request without its source or without a node that decodes is refused
// with the error of each; an answer of another command teaches nothing.
TEST(CmdExchangeNodeInfo, RefusesAMissingSourceOrNode) {
  P2P::System::ZVSystem::init();
  (new P2P::Switch::CommandSwitchFactory())->registerToFactory();
  const struct Case {
    const char* name;
    const char* source;
    uint32_t code;
  } cases[] = {
      {"empty source", "", 3290},
      {"no node", "5d4c3b2a-1f0e-4d9c-8b7a-6f5e4d3c2b1a", 3289},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CmdExchangeNodeInfo* arrived = new CmdExchangeNodeInfo();
    arrived->setSourceUUID(c.source);
    arrived->setRequestID(6);
    zvtest::StubTransport wire;
    zvtest::SentCommands sent(wire);
    ACE_INET_Addr from(41744, "127.0.174.60", AF_INET);
    EXPECT_EQ(arrived->do_request(&wire, &from), 1);
    arrived->release();
    ASSERT_EQ(sent.size(), 1u);
    auto* error = sent.as<P2P::Network::CmdResponseError>(0);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->getErrorType(), 20);
    EXPECT_EQ(error->getErrorCode(), c.code);
  }
  // The request keeps a reference on the answer it was given.
  CmdExchangeNodeInfo* asked = new CmdExchangeNodeInfo();
  asked->setSourceUUID("5d4c3b2a-1f0e-4d9c-8b7a-6f5e4d3c2b1a");
  P2P::Network::Command* other = new P2P::Switch::CmdSimpleOP();
  EXPECT_EQ(asked->do_response(other, nullptr, nullptr), -1);
  EXPECT_EQ(asked->getResponseState(), 3);
  P2P::Network::Command* empty = new CmdExchangeNodeInfo();
  EXPECT_EQ(asked->do_response(empty, nullptr, nullptr), -1);
  EXPECT_EQ(asked->getResponseState(), 3);
  other->release();
  empty->release();
  asked->release();
  P2P::Network::CommandFactory::destroyFactory();
  P2P::System::ZVSystem::fini();
}

}  // namespace
