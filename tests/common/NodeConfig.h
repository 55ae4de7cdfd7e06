#ifndef ZV_TESTS_NODECONFIG_H
#define ZV_TESTS_NODECONFIG_H

// A node's configuration for tests: texts in the registry format of
// "config.ini", and a working directory that holds and loads them.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Private_System/Configuration.h"
#include "Private_System/ZVSystem.h"
#include "Private_Util/ZVApp.h"
#include "common/TestUtil.h"
#include "platform/Utf.h"

namespace zvtest {

inline std::string section(const char* name) { return std::string("[") + name + "]\n"; }

inline std::string dword(const char* key, unsigned value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "\"%s\"=dword:%08x\n", key, value);
  return buf;
}

inline std::string text(const char* key, const std::string& value) {
  return "\"" + std::string(key) + "\"=\"" + value + "\"\n";
}

// A node's working folder for a second process or _initP2PCore: creates
// workDir and its "config" folder and writes "config/config.ini" with the
// node's address and both ports in section "Network", then more.
inline void writeNodeConfig(const std::string& workDir, const std::string& ip, int port, const std::string& more) {
  ::mkdir(workDir.c_str(), 0700);
  ::mkdir((workDir + "/config").c_str(), 0700);
  writeFile(workDir + "/config/config.ini", section("Network") + text("LOCALIP", ip) +
                                                dword("TCPPORT", static_cast<unsigned>(port)) +
                                                dword("UDPPORT", static_cast<unsigned>(port)) + more);
}

// Makes dir the process's working folder as a host of _initP2PCore has it:
// keys and dumps kept there, a "config" folder beside. False when the
// process cannot move there.
inline bool enterWorkDir(const TempDir& dir) {
  ::setenv("ZV_KEY_DIR", dir.file("keys").c_str(), 1);
  ::setenv("ZV_DUMP_DIR", dir.path().c_str(), 1);
  if (::chdir(dir.path().c_str()) != 0) return false;
  ::mkdir("config", 0700);
  return true;
}

// A working directory whose "config/config.ini" holds ini, loaded as the
// node's configuration.
struct NodeDir {
  TempDir dir;

  explicit NodeDir(const std::string& ini) {
    P2P::System::ZVSystem::init();
    P2P::Util::ZVApp::setWorkingDirectory(zv::platform::fromUtf8(dir.path() + "/").c_str());
    ::mkdir((dir.path() + "/config").c_str(), 0700);
    writeFile(configIni(), ini);
    load();
  }
  void load() {
    P2P::System::Configuration* config = P2P::System::Configuration::instance();
    ASSERT_NE(config, nullptr);
    ASSERT_TRUE(config->initConfigFile(
        P2P::System::Configuration::getConfigDir(zv::platform::fromUtf8(dir.path())))());
  }
  std::string configIni() const { return dir.path() + "/config/config.ini"; }
  std::string preferences() const { return dir.path() + "/config/Preferences"; }
};

}  // namespace zvtest

#endif
