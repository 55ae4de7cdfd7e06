#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Private_NetServer/NetServerInterface.h"
#include "Private_NetServer/PortalServerInterfaceDouble.h"
#include "Private_NetServer/SeedServerInterfaceDouble.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Switch/Ground/NetworkCallMediaInterface.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"
#include "Private_Switch/SourceController/Connector.h"
#include "Private_Switch/SourceController/MetaData.h"
#include "Private_System/ZVSystem.h"
#include "common/ConsoleCapture.h"
#include "peer/InterfacePeer.h"

namespace sw = P2P::Switch;
using P2P::Network::NodeInformation;
using P2P::Network::Proto_Addr;

namespace {

// The other library's two objects and the server-side doubles, each with the
// test's reference, exchanged with a connector of the test's.
struct CrossLibrary : ::testing::Test {
  void SetUp() override {
    P2P::System::ZVSystem::init();
    (new sw::CommandSwitchFactory())->registerToFactory();
    NodeInformation::instance()->setType(0);
    ASSERT_EQ(connector->setServerInterface(net, portalServer, seedServer, portal, seed, misc), 0);
    connector->regStreamModule(ncmi, nullptr, media);
  }
  void TearDown() override {
    P2P::Network::CommandFactory::destroyFactory();
    P2P::System::ZVSystem::fini();
  }
  ~CrossLibrary() override {
    connector.reset();
    net->release();
    ncmi->release();
    portalServer->release();
    seedServer->release();
  }
  std::vector<std::string> log;
  NetServerInterface* net = peerCreateNetServer(&log);
  NetworkCallMediaInterface* ncmi = peerCreateMedia(&log);
  PortalServerInterface* portalServer = new P2P::NetServer::PortalServerInterfaceDouble();
  SeedServerInterface* seedServer = new P2P::NetServer::SeedServerInterfaceDouble();
  PortalInterface* portal = nullptr;
  SeedInterface* seed = nullptr;
  MiscInterface* misc = nullptr;
  MediaCallNetworkInterface* media = nullptr;
  std::unique_ptr<sw::Connector> connector{new sw::Connector()};
};

}  // namespace

// The switch calls the other library's objects through its own view of the
// interfaces: each slot lands in the operation of that name.
TEST_F(CrossLibrary, EverySlotOfTheOtherLibraryLandsInItsOperation) {
  {
    NetServerInterface* n = connector->getNetServerInterface();
    NetServerInterface::AddrList a, b, c, d;
    Proto_Addr addr;
    uint8_t u8 = 0;
    uint32_t u32a = 0;
    uint64_t u64a = 0, u64b = 0;
    std::vector<uint8_t> states;
    std::vector<uint64_t> values;
    std::vector<NodeInformation*> peers;
    std::vector<std::string> texts;
    std::vector<ACE_INET_Addr> inets;
    std::list<uint32_t> excluded;
    bool chosen = false;
    std::string mtnBy;
    P2P::Network::Source source;
    std::vector<int> answers = {
        n->getRDC("id", a),
        n->allocateDC("id", "node", 0, 0, "", addr, "", 0, 0, 0, u8, u64a, u64b, a, b, c, d),
        n->createDC("id", a, b, addr, 0),
        (n->removeDC("id", addr, a), 7),
        n->addRelay("id", nullptr, 0, 0, 0, 0),
        n->relayReport("id", "r", nullptr, nullptr, 0, 0, 0, 0, addr, a, b, states, values, peers, texts, inets,
                       chosen),
        n->getSourceRSAddr("id", addr),
        (n->getRSList("id", a), 11),
        (n->createTestInfoCmd(13, "x"), 12),
        (n->addOCRequest("id", nullptr, 0, 0, 0, excluded, false, 0, nullptr, nullptr), 13),
        (n->relayExit("id", "r"), 14),
        (n->isRS(), 15),
        (n->isDomainAllowed(L"d") ? 16 : 0),
        (n->isRDC(nullptr) ? 17 : 0),
        (n->isDC(nullptr, false) ? 18 : 0),
        (n->isDCO(nullptr, false) ? 19 : 0),
        n->reloadConfig(),
        n->getIPInfo(0, u32a, mtnBy),
        n->setSourceToWeb(L"u", source),
        n->getSourceFromWeb("id", L"q", L"p", source),
        n->saveSource(source),
        (n->resetReportTimers(), 25),
        n->startSeed(a, "id", 0, addr),
    };
    for (size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], static_cast<int>(i) + 4) << "slot " << i + 4;
    const std::vector<std::string> netSlots = {
        "getRDC",          "allocateDC",   "createDC",        "removeDC",          "addRelay",
        "relayReport",     "getSourceRSAddr", "getRSList",    "createTestInfoCmd", "addOCRequest",
        "relayExit",       "isRS",         "isDomainAllowed", "isRDC",             "isDC",
        "isDCO",           "reloadConfig", "getIPInfo",       "setSourceToWeb",    "getSourceFromWeb",
        "saveSource",      "resetReportTimers", "startSeed"};
    EXPECT_EQ(log, netSlots);

    log.clear();
    NetworkCallMediaInterface* m = connector->getNCMI();
    std::vector<MetaData> metas;
    EXPECT_EQ(m->getMetaData(L"f", L"d", metas, source, false, false), 4);
    EXPECT_EQ(m->saveMetaData(nullptr, L"d", source, metas, false), 5);
    EXPECT_EQ(m->clearClientQueue("id"), 6);
    EXPECT_EQ(m->getASFIndexMap(L"a", L"b", L"c", "id", L"e"), 7);
    EXPECT_EQ(m->getSrcBitRateByRawmeta(0, nullptr), 8);
    EXPECT_EQ(log, (std::vector<std::string>{"getMetaData", "saveMetaData", "clearClientQueue", "getASFIndexMap",
                                             "getSrcBitRateByRawmeta"}));

    // The switch's own call: connect asks whether this node is an RS.
    log.clear();
    connector->setPortalReady(true);
    std::vector<Proto_Addr> rs(1);
    rs[0].setAddr("127.0.0.9:6666:6666");
    SourceStream* stream = nullptr;
    EXPECT_EQ(connector->connect("0123456789012345678901234567890123456789", SERVICE_VOD, rs, stream, nullptr,
                                nullptr),
              -3252);
    EXPECT_EQ(log, std::vector<std::string>{"isRS"});
  }
}

// The other library calls the switch's four interfaces through base
// pointers: each answers as its own operation does.
TEST_F(CrossLibrary, TheOtherLibraryReachesEachSwitchOperation) {
  std::vector<std::string> results;
  {
    zvtest::ConsoleCapture console;
    peerCallSwitch(portal, seed, misc, media, results);
    EXPECT_EQ(console.text(), "no uuid\n");
  }
  const std::vector<std::string> expected = {
      "getSPRoleState=-3102",  "hasSourcePoint=0",   "getIntegratedSrcSize=0",    "startSeed=-4003",
      "checkOCValid=10",       "removePIFromSet=2",  "compareNodeRole=2",         "createAddTCPACCmd=command",
      "createAddNATOCCmd=command", "createGetIndexServerCmd=command", "setIndexBase=done", "setSPDC=-3102",
      "addSPOtherDC=-3102",    "dumpSPContact=contacts:", "getDCOPri=255",        "dumpSourceStatus=done",
      "setPlayPosition=-3102"};
  EXPECT_EQ(results, expected);
}
