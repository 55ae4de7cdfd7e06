// A node for the link relation's tests: the process services, the network
// and the link relation, with one source point in the running state whose
// parts print what the relation tells them.
// Usage: linkrel_node --workdir DIR --ip A.B.C.D --rs IP:TCP:UDP [--source UUID]
//   Prints "node UUID on ADDRESS" once up, "link ID peer PEERID STATE CAUSE"
//   whenever a link changes state, "part TEXT" for every call a part gets
//   (texts of tests/common/RecordingParts.h) and "erase N" when a "UU" list
//   of N uuids reaches the seed erasing. Reads lines from standard input:
//     open TYPE A.B.C.D:TCP:UDP          opens a link of TYPE (1 TCP, 2 UDP,
//                                        3 pseudo-TCP): "opened ID"
//     bind NODE OPENED CMD [DATA...]     records the links in the link registry
//                                        for peer NODE (OPENED 1: this node
//                                        opened the command link) and binds
//                                        them: "bind RESULT TYPE CODE"
//     state N                            the source point's state: "state N"
//     send LINK NAME [BYTES]             a data-link message NAME with BYTES
//                                        of payload: "send RESULT"
//     close LINK                         the link manager closes it: "close LINK"
//     kick LINK CLOSENOW PEERASKED       kickCmdLink (0 or 1 each): "kick 0|1"
//     bound LINK...                      "bound LINK:0|1 ..." (1: in the relation)
//     Q (or the end of input)            stops.

#include <ace/Message_Block.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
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
#include "Private_Util/ZVApp.h"
#include "common/ConsoleStop.h"
#include "common/PrintLine.h"
#include "common/HostArgs.h"
#include "common/LocalIp.h"
#include "common/RecordingParts.h"
#include "common/SourceNodeStart.h"
#include "platform/UserDirs.h"
#include "platform/Utf.h"

namespace {

using P2P::Network::LinkManager;
using P2P::Network::P2PLink;
using P2P::Switch::FloodLinkRelation;

void say(const std::string& line) { zvtools::printLine(line); }

void onLinkState(P2PLink* link, unsigned short state) {
  say("link " + std::to_string(link->getIdentity()) + " peer " + std::to_string(link->getPeerLinkIdentity()) + " " +
      zv::platform::toUtf8(link->stateName(state)) + " " + zv::platform::toUtf8(link->causeName()));
}

void onErase(std::vector<std::string>& uuids) { say("erase " + std::to_string(uuids.size())); }

std::vector<P2P::Network::Proto_Addr> rsList() {
  std::vector<P2P::Network::Proto_Addr> rs;
  P2P::Network::NetworkController::instance()->getRsRdcManager()->getAllRS(true, rs);
  return rs;
}

class Host {
 public:
  explicit Host(const std::string& source) : source_(source), point_(source) {
    point_.log.onCall = [](const std::string& text) { say("part " + text); };
  }
  ~Host() {
    for (P2PLink* l : opened_) l->release_ref();
  }

  void run(const std::string& word, std::istringstream& args) {
    if (word == "open") {
      open(args);
    } else if (word == "bind") {
      bind(args);
    } else if (word == "state") {
      int state = 0;
      if (!(args >> state)) return say("error: state N");
      point_.sp->setState(state);
      say("state " + std::to_string(state));
    } else if (word == "send") {
      send(args);
    } else if (word == "close") {
      uint32_t id = 0;
      if (!(args >> id)) return say("error: close LINK");
      LinkManager::instance()->closeLink(id);
      say("close " + std::to_string(id));
    } else if (word == "kick") {
      uint32_t id = 0;
      int now = 0, asked = 0;
      if (!(args >> id >> now >> asked)) return say("error: kick LINK CLOSENOW PEERASKED");
      say(std::string("kick ") + (FloodLinkRelation::instance()->kickCmdLink(id, now != 0, asked != 0) ? "1" : "0"));
    } else if (word == "bound") {
      std::string line = "bound";
      uint32_t id = 0;
      while (args >> id) {
        std::string uuid;
        line += " " + std::to_string(id) + ":" +
                (FloodLinkRelation::instance()->getSourceByLink(id, uuid) == 0 ? "1" : "0");
      }
      say(line);
    } else {
      say("error: unknown command " + word);
    }
  }

