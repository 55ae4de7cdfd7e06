#include "Private_Switch/Cmd/CmdStopInfoPush.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "common/CommandBlock.h"
#include "common/PackageSource.h"
#include "common/PeerLinkWorld.h"
#include "common/RecordingParts.h"
#include "common/StubTransport.h"

using P2P::Switch::CmdStopInfoPush;
using P2P::Switch::FloodLinkRelation;

namespace {

const char* const SRC = "5709105b5709105b5709105b5709105b5709105b";

// The notice as it arrives: through the wire and the factory; the peer's
// upload part is told to stop pushing on the command link it came on.
TEST(CmdStopInfoPush, TheLinksUploadPartStopsPushingThere) {
  zvtest::PeerLinkWorld world;
  ASSERT_TRUE(world.ok);
  (new P2P::Switch::CommandSwitchFactory())->registerToFactory();
  P2P::Network::Source source;
  zvtest::fillPackageSource(source, SRC);
  std::unique_ptr<zvtest::PeerSourcePoint> sp(new zvtest::PeerSourcePoint(SRC, 6, source));
  zvtest::TestLink* cmd = world.link(1);
  const std::vector<uint32_t> data = world.links(2, 1);
  ASSERT_EQ(FloodLinkRelation::instance()->bindCmdDataLink(cmd->getIdentity(), data, SRC, false), 0);
  zvtest::TestLink* unbound = world.link(20);
  zvtest::StubTransport notALink;
  struct Case {
    const char* name;
    P2P::Network::TransportLayer* from;
    int rc;
    std::vector<std::string> told;
  } cases[] = {
      {"not a peer link", &notALink, -1, {}},
      {"a link that serves no source", unbound, -1, {}},
      {"its command link", cmd, 1, {"upload stopInfoPush " + std::to_string(cmd->getIdentity())}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sp->log.clear();
    CmdStopInfoPush sent;
    P2P::Network::Command* copy = zvtest::wireCopy(sent);
    ASSERT_NE(dynamic_cast<CmdStopInfoPush*>(copy), nullptr);
    EXPECT_EQ(copy->do_request(c.from, nullptr), c.rc);
    copy->release();
    EXPECT_EQ(sp->log.texts(), c.told);
  }
  sp.reset();
  P2P::Network::CommandFactory::destroyFactory();
}

}  // namespace
