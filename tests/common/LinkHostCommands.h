#ifndef ZV_TESTS_LINKHOSTCOMMANDS_H
#define ZV_TESTS_LINKHOSTCOMMANDS_H

// The console commands that node helpers share to set up peer links of a
// source: open a link to a peer and bind a command link with its data
// links in the link registry and the link relation. Each answers the line
// the helper prints. Header only; the helper's console thread.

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
#include "Private_System/ErrorCode.h"

namespace zvtest {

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

}  // namespace zvtest

#endif
