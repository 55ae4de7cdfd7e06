#include <gtest/gtest.h>

#include "Private_Util/ZVApp.h"

using P2P::Util::ZVApp;

TEST(ZVApp, VersionTextAndNumber) {
  EXPECT_EQ(ZVApp::getP2PCoreStrVersion(), "2.0.1.29");
  EXPECT_STREQ(ZVApp::getP2PCoreLabel(), "server2_0_1_29");
  EXPECT_EQ(ZVApp::getP2PCoreVersion(), 33554717u);
  struct Case {
    const char* text;
    unsigned expect;
  } cases[] = {
      {"2.0.1.29", 33554717u}, {"1.2", 258u}, {"7", 7u}, {"1.300", 256u + (300u & 0xFF)},
      {"1.2.3.4.5", 0x02030405u},  // a fifth part pushes the first out
  };
  for (const auto& c : cases) EXPECT_EQ(ZVApp::getP2PCoreVersion(c.text), c.expect) << c.text;
  EXPECT_EQ(ZVApp::getP2PCoreVersion(std::string(256, '1').c_str()), 0u);
}

TEST(ZVApp, ProcessValuesBeforeStart) {
  EXPECT_EQ(ZVApp::getWorkingDirectory(), L"./");
  EXPECT_FALSE(ZVApp::getConsole());
  EXPECT_FALSE(ZVApp::checkInit());
  ZVApp::setConsole(true);
  ZVApp::setAllModuleInited(true);
  ZVApp::setWorkingDirectory(L"/srv/node/");
  EXPECT_TRUE(ZVApp::getConsole());
  EXPECT_TRUE(ZVApp::checkInit());
  EXPECT_EQ(ZVApp::getWorkingDirectory(), L"/srv/node/");
}
