#ifndef ZV_TESTS_LINKHOSTCOMMANDS_H
#define ZV_TESTS_LINKHOSTCOMMANDS_H

// What the node helpers that set up peer links of a source share: the
// start of the process services and the network in their working folder,
// the link state lines they print, their console loop, the commands that
// open a link to a peer and bind a command link with its data links in the
// link registry and the link relation, and those that let a source's own
// connection part link to a peer and show its links and partners (each
// answers the line the helper prints). Header only; the helper's main and console thread.
// The helpers also see the console hosts' headers (tools/).

#include <csignal>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Private_Network/LinkManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Network/P2PLink.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "Private_Switch/SourceController/NodeManager.h"
#include "Private_Switch/SourceController/PartnerManager.h"
#include "Private_System/ErrorCode.h"
#include "Private_Util/ZVApp.h"
#include "common/ConsoleStop.h"
#include "common/HostArgs.h"
#include "common/LocalIp.h"
#include "common/PrintLine.h"
#include "platform/UserDirs.h"
#include "platform/Utf.h"

namespace zvtest {

// "link ID peer PEERID STATE CAUSE" for every state change of a link.
inline void printLinkState(P2P::Network::P2PLink* link, unsigned short state) {
  zvtools::printLine("link " + std::to_string(link->getIdentity()) + " peer " +
                     std::to_string(link->getPeerLinkIdentity()) + " " + zv::platform::toUtf8(link->stateName(state)) +
                     " " + zv::platform::toUtf8(link->causeName()));
}

// Creates args.workdir, starts the process services there and the network
// controller for the helper name, with the link state lines on. 0, or the
// exit status the helper returns (the reason on stderr; nothing left running).
inline int startLinkHost(const char* name, zvtools::HostArgs& args, sigset_t& stops) {
  if (args.workdir.empty()) {
    std::fprintf(stderr, "%s: --workdir is needed\n", name);
    return 2;
  }
  if (!zv::platform::makeDirs(args.workdir, 0700)) {
    std::fprintf(stderr, "cannot create working directory %s\n", args.workdir.c_str());
    return 1;
  }
  if (args.workdir.back() != '/') args.workdir += '/';
  zvtools::installConsoleStop(stops);
  std::wstring wdir = zv::platform::fromUtf8(args.workdir);
  if (P2P::Util::ZVApp::startApp(wdir.c_str(), nullptr, nullptr, static_cast<P2P::Util::START_AS_ROLE>(args.role),
                                 nullptr, 0) != 0)
    return 1;
  zvtools::defaultLocalIp(args.ip);
  P2P::Network::P2PLink::setStateObserver(&printLinkState);
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  if (net->ini(args.rs.empty() ? nullptr : args.rs.c_str()) != 1) {
    std::fprintf(stderr, "Failed to start the network controller\n");
    net->fini();
    P2P::Network::P2PLink::setStateObserver(nullptr);
    P2P::Util::ZVApp::stopApp();
    return 1;
  }
  return 0;
}

// Prints "node UUID on ADDRESS", then hands each console line's first word
// and the rest to run until "Q" or the end of input.
inline void runLinkHostConsole(const sigset_t& stops,
                               const std::function<void(const std::string&, std::istringstream&)>& run) {
  P2P::Network::NodeInformation* node = P2P::Network::NodeInformation::instance();
  zvtools::printLine(std::string("node ") + node->getUUID_cstr() + " on " + node->getLocalAddr().getAddrStr());
  char buf[4096];
  while (true) {
    if (!zvtools::readConsoleLine(stops, buf, sizeof buf)) break;
    std::istringstream line(buf);
    std::string word;
    if (!(line >> word)) continue;
    if (word == "Q") break;
    run(word, line);
  }
}

// The network controller, the state lines and the process services stop.
inline void stopLinkHost() {
  P2P::Network::NetworkController::instance()->fini();
  P2P::Network::P2PLink::setStateObserver(nullptr);
  P2P::Util::ZVApp::stopApp();
}

inline std::vector<P2P::Network::Proto_Addr> hostRsList() {
  std::vector<P2P::Network::Proto_Addr> rs;
  P2P::Network::NetworkController::instance()->getRsRdcManager()->getAllRS(true, rs);
  return rs;
}

// "open TYPE A.B.C.D:TCP:UDP": a link of TYPE (1 TCP, 2 UDP, 3 pseudo-TCP);
// opened keeps its reference. "opened ID", "opened none" or an error.
inline std::string openLinkCommand(std::istringstream& args, std::vector<P2P::Network::P2PLink*>& opened) {
  using P2P::Network::P2PLink;
  int type = 0;
  std::string target;
  P2P::Network::Proto_Addr peer;
  if (!(args >> type >> target) || type < 1 || type > 3 || peer.setAddr(target.c_str(), false) != 0 ||
      peer.getIntIP() == 0)
    return "error: open TYPE A.B.C.D:TCP:UDP";
  std::vector<P2P::Network::Proto_Addr> rs = hostRsList();
  const ACE_INET_Addr address = type == P2PLink::LINK_TCP ? peer.getTCPAddr() : peer.getUDPAddr();
  P2PLink* link = P2P::Network::LinkManager::instance()->createLink(rs, address, static_cast<P2PLink::LINKTYPE>(type),
                                                                   0, 0, nullptr);
  if (link == nullptr) return "opened none";
  opened.push_back(link);
  return "opened " + std::to_string(link->getIdentity());
}

// "bind NODE OPENED CMD [DATA...]": records the links in source's link
// registry for peer NODE (OPENED 1: this node opened the command link) and
// binds them. "bind RESULT TYPE CODE"; cmdOut gets CMD.
inline std::string bindLinksCommand(const std::string& source, std::istringstream& args, uint32_t* cmdOut = nullptr) {
  std::string node;
  int openedHere = 0;
  uint32_t cmd = 0;
  if (!(args >> node >> openedHere >> cmd)) return "error: bind NODE OPENED CMD [DATA...]";
  std::vector<uint32_t> data;
  uint32_t id = 0;
  while (args >> id) data.push_back(id);
  P2P::Switch::ConnLinkManager* registry = P2P::Switch::ConnLinkManager::instance();
  registry->addCmdLink(source.c_str(), nullptr, cmd, node.c_str(), openedHere != 0, true, 1);
  if (!data.empty()) {
    P2P::Network::NodeSmartPt peer;
    peer.setNode(new P2P::Network::NodeInformation(), false);
    peer.node()->setUUID(node);
    registry->addDataLink(source.c_str(), data, cmd, peer.node(), 1);
  }
  P2P::System::ErrorCode::setLastErrorCode(0, 0);
  const int result = P2P::Switch::FloodLinkRelation::instance()->bindCmdDataLink(cmd, data, source.c_str(), false);
  P2P::System::ErrorCode e = P2P::System::ErrorCode::getLastErrorCode();
  if (cmdOut != nullptr) *cmdOut = cmd;
  return "bind " + std::to_string(result) + " " + std::to_string(e.getType()) + " " + std::to_string(e.getErrorCode());
}

// "firewall F NAT": this node's firewall byte and NAT type for the root
// servers. "firewall F NAT" or an error.
inline std::string firewallCommand(std::istringstream& args) {
  int firewall = 0, nat = 0;
  if (!(args >> firewall >> nat)) return "error: firewall F NAT";
  std::vector<P2P::Network::Proto_Addr> rs = hostRsList();
  P2P::Network::NodeInformation* local = P2P::Network::NodeInformation::instance();
  local->setFirewallValue(rs, static_cast<unsigned char>(firewall));
  local->setNATType(rs, static_cast<unsigned char>(nat));
  return "firewall " + std::to_string(firewall) + " " + std::to_string(nat);
}

// "peer UUID A.B.C.D:TCP:UDP F NAT": a candidate of source for its
// connection part, with its address, firewall byte and NAT type. "peer
// RESULT" (the node registry's) or an error.
inline std::string peerCommand(const std::string& source, std::istringstream& args) {
  std::string uuid, address;
  int firewall = 0, nat = 0;
  P2P::Network::Proto_Addr addr;
  if (!(args >> uuid >> address >> firewall >> nat) || addr.setAddr(address.c_str(), false) != 0)
    return "error: peer UUID A.B.C.D:TCP:UDP F NAT";
  std::vector<P2P::Network::Proto_Addr> rs = hostRsList();
  P2P::Network::NodeInformation* node = new P2P::Network::NodeInformation();
  node->setUUID(uuid);
  node->setLocalAddr(addr);
  node->setRemoteAddr(rs, addr);
  node->setFirewallValue(rs, static_cast<unsigned char>(firewall));
  node->setNATType(rs, static_cast<unsigned char>(nat));
  const int result = P2P::Switch::NodeManager::instance()->addNode(source.c_str(), node, 255);
  node->release_ref();
  return "peer " + std::to_string(result);
}

// "links": source's command links in the link registry, each with the data
// links the relation binds to it, and the registry's data-link count:
// "links N registered D; CMD DATA...; ...".
inline std::string linksCommand(const std::string& source) {
  P2P::Switch::ConnLinkManager* registry = P2P::Switch::ConnLinkManager::instance();
  std::vector<uint32_t> cmds;
  registry->getAllCmdLink(source.c_str(), true, cmds);
  std::string line = "links " + std::to_string(cmds.size()) + " registered " +
                     std::to_string(registry->getDataLinkSize(source.c_str()));
  for (uint32_t cmd : cmds) {
    std::vector<uint32_t> data;
    P2P::Switch::FloodLinkRelation::instance()->getDataLink(cmd, data);
    line += "; " + std::to_string(cmd);
    for (uint32_t d : data) line += " " + std::to_string(d);
  }
  return line;
}

// "partners": source's partner table, "partners N L..."; with dump the
// partner manager's status line goes to standard output first and the
// answer is "dumped".
inline std::string partnersCommand(const std::string& source, bool dump) {
  P2P::Switch::PartnerManager* manager = P2P::Switch::ConnLinkManager::instance()->getPartnerManager(source.c_str());
  if (manager == nullptr) return "error: no partner manager";
  std::string line = "dumped";
  if (dump) {
    manager->dumpPartnerStatus(source.c_str());
  } else {
    std::vector<uint32_t> ids;
    manager->getAllPartnerLink(ids, false);
    line = "partners " + std::to_string(manager->getPartnerNum(false, false));
    for (uint32_t id : ids) line += " " + std::to_string(id);
  }
  manager->release();
  return line;
}

}  // namespace zvtest

#endif
