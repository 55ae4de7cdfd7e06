/*
 * Turns a LogSettings into "config.ini" text, writes it and has the process-wide configuration
 * load it. useWorkDir does all of this for the current process, while writeLogConfig stops at the
 * file, which suits a directory meant for another process. lines and headerPattern take the
 * resulting log text apart, and freePort supplies a value for the port setting.
 */
#ifndef ZV_TESTS_LOGTESTSUPPORT_H
#define ZV_TESTS_LOGTESTSUPPORT_H

// Shared set-up of the logging tests: a private working directory whose
// "config.ini" carries the "Log" settings, loaded into the configuration.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Private_System/Configuration.h"
#include "Private_Util/ZVApp.h"
#include "common/TestUtil.h"
#include "platform/Utf.h"

namespace zvtest {

struct LogSettings {
  int type = -1;  // -1: key absent
  int trunc = -1;
  int filter = -1;
  int port = -1;
  int maxClients = -1;
};

inline std::string dword(const char* key, int value) {
  char buf[64];
  // Eight hex digits: 40000 becomes dword:00009c40.
  std::snprintf(buf, sizeof buf, "\"%s\"=dword:%08x\n", key, static_cast<unsigned>(value));
  return buf;
}

inline std::string logIni(const LogSettings& s) {
  std::string text = "[Log]\n";
  // Only negative values are left out, so 0 is written and differs from an absent key.
  if (s.type >= 0) text += dword("LogType", s.type);
  if (s.trunc >= 0) text += dword("LogTrunc", s.trunc);
  if (s.filter >= 0) text += dword("LogPriFilter", s.filter);
  if (s.port >= 0) text += dword("LogServerPort", s.port);
  if (s.maxClients >= 0) text += dword("LogMaxClients", s.maxClients);
  return text;
}

// Writes workDir/config/config.ini with the settings.
inline void writeLogConfig(const std::string& workDir, const LogSettings& s) {
  std::string config = workDir + "/config";
  ::mkdir(config.c_str(), 0700);
  writeFile(config + "/config.ini", logIni(s));
}

// Makes workDir the core's working directory and loads its configuration.
inline void useWorkDir(const std::string& workDir, const LogSettings& s) {
  writeLogConfig(workDir, s);
  P2P::Util::ZVApp::setWorkingDirectory(zv::platform::fromUtf8(workDir).c_str());
  P2P::System::Configuration* config = P2P::System::Configuration::instance();
  config->delConfigHeap();
  // A failed ASSERT_TRUE returns from this helper only; the calling test runs on with the failure
  // recorded.
  ASSERT_TRUE(config->initConfigFile(P2P::System::Configuration::getConfigDir(zv::platform::fromUtf8(workDir)))());
}

// A closing newline adds no empty entry, and empty text gives no entries, so the size can serve as
// a record count.
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// "M/D h:m:s:ms tid file:line message"
inline const std::regex& headerPattern() {
  // Group 7 is the thread, 8 the source file, 9 its line and 10 the message.
  static const std::regex re(
      "^([0-9]{1,2})/([0-9]{1,2}) ([0-9]{1,2}):([0-9]{1,2}):([0-9]{1,2}):([0-9]{1,3}) "
      "([0-9]+) ([^ :]*):([0-9]+) (.*)$");
  return re;
}

// A loopback port nobody listens on right now.
inline int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose, and getsockname then tells which port it was. The socket is
  // closed before the return, so the port is not reserved. The -1 of a failure makes logIni omit
  // the key.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace zvtest

#endif