 private:
  void open(std::istringstream& args) {
    int type = 0;
    std::string target;
    P2P::Network::Proto_Addr peer;
    if (!(args >> type >> target) || type < 1 || type > 3 || peer.setAddr(target.c_str(), false) != 0 ||
        peer.getIntIP() == 0)
      return say("error: open TYPE A.B.C.D:TCP:UDP");
    std::vector<P2P::Network::Proto_Addr> rs = rsList();
    const ACE_INET_Addr address = type == P2PLink::LINK_TCP ? peer.getTCPAddr() : peer.getUDPAddr();
    P2PLink* link =
        LinkManager::instance()->createLink(rs, address, static_cast<P2PLink::LINKTYPE>(type), 0, 0, nullptr);
    if (link == nullptr) return say("opened none");
    opened_.push_back(link);
    say("opened " + std::to_string(link->getIdentity()));
  }

  void bind(std::istringstream& args) {
    std::string node;
    int openedHere = 0;
    uint32_t cmd = 0;
    if (!(args >> node >> openedHere >> cmd)) return say("error: bind NODE OPENED CMD [DATA...]");
    std::vector<uint32_t> data;
    uint32_t id = 0;
    while (args >> id) data.push_back(id);
    P2P::Switch::ConnLinkManager* registry = P2P::Switch::ConnLinkManager::instance();
    registry->addCmdLink(source_.c_str(), nullptr, cmd, node.c_str(), openedHere != 0, true, 1);
    if (!data.empty()) {
      P2P::Network::NodeSmartPt peer;
      peer.setNode(new P2P::Network::NodeInformation(), false);
      peer.node()->setUUID(node);
      registry->addDataLink(source_.c_str(), data, cmd, peer.node(), 1);
    }
    P2P::System::ErrorCode::setLastErrorCode(0, 0);
    const int result = FloodLinkRelation::instance()->bindCmdDataLink(cmd, data, source_.c_str(), false);
    P2P::System::ErrorCode e = P2P::System::ErrorCode::getLastErrorCode();
    say("bind " + std::to_string(result) + " " + std::to_string(e.getType()) + " " + std::to_string(e.getErrorCode()));
  }

  void send(std::istringstream& args) {
    uint32_t id = 0;
    std::string name;
    size_t bytes = 0;
    if (!(args >> id >> name)) return say("error: send LINK NAME [BYTES]");
    args >> bytes;
    P2PLink* link = LinkManager::instance()->findLink(id, false, nullptr);
    if (link == nullptr) return say("send none");
    ACE_Message_Block* block = zvtest::dataLinkMessage(name.c_str(), bytes);
    const int result = link->sendData_tl(block, nullptr);
    block->release();
    link->release_ref();
    say("send " + std::to_string(result));
  }

  const std::string source_;
  zvtest::RecordingSourcePoint point_;
  std::vector<P2PLink*> opened_;
};

}  // namespace

int main(int argc, char** argv) {
  zvtest::SourceNode start;
  start.source = "3535353535353535353535353535353535353535";
  const int up = zvtest::startSourceNode(argc, argv, "linkrel_node", &onLinkState, start);
  if (up != 0) return up;
  const std::string& source = start.source;
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  FloodLinkRelation* relation = FloodLinkRelation::instance();
  relation->init();
  FloodLinkRelation::setEraseSeedHook(&onErase);
  int status = 0;
  {
    Host host(source);
    zvtest::runSourceNode(start, host, &say);
    net->fini();
    relation->fini();
  }
  FloodLinkRelation::setEraseSeedHook(nullptr);
  P2PLink::setStateObserver(nullptr);
  P2P::Util::ZVApp::stopApp();
  return status;
}
