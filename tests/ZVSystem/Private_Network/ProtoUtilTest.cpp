#include <gtest/gtest.h>

#include <map>

#include "Private_Network/ProtoUtil.h"
#include "Private_System/ZVSystem.h"

using namespace P2P::Network;

namespace {

class ProtoUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    util = ProtoUtil::instance();
    ASSERT_NE(util, nullptr);
  }
  void TearDown() override { P2P::System::ZVSystem::fini(); }
  ProtoUtil* util = nullptr;
};

}  // namespace

TEST_F(ProtoUtilTest, FamilyOneTypesAreEveryFamilysFallback) {
  ASSERT_EQ(PROTO_FIELDS_FAMILY1_COUNT, 89u);
  for (uint32_t i = 0; i < PROTO_FIELDS_FAMILY1_COUNT; ++i)
    EXPECT_EQ(PROTO_FIELDS_FAMILY1[i].fieldId, 60000 + i) << "row " << i;

  // A sample of every type code, looked up for families that registered nothing.
  const std::map<uint16_t, PROTO_TID> expected = {
      {60002, PROTO_UINT8},        {60005, PROTO_UINT16},
      {60025, PROTO_UINT32},       {60012, PROTO_UINT64},
      {60081, PROTO_STR},          {60033, PROTO_WSTR},
      {60000, PROTO_ID},           {60008, PROTO_ADDR},
      {60060, PROTO_UINT16_VEC},   {60054, PROTO_UINT32_VEC},
      {60051, PROTO_NODE},         {60052, PROTO_NODE_VEC},
      {60059, PROTO_ID_VEC},       {60048, PROTO_ADDR_VEC},
      {60045, PROTO_INET_ADDR},    {60046, PROTO_INET_ADDR_VEC},
      {60049, PROTO_INDEX_TANDEM}, {60050, PROTO_INDEX_TANDEM_VEC},
      {60087, PROTO_BYTES},        {60088, PROTO_SOURCE},
  };
  for (const auto& e : expected) {
    EXPECT_EQ(util->getTID(0, e.first), e.second) << e.first;
    EXPECT_EQ(util->getTID(3, e.first), e.second) << e.first;
  }
  for (uint32_t i = 0; i < PROTO_FIELDS_FAMILY1_COUNT; ++i) EXPECT_NE(PROTO_FIELDS_FAMILY1[i].tid, PROTO_UINT8_VEC);
  EXPECT_EQ(util->getTID(3, 100), PROTO_NONE);
  EXPECT_EQ(util->getTID(0, 60089), PROTO_NONE);
}

TEST_F(ProtoUtilTest, FamilyTypeIsItsOwnAndTheFirstRegistrationStays) {
  const ProtoField mine[] = {{60025, PROTO_STR}, {100, PROTO_UINT16}};
  const ProtoField later[] = {{60025, PROTO_UINT8}, {100, PROTO_WSTR}};
  util->registerTID(3, mine, 2);
  util->registerTID(3, later, 2);
  EXPECT_EQ(util->getTID(3, 60025), PROTO_STR);
  EXPECT_EQ(util->getTID(3, 100), PROTO_UINT16);
  EXPECT_EQ(util->getTID(4, 60025), PROTO_UINT32);
  EXPECT_EQ(util->getTID(4, 100), PROTO_NONE);

  // Family 1 registering its own table again changes nothing.
  util->registerTID(1, PROTO_FIELDS_FAMILY1, PROTO_FIELDS_FAMILY1_COUNT);
  util->registerTID(0, later, 1);
  EXPECT_EQ(util->getTID(1, 60025), PROTO_UINT32);
  EXPECT_EQ(util->getTID(0, 60025), PROTO_UINT32);
}

TEST_F(ProtoUtilTest, CommandVersionsAndGroupsByDirection) {
  EXPECT_EQ(util->getCmdProtoVer(1, 9), 2011);
  EXPECT_EQ(util->getProtoPara(1, 9, 1), nullptr);
  util->registerProtoPara(1, PROTO_PARAS_FAMILY1, PROTO_PARAS_FAMILY1_COUNT);
  EXPECT_EQ(util->getCmdProtoVer(1, 9), 2012);
  EXPECT_EQ(util->getCmdProtoVer(1, 8), 2011);
  EXPECT_EQ(util->getCmdProtoVer(3, 9), 2011);

  for (uint8_t type : {0, 1, 2, 3, 4}) {
    const ProtoParaList* groups = util->getProtoPara(1, 9, type);
    ASSERT_NE(groups, nullptr) << int(type);
    ASSERT_EQ(groups->size(), 1u);
    const ProtoPara& g = groups->front();
    const uint16_t ids[] = {60042, 60025, 60020, 60017, 60043, 60081, 0};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(g.fieldIDs[i], ids[i]);
    EXPECT_EQ(g.protoVer, 2012);
    EXPECT_EQ(g.skip, 0);
  }

  // One-direction rows, and the version rises to the highest group.
  ProtoPara request = {100, ProtoPara::DIRECTION_REQUEST, 1, {60000}, 0, 2013};
  ProtoPara response = {100, ProtoPara::DIRECTION_RESPONSE, 1, {60001, 60002}, 0, 2015};
  ProtoPara older = {100, ProtoPara::DIRECTION_REQUEST, 2, {60003}, 0, 2012};
  const ProtoPara rows[] = {request, response, older};
  util->registerProtoPara(3, rows, 3);
  EXPECT_EQ(util->getCmdProtoVer(3, 100), 2015);
  ASSERT_EQ(util->getProtoPara(3, 100, 1)->size(), 2u);
  EXPECT_EQ(util->getProtoPara(3, 100, 1)->back().fieldIDs[0], 60003);
  ASSERT_EQ(util->getProtoPara(3, 100, 2)->size(), 1u);
  EXPECT_EQ(util->getProtoPara(3, 100, 3)->front().fieldIDs[1], 60002);
  EXPECT_EQ(util->getProtoPara(4, 100, 1), nullptr);
}

TEST_F(ProtoUtilTest, AvoidedPorts) {
  for (uint16_t port : {58, 445, 1080, 5555, 31337, 60000}) EXPECT_TRUE(util->isMMPort(port)) << port;
  for (uint16_t port : {0, 80, 443, 8080, 5554, 60001}) EXPECT_FALSE(util->isMMPort(port)) << port;
}
