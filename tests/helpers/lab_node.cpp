// The tester of the NAT lab: a console host whose switch layer is the test
// node source, filled from the command line, so the prober runs its cycles
// against the lab's test nodes.
// Usage: lab_node --workdir DIR [--test-node UUID@IP:TCP:UDP]...
//   The node reads its whole configuration from DIR/config/config.ini.
//   Prints "detail IP:TCP:UDP FIREWALL NAT" (decimal) whenever the values of
//   its first RS list change. Reads lines from standard input:
//     link UUID IP:TCP:UDP FIREWALL NAT  opens a link with the kind chosen from
//                                        the peer's firewall byte and NAT type,
//                                        prints "kind N", then "final STATE CAUSE",
//                                        then "cmdtest sent OK|FAILED" when it opened;
//     Q (or the end of input)            stops.
//   A link the peer opens to this node that reaches the normal state gets a
//   test request too ("cmdtest passive ID OK|FAILED").

#include <ace/Init_ACE.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/Cmd/CmdTest.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/P2PLink.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_System/MessageManager.h"
#include "Private_Util/ZVApp.h"
#include "common/ConsoleStop.h"
#include "common/PrintLine.h"
#include "common/TestNodeSource.h"
#include "platform/Utf.h"

namespace {

using P2P::Network::P2PLink;

void say(const std::string& line) { zvtools::printLine(line); }

// Passive links that reached the normal state, by id, for the worker below:
// the observer runs under the link's state lock and may not send.
std::mutex passiveLock;
std::condition_variable passiveWake;
std::deque<unsigned int> passiveIds;
bool stopping = false;

void onLinkState(P2PLink* link, unsigned short state) {
  char line[160];
  std::snprintf(line, sizeof line, "link %u peer %u %s %s", link->getIdentity(), link->getPeerLinkIdentity(),
                zv::platform::toUtf8(link->stateName(state)).c_str(), zv::platform::toUtf8(link->causeName()).c_str());
  say(line);
  if (state == P2PLink::STATE_NORMAL && link->getCreateModel() == P2PLink::MODEL_PASSIVE) {
    std::lock_guard<std::mutex> guard(passiveLock);
    passiveIds.push_back(link->getIdentity());
    passiveWake.notify_one();
  }
}

// One echo test request through link and its answer: true when it passed.
bool exchangeTest(P2PLink* link) {
  P2P::Network::CmdTest* request = new P2P::Network::CmdTest();
  request->setPurpose(P2P::Network::CmdTest::PURPOSE_ECHO);
  request->setRequestID(P2P::Network::CommandManager::instance()->increase());
  bool passed = P2P::Network::CommandManager::instance()->sendCommand(request, link, nullptr) != -1 &&
                P2P::Network::NetworkUtil::waitingCommandResponse(request, 0) == 1 &&
                request->getResponseState() == 2;
  request->release();
  return passed;
}

void passiveWorker() {
  std::unique_lock<std::mutex> guard(passiveLock);
  while (true) {
    passiveWake.wait(guard, [] { return stopping || !passiveIds.empty(); });
    if (stopping) return;
    const unsigned int id = passiveIds.front();
    passiveIds.pop_front();
    guard.unlock();
    // A passive link is normal before the manager enters it in its table.
    P2PLink* link = nullptr;
    for (int i = 0; i < 50 && link == nullptr; ++i) {
      link = P2P::Network::LinkManager::instance()->findLink(id, false, nullptr);
      if (link == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    bool passed = false;
    if (link != nullptr) {
      passed = exchangeTest(link);
      link->release_ref();
    }
    say("cmdtest passive " + std::to_string(id) + (passed ? " OK" : link == nullptr ? " FAILED (not in the table)" : " FAILED"));
    guard.lock();
  }
}

std::vector<P2P::Network::Proto_Addr> firstRsList() {
  std::list<std::vector<P2P::Network::Proto_Addr> > all;
  P2P::Network::NetworkController::instance()->getAllRS(all);
  return all.empty() ? std::vector<P2P::Network::Proto_Addr>() : all.front();
}

// Prints the node's values for its first RS list whenever they change.
void watchDetail(const std::atomic<bool>& running) {
  std::string last;
  while (running) {
    std::vector<P2P::Network::Proto_Addr> rs = firstRsList();
    P2P::Network::NodeInformation* node = P2P::Network::NodeInformation::instance();
    if (!rs.empty() && node->isRemoteAddrSaved(rs)) {
      P2P::Network::Proto_Addr outside = node->getRemoteAddr(rs);
      std::string line = std::string("detail ") + outside.getAddrStr() + " " +
                         std::to_string(node->getFirewallValue(rs)) + " " + std::to_string(node->getNATType(rs));
      if (line != last) {
        say(line);
        last = line;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// "link UUID IP:TCP:UDP FIREWALL NAT": waits up to 90 s for the link to
// settle in the normal or the error state.
void runLink(std::istringstream& args) {
  std::string uuid, address;
  unsigned int firewall = 0, nat = 0;
  P2P::Network::Proto_Addr addr;
  if (!(args >> uuid >> address >> firewall >> nat) || firewall > 255 || nat > 255 ||
      addr.setAddr(address.c_str(), false) != 0 || addr.getIntIP() == 0) {
    say("error: link UUID IP:TCP:UDP FIREWALL NAT");
    return;
  }
  std::vector<P2P::Network::Proto_Addr> rs = firstRsList();
  P2P::Network::NodeInformation peer;
  peer.setUUID(uuid);
  peer.setRemoteAddr(rs, addr);
  peer.setFirewallValue(rs, static_cast<unsigned char>(firewall));
  peer.setNATType(rs, static_cast<unsigned char>(nat));
  const P2PLink::LINKTYPE kind = P2P::Network::LinkManager::chooseLinkType(
      P2P::Network::NodeInformation::instance()->getFirewallValue(rs),
      P2P::Network::NodeInformation::instance()->getNATType(rs), static_cast<unsigned char>(firewall),
      static_cast<unsigned char>(nat));
  say("kind " + std::to_string(static_cast<int>(kind)));
  P2PLink* link = P2P::Network::LinkManager::instance()->createLink(rs, peer, nullptr, false);
  if (link == nullptr) {
    say("final none");
    return;
  }
  unsigned short state = link->getInternalStates();
  for (int i = 0; i < 900 && state != P2PLink::STATE_NORMAL && state != P2PLink::STATE_ERROR; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    state = link->getInternalStates();
  }
  say("final " + zv::platform::toUtf8(link->stateName(state)) + " " + zv::platform::toUtf8(link->causeName()));
  if (state == P2PLink::STATE_NORMAL) say(std::string("cmdtest sent ") + (exchangeTest(link) ? "OK" : "FAILED"));
  link->release_ref();
}

}  // namespace

int main(int argc, char** argv) {
  std::string workdir;
  std::vector<std::string> testNodes;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--workdir") == 0 && i + 1 < argc) {
      workdir = argv[++i];
    } else if (std::strcmp(argv[i], "--test-node") == 0 && i + 1 < argc) {
      testNodes.push_back(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s --workdir DIR [--test-node UUID@IP:TCP:UDP]...\n", argv[0]);
      return 2;
    }
  }
  if (workdir.empty()) {
    std::fprintf(stderr, "lab_node: --workdir is needed\n");
    return 2;
  }
  if (workdir.back() != '/') workdir += '/';

  sigset_t stops;
  zvtools::installConsoleStop(stops);
  std::wstring wdir = zv::platform::fromUtf8(workdir);
  if (P2P::Util::ZVApp::startApp(wdir.c_str(), nullptr, nullptr, static_cast<P2P::Util::START_AS_ROLE>(0), nullptr,
                                 0) != 0)
    return 1;
  P2P::Network::P2PLink::setStateObserver(&onLinkState);
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  zvtest::TestNodeSource source;
  // The source is there before the first tick can ask it.
  net->saveNSI(&source);
  if (net->ini(nullptr) != 1) {
    std::fprintf(stderr, "Failed to start the network controller\n");
    net->removeNSI();
    net->fini();
    P2P::Util::ZVApp::stopApp();
    return 1;
  }
  std::vector<P2P::Network::Proto_Addr> rs = firstRsList();
  for (const std::string& t : testNodes) {
    const size_t at = t.find('@');
    if (at == std::string::npos) {
      std::fprintf(stderr, "--test-node %s: not of the form UUID@IP:TCP:UDP\n", t.c_str());
      continue;
    }
    source.feed(rs, zvtest::TestNodeSource::node(rs, t.substr(0, at).c_str(), t.substr(at + 1).c_str()));
  }
  P2P::Network::NodeInformation* node = P2P::Network::NodeInformation::instance();
  say(std::string("node ") + node->getUUID_cstr() + " on " + node->getLocalAddr().getAddrStr());

  std::atomic<bool> running(true);
  std::thread watcher(watchDetail, std::cref(running));
  std::thread worker(passiveWorker);

  char buf[512];
  while (true) {
    if (!zvtools::readConsoleLine(stops, buf, sizeof buf)) break;
    std::istringstream line(buf);
    std::string word;
    if (!(line >> word)) continue;
    if (word == "Q") break;
    if (word == "link") {
      runLink(line);
    } else {
      say("error: unknown command " + word);
    }
  }

  running = false;
  {
    std::lock_guard<std::mutex> guard(passiveLock);
    stopping = true;
    passiveWake.notify_one();
  }
  worker.join();
  watcher.join();
  net->fini();
  net->removeNSI();
  P2P::Network::P2PLink::setStateObserver(nullptr);
  P2P::Util::ZVApp::stopApp();
  return 0;
}
