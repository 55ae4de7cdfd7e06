#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Private_NetServer/NetServerInterfaceDouble.h"
#include "Private_NetServer/PortalServerInterfaceDouble.h"
#include "Private_NetServer/SeedServerInterfaceDouble.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_SecurityController/SCClient.h"
#include "Private_Stream/NCMInterfaceDouble.h"
#include "Private_Stream/PortalStartDouble.h"
#include "Private_Switch/Ground/MediaCallNetworkInterface.h"
#include "Private_Switch/Ground/MiscInterface.h"
#include "Private_Switch/Ground/PortalInterface.h"
#include "Private_Switch/Ground/SeedInterface.h"
#include "Private_Switch/SourceController/Connector.h"
#include "common/FakeSourcePoints.h"
#include "common/LogCapture.h"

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

// ---- the media layer's objects, outs and the destructor ----

namespace {

// Counts its releases in a log shared by the fakes, to show the order.
template <class Base>
class Logged : public Base {
 public:
  Logged(const char* name, std::vector<std::string>* log) : name_(name), log_(log) {}
  void release() override {
    log_->push_back(name_);
    Base::release();
  }

 private:
  const char* name_;
  std::vector<std::string>* log_;
};

class LoggedNet : public Logged<ns::NetServerInterfaceDouble> {
  using Logged::Logged;
};
class LoggedPortalServer : public Logged<ns::PortalServerInterfaceDouble> {
  using Logged::Logged;
};
class LoggedSeedServer : public Logged<ns::SeedServerInterfaceDouble> {
  using Logged::Logged;
};
class LoggedNCMI : public Logged<P2P::P2PStream::NCMInterfaceDouble> {
  using Logged::Logged;
};
class LoggedPortalStart : public Logged<P2P::P2PStream::PortalStartDouble> {
  using Logged::Logged;
};

}  // namespace

TEST(ConnectorServerInterfaces, OutsGetTheSwitchImplementationsOnlyOnSuccess) {
  ServerSide side;
  sw::Connector connector;
  PortalInterface* portalOut = nullptr;
  SeedInterface* seedOut = nullptr;
  MiscInterface* miscOut = nullptr;
  EXPECT_EQ(connector.setServerInterface(side.net, side.portal, nullptr, portalOut, seedOut, miscOut), -3298);
  EXPECT_EQ(portalOut, nullptr);
  EXPECT_EQ(connector.getPortalServerInterface(), nullptr);
  EXPECT_EQ(side.portal->ref_count(), 1);
  ASSERT_EQ(connector.setServerInterface(side.net, side.portal, side.seed, portalOut, seedOut, miscOut), 0);
  ASSERT_NE(portalOut, nullptr);
  ASSERT_NE(seedOut, nullptr);
  ASSERT_NE(miscOut, nullptr);
  // Handed out without a reference: the connector's own is the only one.
  EXPECT_EQ(portalOut->ref_count(), 1);
  EXPECT_EQ(seedOut->ref_count(), 1);
  EXPECT_EQ(miscOut->ref_count(), 1);
  EXPECT_EQ(portalOut->getSPRoleState("0123456789012345678901234567890123456789"), -3102);
}

TEST(ConnectorMedia, FirstRegistrationWinsAndTheOutIsWrittenOnlyWhenNull) {
  std::vector<std::string> log;
  LoggedNCMI* first = new LoggedNCMI("ncmi 1", &log);
  LoggedNCMI* second = new LoggedNCMI("ncmi 2", &log);
  LoggedPortalStart* starter1 = new LoggedPortalStart("starter 1", &log);
  LoggedPortalStart* starter2 = new LoggedPortalStart("starter 2", &log);
  {
    sw::Connector connector;
    MediaCallNetworkInterface* media = nullptr;
    // No portal starter at first: the first one given later is kept.
    connector.regStreamModule(first, nullptr, media);
    ASSERT_NE(media, nullptr);
    MediaCallNetworkInterface* firstMedia = media;
    EXPECT_EQ(media->ref_count(), 1);
    EXPECT_EQ(media->setPlayPosition("0123456789012345678901234567890123456789", 0), -3102);

    MediaCallNetworkInterface* preset = reinterpret_cast<MediaCallNetworkInterface*>(0x1);
    connector.regStreamModule(second, starter1, preset);
    EXPECT_EQ(preset, reinterpret_cast<MediaCallNetworkInterface*>(0x1));
    media = nullptr;
    connector.regStreamModule(second, starter2, media);
    EXPECT_EQ(media, firstMedia);
    connector.setNCMI(second);

    EXPECT_EQ(connector.getNCMI(), first);
    EXPECT_EQ(connector.getPortalStart(), starter1);
    EXPECT_EQ(first->ref_count(), 2);
    EXPECT_EQ(second->ref_count(), 1);
    EXPECT_EQ(starter1->ref_count(), 2);
    EXPECT_EQ(starter2->ref_count(), 1);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"starter 1", "ncmi 1"}));
  EXPECT_EQ(first->ref_count(), 1);
  EXPECT_EQ(starter1->ref_count(), 1);
  first->release();
  second->release();
  starter1->release();
  starter2->release();
}

