#ifndef ZV_TESTS_FAKESWITCHCALLS_H
#define ZV_TESTS_FAKESWITCHCALLS_H

// The media layer's table of switch calls replaced, while an object of this
// class lives, by fakes that record each call in order and answer what the
// test set: the core's start and stop run step by step without a network or
// a switch. The fake network start gives the local node the type bits the
// test chose, as the real one reads them from the settings. One at a time;
// the calls may come from any thread.

#include <ace/Guard_T.h>
#include <ace/Thread_Mutex.h>

#include <map>
#include <string>
#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_Stream/SwitchCalls.h"
#include "Private_Switch/Ground/MediaCallNetworkInterface.h"
#include "Private_Switch/Ground/NetworkCallMediaInterface.h"
#include "Private_Switch/Ground/PortalStart.h"
#include "platform/Utf.h"

namespace zvtest {

class FakeSwitchCalls {
 public:
  FakeSwitchCalls() {
    state() = State();
    state().media = new MediaCallNetworkInterface();
    P2P::P2PStream::SwitchCalls& table = P2P::P2PStream::switchCalls();
    table.initSwitch = [] { return answer("initSwitch", 0); };
    table.finiSwitch = [] { record("finiSwitch"); };
    table.startCDS = [](bool relayOnly) { return answer(relayOnly ? "startCDS(true)" : "startCDS(false)", 0); };
    table.stopCDS = [] { record("stopCDS"); };
    // No monitor unless the test says so, as without section "Test".
    table.startMonitor = [] { return answer("startMonitor", -1); };
    table.stopMonitor = [] { record("stopMonitor"); };
    table.initNetServer = [] { return answer("initNetServer", 0); };
    table.finiNetServer = [] { record("finiNetServer"); };
    table.regStreamModule = [](NetworkCallMediaInterface* ncmi, PortalStart* portal, MediaCallNetworkInterface*& media) {
      record("regStreamModule");
      Guard guard(lock());
      // As the switch's connector: a reference of its own on each.
      if (ncmi != nullptr) ncmi->addref();
      if (portal != nullptr) portal->addref();
      state().ncmi.push_back(ncmi);
      state().portals.push_back(portal);
      media = state().media;
    };
    table.connect = [](const char* id, SERVICE_TYPE, std::vector<P2P::Network::Proto_Addr>&, SourceStream*& stream,
                       const char*, const char*) {
      stream = nullptr;
      return answer("connect(" + std::string(id != nullptr ? id : "") + ")", -1);
    };
    table.disconnect = [](const char* id) { return answer("disconnect(" + std::string(id != nullptr ? id : "") + ")", 0); };
    table.scClientIni = [] { return answer("scClientIni", 1); };
    table.scClientFini = [] { return answer("scClientFini", 1); };
    table.scServerIni = [](const wchar_t* text) {
      return answer("scServerIni(" + zv::platform::toUtf8(text != nullptr ? text : L"") + ")", 1);
    };
    table.scServerFini = [] { return answer("scServerFini", 1); };
    table.networkIni = [](const char* rs) {
      unsigned char bits;
      {
        Guard guard(lock());
        bits = state().nodeType;
      }
      P2P::Network::NodeInformation::instance()->setType(bits);
      return answer("networkIni(" + std::string(rs != nullptr ? rs : "") + ")", 1);
    };
    table.networkFini = [] { return answer("networkFini", 1); };
  }
  ~FakeSwitchCalls() {
    P2P::P2PStream::switchCalls() = P2P::P2PStream::realSwitchCalls();
    Guard guard(lock());
    for (NetworkCallMediaInterface* n : state().ncmi)
      if (n != nullptr) n->release();
    for (PortalStart* p : state().portals)
      if (p != nullptr) p->release();
    state().media->release();
    state() = State();
  }
  FakeSwitchCalls(const FakeSwitchCalls&) = delete;
  FakeSwitchCalls& operator=(const FakeSwitchCalls&) = delete;

  // The call named (as calls() names it) answers result from now on.
  void setResult(const std::string& call, int result) {
    Guard guard(lock());
    state().results[call] = result;
  }
  // The type bits the network start gives the node.
  void nodeType(unsigned char bits) {
    Guard guard(lock());
    state().nodeType = bits;
  }
  std::vector<std::string> calls() const {
    Guard guard(lock());
    return state().calls;
  }
  // What the fake connector was handed, each with its own reference.
  std::vector<NetworkCallMediaInterface*> ncmi() const {
    Guard guard(lock());
    return state().ncmi;
  }
  std::vector<PortalStart*> portals() const {
    Guard guard(lock());
    return state().portals;
  }
  // The media-call interface handed out (the fake's reference on it is one).
  MediaCallNetworkInterface* media() const { return state().media; }

 private:
  typedef ACE_Guard<ACE_Thread_Mutex> Guard;
  struct State {
    std::vector<std::string> calls;
    std::map<std::string, int> results;
    unsigned char nodeType = 0;
    std::vector<NetworkCallMediaInterface*> ncmi;
    std::vector<PortalStart*> portals;
    MediaCallNetworkInterface* media = nullptr;
  };
  static ACE_Thread_Mutex& lock() {
    static ACE_Thread_Mutex mutex;
    return mutex;
  }
  static State& state() {
    static State s;
    return s;
  }
  static void record(const std::string& call) {
    Guard guard(lock());
    state().calls.push_back(call);
  }
  static int answer(const std::string& call, int otherwise) {
    Guard guard(lock());
    state().calls.push_back(call);
    auto found = state().results.find(call);
    return found != state().results.end() ? found->second : otherwise;
  }
};

}  // namespace zvtest

#endif
