#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "common/TestUtil.h"

namespace {

// Symbols that the C++ library or ACE bring along with their inline code.
bool isForeign(const std::string& name) {
  static const char* const prefixes[] = {"std::", "void std::", "ACE_", "typeinfo for ACE_", "typeinfo name for ACE_",
                                         "vtable for ACE_", "__gnu_cxx::", "typeinfo for std::",
                                         "typeinfo name for std::", "vtable for std::"};
  for (const char* p : prefixes)
    if (name.compare(0, std::string(p).size(), p) == 0) return true;
  // A library template with a decltype return type ("decltype (...) std::__miter_base<...>(...)",
  // which unoptimised builds emit for a vector's insert): judged by what follows the decltype.
  if (name.compare(0, 10, "decltype (") == 0) {
    int depth = 0;
    for (size_t i = 9; i < name.size(); ++i) {
      if (name[i] == '(') ++depth;
      if (name[i] == ')' && --depth == 0) return i + 2 < name.size() && isForeign(name.substr(i + 2));
    }
  }
  // A library template shown with its return type first ("unsigned int* std::__niter_base<...>").
  const size_t inStd = name.find(" std::");
  if (inStd != std::string::npos && name.find_first_of("<(:", 0) > inStd) return true;
  // ACE's inline operators on its own types ("operator==(ACE_Time_Value const&, ...)").
  if (name.compare(0, 8, "operator") == 0 && name.find("(ACE_") != std::string::npos) return true;
  // The loader's own _init and _fini.
  return name == "_init" || name == "_fini";
}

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
    if (isForeign(symbol)) continue;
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