TEST(ConnectorMedia, SetNCMIKeepsTheFirst) {
  NetworkCallMediaInterface* a = new P2P::P2PStream::NCMInterfaceDouble();
  NetworkCallMediaInterface* b = new P2P::P2PStream::NCMInterfaceDouble();
  {
    sw::Connector connector;
    connector.setNCMI(nullptr);
    EXPECT_EQ(connector.getNCMI(), nullptr);
    connector.setNCMI(a);
    connector.setNCMI(b);
    EXPECT_EQ(connector.getNCMI(), a);
    EXPECT_EQ(a->ref_count(), 2);
    EXPECT_EQ(b->ref_count(), 1);
  }
  EXPECT_EQ(a->ref_count(), 1);
  a->release();
  b->release();
}

TEST(ConnectorLifetime, DestructorReleasesInItsOrderAndTheHoldersKeepTheirs) {
  std::vector<std::string> log;
  LoggedNet* net = new LoggedNet("net server", &log);
  LoggedPortalServer* portalServer = new LoggedPortalServer("portal server", &log);
  LoggedSeedServer* seedServer = new LoggedSeedServer("seed server", &log);
  LoggedNCMI* ncmi = new LoggedNCMI("media callbacks", &log);
  LoggedPortalStart* starter = new LoggedPortalStart("portal starter", &log);
  PortalInterface* portalOut = nullptr;
  SeedInterface* seedOut = nullptr;
  MiscInterface* miscOut = nullptr;
  MediaCallNetworkInterface* media = nullptr;
  {
    sw::Connector connector;
    connector.regStreamModule(ncmi, starter, media);
    ASSERT_EQ(connector.setServerInterface(net, portalServer, seedServer, portalOut, seedOut, miscOut), 0);
    // The server roles and the media layer keep what they were given.
    portalOut->addref();
    seedOut->addref();
    miscOut->addref();
    media->addref();
  }
  EXPECT_EQ(log, (std::vector<std::string>{"portal starter", "media callbacks", "net server", "portal server",
                                           "seed server"}));
  for (P2P::Network::Reference* r : std::vector<P2P::Network::Reference*>{
           net, portalServer, seedServer, ncmi, starter, portalOut, seedOut, miscOut, media})
    EXPECT_EQ(r->ref_count(), 1);
  for (P2P::Network::Reference* r : std::vector<P2P::Network::Reference*>{
           net, portalServer, seedServer, ncmi, starter, portalOut, seedOut, miscOut, media})
    r->release();
}

// ---- connect and disconnect ----

namespace {

const char* const kFile = "0123456789012345678901234567890123456789";
const char* const kLive = "6f1c2d3e-4a5b-6c7d-8e9f-0a1b2c3d4e5f";

std::vector<P2P::Network::Proto_Addr> rsOf(const char* text) {
  P2P::Network::Proto_Addr a;
  a.setAddr(text);
  return {a};
}

// A connector past every check: portal ready, server interfaces kept, an
// ordinary node.
struct Connecting : ::testing::Test {
  void SetUp() override {
    P2P::Network::NodeInformation::instance()->setType(0);
    PortalInterface* p = nullptr;
    SeedInterface* s = nullptr;
    MiscInterface* m = nullptr;
    ASSERT_EQ(connector.setServerInterface(side.net, side.portal, side.seed, p, s, m), 0);
    connector.setPortalReady(true);
  }
  int connect(const char* id, SERVICE_TYPE type) {
    std::vector<P2P::Network::Proto_Addr> rs = rsOf("127.0.0.9:6666:6666");
    return connector.connect(id, type, rs, stream, nullptr, nullptr);
  }
  ServerSide side;
  zvtest::FakeSourcePoints points;
  sw::Connector connector;
  SourceStream* stream = reinterpret_cast<SourceStream*>(0x1);
};

}  // namespace

