#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "common/ExportedNames.h"
#include "common/TestUtil.h"

namespace {

// The global classes the media layer and the server roles use: each member, its vtable and
// typeinfo count as the class's name.
std::string exportedClassOf(const std::string& name) {
  static const char* const classes[] = {"StreamData",
                                        "StreamDataMessageQueue",
                                        "MetaData",
                                        "SourceStream",
                                        "ProcessState",
                                        "NetServerInterface",
                                        "PortalServerInterface",
                                        "SeedServerInterface",
                                        "PortalInterface",
                                        "SeedInterface",
                                        "MiscInterface",
                                        "MediaCallNetworkInterface",
                                        "NetworkCallMediaInterface",
                                        "PortalStart",
                                        "P2P::Switch::DecrySessionKeyManager"};
  static const char* const prefixes[] = {"", "typeinfo for ", "typeinfo name for ", "vtable for "};
  for (const char* c : classes)
    for (const char* p : prefixes) {
      const std::string head = std::string(p) + c;
      if (name.compare(0, head.size(), head) != 0) continue;
      const std::string rest = name.substr(head.size());
      if ((*p != '\0' && rest.empty()) || (*p == '\0' && rest.compare(0, 2, "::") == 0)) return c;
    }
  return std::string();
}

TEST(ExportedSymbols, OnlyTheEntryPoints) {
  std::string listing;
  ASSERT_EQ(zvtest::runProgram("/usr/bin/nm", {"-DC", "--defined-only", ZV_SWITCH_LIBRARY}, &listing), 0);
  std::set<std::string> names;
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    // "address type name"
    size_t first = line.find(' ');
    size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos) continue;
    std::string symbol = line.substr(second + 1);
    if (zvtest::isForeignSymbol(symbol)) continue;
    const std::string exported = exportedClassOf(symbol);
    if (!exported.empty()) {
      names.insert(exported);
      continue;
    }
    names.insert(symbol.substr(0, symbol.find('(')));
  }
  const std::set<std::string> expected = {
      "_initP2PCore",   "_finiP2PCore",   "_initSwitch",  "_finiSwitch",   "_startCDS",
      "_stopCDS",       "_startMonitor",  "_stopMonitor", "_startTestCDS", "_stopTestCDS",
      "_testSwitch",    "_regStreamModule", "_setNCMI",  "_connect",      "_disconnect",
      "_setServerInterface", "_initNetServer", "_finiNetServer",
      "StreamData",     "StreamDataMessageQueue", "MetaData", "SourceStream",
      "ProcessState",   "NetServerInterface", "PortalServerInterface", "SeedServerInterface",
      "PortalInterface", "SeedInterface", "MiscInterface", "MediaCallNetworkInterface", "NetworkCallMediaInterface", "PortalStart",
      "P2P::Switch::DecrySessionKeyManager", "P2P::Switch::convertOriginalLenToEncryLen_",
      "P2P::Switch::convertEncryLenToOriginalLen_", "P2P::Switch::convertOriginalLenToEncryLen",
      "P2P::Switch::convertEncryLenToOriginalLen",
      // The task list that the host reads.
      "P2P::Switch::DistTaskManager::instance", "P2P::Switch::DistTaskManager::getTaskInfo",
      "P2P::Switch::DistTaskManager::addErrHookMsgH",
      // Making a seed.
      "P2P::Switch::SeedFile::makeSeed",
      // The core instance starts and stops the security server and client.
      "P2P::SecurityController::SCServer::instance", "P2P::SecurityController::SCServer::ini",
      "P2P::SecurityController::SCServer::fini", "P2P::SecurityController::SCClient::instance",
      "P2P::SecurityController::SCClient::ini", "P2P::SecurityController::SCClient::fini"};
  EXPECT_EQ(names, expected);
}

}  // namespace
