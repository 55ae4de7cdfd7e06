#include <gtest/gtest.h>

#include "Private_Network/Source.h"
#include "Private_Switch/Persistence/DefaultPersistence.h"
#include "Private_System/ZVSystem.h"
#include "common/ServerRoles.h"

namespace sw = P2P::Switch;
using P2P::Network::Source;

namespace {

const char kLive[] = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
const char kFile[] = "0123456789abcdef0123456789abcdef01234567";

class DefaultPersistenceTest : public ::testing::Test {
 protected:
  void SetUp() override { P2P::System::ZVSystem::init(); }
  void TearDown() override { P2P::System::ZVSystem::fini(); }
};

}  // namespace

TEST_F(DefaultPersistenceTest, AddUpdatesAndKeepsAStoredBitRateOverZero) {
  sw::DefaultPersistence store;
  Source first = zvtest::liveSource(kLive, L"http://127.0.37.9/a", 96000);
  EXPECT_EQ(store.addSource(&first), 0);
  Source second = zvtest::liveSource(kLive, L"http://127.0.37.9/b", 0);
  EXPECT_EQ(store.addSource(&second), 1);
  Source out;
  ASSERT_EQ(store.getSource(kLive, out), 0);
  EXPECT_EQ(out.getBitRate(), 96000u);
  EXPECT_EQ(std::wstring(out.getURL()), L"http://127.0.37.9/b");

  // A new non-zero rate replaces the stored one.
  Source third = zvtest::liveSource(kLive, L"http://127.0.37.9/c", 128000);
  EXPECT_EQ(store.addSource(&third), 1);
  Source again;
  ASSERT_EQ(store.getSource(kLive, again), 0);
  EXPECT_EQ(again.getBitRate(), 128000u);
}

TEST_F(DefaultPersistenceTest, FindsRemovesAndEmpties) {
  sw::DefaultPersistence store;
  Source out;
  EXPECT_EQ(store.getSource(nullptr, out), -1);
  EXPECT_EQ(store.getSource(kLive, out), -1);
  EXPECT_EQ(store.addSource(nullptr), -1);
  Source a = zvtest::liveSource(kLive);
  Source b = zvtest::liveSource(kFile);
  store.addSource(&a);
  store.addSource(&b);
  EXPECT_TRUE(store.hasSource(kLive));
  store.removeSource(kLive);
  EXPECT_FALSE(store.hasSource(kLive));
  EXPECT_TRUE(store.hasSource(kFile));
  EXPECT_EQ(store.fini(), 1);
  EXPECT_FALSE(store.hasSource(kFile));
}

TEST_F(DefaultPersistenceTest, SaveHandsOnlyLiveChannelsToTheRootServerRole) {
  zvtest::CountingNetServer* net = zvtest::giveServerRoles();
  sw::DefaultPersistence store;
  Source live = zvtest::liveSource(kLive);
  Source file = zvtest::liveSource(kFile);
  store.saveSource(live);
  store.saveSource(file);
  EXPECT_TRUE(store.hasSource(kLive));
  EXPECT_TRUE(store.hasSource(kFile));
  EXPECT_EQ(net->saved, std::vector<std::string>({kLive}));
}

TEST_F(DefaultPersistenceTest, MaintainerLookupAsksTheServerRolesForTheURLsHost) {
  sw::DefaultPersistence store;
  std::string mtn = "UNK";
  unsigned int region = 2000;
  // No server roles yet.
  EXPECT_FALSE(store.lookupMaintainer(L"http://127.0.37.9/live", mtn, region));
  zvtest::giveServerRoles();
  P2P::NetServer::testing::setIPInfo((127u << 24) | (37u << 8) | 9u, 31, "CNC");
  EXPECT_TRUE(store.lookupMaintainer(L"http://127.0.37.9:8080/live", mtn, region));
  EXPECT_EQ(mtn, "CNC");
  EXPECT_EQ(region, 31u);
  // A URL that does not parse, or has no host, is no answer.
  EXPECT_FALSE(store.lookupMaintainer(L"gopher://127.0.37.9/", mtn, region));
  EXPECT_FALSE(store.lookupMaintainer(nullptr, mtn, region));
  P2P::NetServer::testing::clearWebTables();
}