TEST(ConnectorConnect, RefusalsBeforeAnyServer) {
  zvtest::FakeSourcePoints points;
  sw::Connector connector;
  zvtest::LogCapture log;
  struct Case {
    const char* id;
    SERVICE_TYPE type;
    const char* logText;
  } cases[] = {
      {kFile, SERVICE_UNKNOWN, "srv type unk, source:"},
      {kFile, SERVICE_LIVE, "srv type error, source:"},
      {kLive, SERVICE_VOD, "srv type error, source:"},
      {kLive, SERVICE_STREAM, "srv type error, source:"},
      {nullptr, SERVICE_VOD, "srv type error, source:"},
  };
  for (const Case& c : cases) {
    std::vector<P2P::Network::Proto_Addr> rs;
    SourceStream* stream = reinterpret_cast<SourceStream*>(0x1);
    EXPECT_EQ(connector.connect(c.id, c.type, rs, stream, nullptr, nullptr), -3299);
    EXPECT_EQ(stream, nullptr);
    EXPECT_NE(log.text().find(c.logText), std::string::npos);
  }
  // Portal controller not started: the RS list and the token are recorded all the same.
  std::vector<P2P::Network::Proto_Addr> rs = rsOf("127.0.0.9:6666:6666");
  SourceStream* stream = nullptr;
  EXPECT_EQ(connector.connect(kFile, SERVICE_VOD, rs, stream, "a.example", "0aFf10"), -3107);
  std::vector<P2P::Network::Proto_Addr> saved;
  ASSERT_EQ(P2P::Network::NetworkController::instance()->getRSByUUID(kFile, saved), 0);
  EXPECT_EQ(saved, rs);
  EXPECT_EQ(P2P::SecurityController::SCClient::instance()->getToken(rs.front()), std::string("\x0a\xff\x10", 3));
  EXPECT_TRUE(points.calls.empty());
}

TEST(ConnectorConnect, AnEmptyRSListIsFilledWithTheKnownRootServers) {
  zvtest::FakeSourcePoints points;
  sw::Connector connector;
  std::vector<P2P::Network::Proto_Addr> known = rsOf("127.0.0.8:6666:6666");
  P2P::Network::NetworkController::instance()->getRsRdcManager()->setRS(known);
  std::vector<P2P::Network::Proto_Addr> rs;
  SourceStream* stream = nullptr;
  EXPECT_EQ(connector.connect(kFile, SERVICE_VOD, rs, stream, nullptr, "01"), -3107);
  EXPECT_EQ(rs, known);
  EXPECT_EQ(P2P::SecurityController::SCClient::instance()->getToken(known.front()), std::string("\x01", 1));
}

TEST(ConnectorConnect, NoServerInterfaces) {
  sw::Connector connector;
  connector.setPortalReady(true);
  std::vector<P2P::Network::Proto_Addr> rs = rsOf("127.0.0.9:6666:6666");
  SourceStream* stream = nullptr;
  EXPECT_EQ(connector.connect(kFile, SERVICE_VOD, rs, stream, nullptr, nullptr), -3296);
}

TEST_F(Connecting, NetworkShuttingDown) {
  P2P::Network::NetworkController::instance()->fini();
  zvtest::LogCapture log;
  EXPECT_EQ(connect(kFile, SERVICE_VOD), -2105);
  EXPECT_EQ(stream, nullptr);
  EXPECT_NE(log.text().find("Try to connect " + std::string(kFile) + ", but network layer is shutting down"),
            std::string::npos);
}

TEST_F(Connecting, NodeKindsThatCannotPlay) {
  struct Case {
    unsigned char type;
    int result;
    const char* logText;
  } cases[] = {
      {P2P::Network::NodeInformation::TYPE_RS, -3215, "[Connector::connect]RS cannot be as Relay source:"},
      {P2P::Network::NodeInformation::TYPE_CDS, -3258, "[Connector::connect]CDS or FixPortal cannot be player:"},
      {P2P::Network::NodeInformation::TYPE_PORTAL, -3258, "[Connector::connect]CDS or FixPortal cannot be player:"},
  };
  for (const Case& c : cases) {
    P2P::Network::NodeInformation::instance()->setType(c.type);
    zvtest::LogCapture log;
    EXPECT_EQ(connect(kFile, SERVICE_VOD), c.result);
    EXPECT_EQ(stream, nullptr);
    EXPECT_NE(log.text().find(c.logText + std::string(kFile)), std::string::npos);
  }
  EXPECT_TRUE(points.calls.empty());
}

