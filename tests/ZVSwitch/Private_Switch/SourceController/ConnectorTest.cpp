#include <gtest/gtest.h>

#include "Private_NetServer/NetServerInterfaceDouble.h"
#include "Private_NetServer/PortalServerInterfaceDouble.h"
#include "Private_NetServer/SeedServerInterfaceDouble.h"
#include "Private_Switch/SourceController/Connector.h"

namespace sw = P2P::Switch;
namespace ns = P2P::NetServer;

namespace {

// The three server interfaces, each with the test's own reference.
struct ServerSide {
  ServerSide()
      : net(new ns::NetServerInterfaceDouble()),
        portal(new ns::PortalServerInterfaceDouble()),
        seed(new ns::SeedServerInterfaceDouble()) {}
  ~ServerSide() {
    net->release();
    portal->release();
    seed->release();
  }
  NetServerInterface* net;
  PortalServerInterface* portal;
  SeedServerInterface* seed;
};

}  // namespace

TEST(ConnectorServerInterfaces, KeptOnceWithAReferenceAndReleasedWithTheConnector) {
  ServerSide first;
  ServerSide second;
  PortalInterface* portalOut = nullptr;
  SeedInterface* seedOut = nullptr;
  MiscInterface* miscOut = nullptr;
  {
    sw::Connector connector;
    // One null argument: nothing is kept.
    EXPECT_EQ(connector.setServerInterface(first.net, nullptr, first.seed, portalOut, seedOut, miscOut), -3298);
    EXPECT_EQ(connector.getNetServerInterface(), nullptr);
    EXPECT_EQ(first.net->ref_count(), 1);

    EXPECT_EQ(connector.setServerInterface(first.net, first.portal, first.seed, portalOut, seedOut, miscOut), 0);
    EXPECT_EQ(connector.getNetServerInterface(), first.net);
    EXPECT_EQ(connector.getPortalServerInterface(), first.portal);
    EXPECT_EQ(connector.getSeedServerInterface(), first.seed);
    EXPECT_EQ(first.net->ref_count(), 2);

    // A second exchange, even with a null argument, finds the first in place.
    EXPECT_EQ(connector.setServerInterface(second.net, second.portal, second.seed, portalOut, seedOut, miscOut),
              -3297);
    EXPECT_EQ(connector.setServerInterface(second.net, nullptr, second.seed, portalOut, seedOut, miscOut), -3297);
    EXPECT_EQ(connector.getNetServerInterface(), first.net);
    EXPECT_EQ(second.net->ref_count(), 1);
  }
  EXPECT_EQ(first.net->ref_count(), 1);
  EXPECT_EQ(first.portal->ref_count(), 1);
  EXPECT_EQ(first.seed->ref_count(), 1);
}