TEST_F(Connecting, AnExistingSourcePointHandsOutItsStream) {
  SourceStream* existing = points.add(kFile, sw::SourcePointAccess::Facts()).stream;
  EXPECT_EQ(connect(kFile, SERVICE_VOD), 1);
  EXPECT_EQ(stream, existing);
  // Looked up: no reference added; the stream learns its uuid.
  EXPECT_EQ(existing->ref_count(), 1);
  EXPECT_EQ(existing->getSource().getUUID(), kFile);
  EXPECT_TRUE(points.calls.empty());
}

TEST_F(Connecting, AFileOnDemandStartsWithANewStream) {
  EXPECT_EQ(connect(kFile, SERVICE_VOD), 0);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->getSource().getUUID(), kFile);
  EXPECT_EQ(points.calls, std::vector<std::string>{"startSP " + std::string(kFile) + " 0 1 2048"});
  // The creation reference is the caller's, the source point holds its own.
  EXPECT_EQ(stream->ref_count(), 2);
  stream->release();
}

TEST_F(Connecting, ARefusedStartTakesTheSourcePointOrFails) {
  points.startResult = 1;
  EXPECT_EQ(connect(kFile, SERVICE_VOD), -3252);
  EXPECT_EQ(stream, nullptr);

  // Started meanwhile by someone else: its stream is taken.
  struct Racing : zvtest::FakeSourcePoints {
    int startSP(const char* uuid, uint16_t kind, int value, uint32_t step, SourceStream* s) override {
      add(uuid, Facts());
      return -1;
    }
  } racing;
  EXPECT_EQ(connect(kFile, SERVICE_VOD), 0);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream, racing.getStream(kFile));
  EXPECT_EQ(stream->getSource().getUUID(), kFile);
}

TEST_F(Connecting, ALiveChannelOrStreamCreatesALiveSourcePoint) {
  EXPECT_EQ(connect(kLive, SERVICE_LIVE), 0);
  EXPECT_EQ(stream, points.getStream(kLive));
  EXPECT_EQ(stream->getSource().getUUID(), kLive);
  EXPECT_EQ(connect(kFile, SERVICE_STREAM), 0);
  EXPECT_EQ(points.calls, (std::vector<std::string>{"createSP " + std::string(kLive) + " 1 1 2 2048 0",
                                                    "createSP " + std::string(kFile) + " 1 1 2 2048 0"}));
  points.createResult = -1;
  EXPECT_EQ(connect("1111111111111111111111111111111111111111", SERVICE_STREAM), -3252);
  EXPECT_EQ(stream, nullptr);
}

TEST_F(Connecting, Disconnect) {
  EXPECT_EQ(connector.disconnect(kLive), 0);
  EXPECT_EQ(connector.disconnect(nullptr), 0);

  sw::SourcePointAccess::Facts live;
  live.bufferKind = 1;
  live.roleCode = 2;
  points.add(kLive, live);
  EXPECT_EQ(connector.disconnect(kLive), 0);
  EXPECT_EQ(connector.disconnect(kLive), 1);
  EXPECT_EQ(points.calls, (std::vector<std::string>{"stopPlay " + std::string(kLive) + " false",
                                                    "setRoleCode " + std::string(kLive) + " 0",
                                                    "releaseSP " + std::string(kLive) + " false"}));

  // A portal role keeps its source point; other buffers go through the start/stop manager.
  points.calls.clear();
  live.roleCode = 3;
  points.add("portal-channel", live);
  sw::SourcePointAccess::Facts file;
  file.bufferKind = 2;
  points.add(kFile, file);
  EXPECT_EQ(connector.disconnect("portal-channel"), 0);
  EXPECT_EQ(connector.disconnect(kFile), 0);
  EXPECT_EQ(points.calls,
            (std::vector<std::string>{"stopPlay portal-channel false", "stopSP " + std::string(kFile)}));
}
