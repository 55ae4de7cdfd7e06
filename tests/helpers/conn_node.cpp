// A node for the connection part's tests: the process services, the network
// with family 3, the link relation and, once asked, one source point whose
// connection part is the switch's own, ticked on command.
// Usage: conn_node --workdir DIR --ip A.B.C.D --rs IP:TCP:UDP
//   Prints "node UUID on ADDRESS" once up, "link ID type T peer PEERID STATE"
//   whenever a link changes state and "command PREFIX/ID" for every family-3
//   command it decodes. Reads lines from standard input:
//     firewall F NAT                  this node's firewall byte and NAT type
//                                     for the root servers: "firewall F NAT"
//     peer UUID A.B.C.D:TCP:UDP F NAT a candidate of the source, with its
//                                     address, firewall byte and NAT type:
//                                     "peer RESULT"
//     start                           the source point (role 4) with its
//                                     connection part: "started"
//     tick                            one tick of the part: "tries N" and
//                                     "; NODE STAGE CMD DATA..." for each
//     advance MS                      the clock seam moves on: "advanced MS"
//     Q (or the end of input)         stops.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Private_Network/Cmd/Command.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/P2PLink.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Switch/DistControl/DistConnection.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPRoleSwitch.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_Switch/SourceController/NodeManager.h"
#include "common/HostArgs.h"
#include "common/LinkHostCommands.h"
#include "common/PrintLine.h"
#include "platform/Clock.h"
#include "platform/Utf.h"

namespace {

using P2P::Network::Command;
using P2P::Network::NodeInformation;
using P2P::Network::P2PLink;
using P2P::Network::Proto_Addr;

void say(const std::string& line) { zvtools::printLine(line); }

void onLinkState(P2PLink* link, unsigned short state) {
  say("link " + std::to_string(link->getIdentity()) + " type " + std::to_string(link->getLinkType()) + " peer " +
      std::to_string(link->getPeerLinkIdentity()) + " " + zv::platform::toUtf8(link->stateName(state)));
}

// Family 3 as the switch registers it, saying which commands it decoded.
class CountingFactory : public P2P::Switch::CommandSwitchFactory {
 public:
  Command* decoded(std::vector<P2P::Network::XMLNode*>& nodes, P2P::Network::CmdID_Prefix prefix,
                   uint16_t id) override {
    Command* command = CommandSwitchFactory::decoded(nodes, prefix, id);
    if (command != nullptr) say("command " + std::to_string(static_cast<int>(prefix)) + "/" + std::to_string(id));
    return command;
  }
};

class Host {
 public:
  explicit Host(const std::string& source) : source_(source) {}
  ~Host() {
    if (sp_ == nullptr) return;
    sp_->stop();
    P2P::Switch::FloodSPManager::instance()->releaseSP(source_.c_str(), false);
    sp_->release();
  }

  void run(const std::string& word, std::istringstream& args) {
    if (word == "firewall") {
      int firewall = 0, nat = 0;
      if (!(args >> firewall >> nat)) return say("error: firewall F NAT");
      std::vector<Proto_Addr> rs = zvtest::hostRsList();
      NodeInformation* local = NodeInformation::instance();
      local->setFirewallValue(rs, static_cast<unsigned char>(firewall));
      local->setNATType(rs, static_cast<unsigned char>(nat));
      say("firewall " + std::to_string(firewall) + " " + std::to_string(nat));
    } else if (word == "peer") {
      peer(args);
    } else if (word == "start") {
      start();
    } else if (word == "tick") {
      if (conn_ == nullptr) return say("error: not started");
      conn_->tick();
      std::vector<P2P::Switch::DistConnection::TryView> tries = conn_->getTries();
      std::string line = "tries " + std::to_string(tries.size());
      for (const auto& t : tries) {
        line += "; " + t.nodeUuid + " " + std::to_string(t.stage) + " " + std::to_string(t.cmdLink);
        for (uint32_t d : t.dataLinks) line += " " + std::to_string(d);
      }
      say(line);
    } else if (word == "advance") {
      unsigned long ms = 0;
      if (!(args >> ms)) return say("error: advance MS");
      zv::platform::advanceClock(ms);
      say("advanced " + std::to_string(ms));
    } else {
      say("error: unknown command " + word);
    }
  }

 private:
  void peer(std::istringstream& args) {
    std::string uuid, address;
    int firewall = 0, nat = 0;
    Proto_Addr addr;
    if (!(args >> uuid >> address >> firewall >> nat) || addr.setAddr(address.c_str(), false) != 0)
      return say("error: peer UUID A.B.C.D:TCP:UDP F NAT");
    std::vector<Proto_Addr> rs = zvtest::hostRsList();
    NodeInformation* node = new NodeInformation();
    node->setUUID(uuid);
    node->setLocalAddr(addr);
    node->setRemoteAddr(rs, addr);
    node->setFirewallValue(rs, static_cast<unsigned char>(firewall));
    node->setNATType(rs, static_cast<unsigned char>(nat));
    const int result = P2P::Switch::NodeManager::instance()->addNode(source_.c_str(), node, 255);
    node->release_ref();
    say("peer " + std::to_string(result));
  }

  void start() {
    if (sp_ != nullptr) return say("error: started already");
    sp_ = new P2P::Switch::FloodSourcePoint(source_);
    sp_->setRS(zvtest::hostRsList());
    P2P::Switch::FloodSPParts parts;
    parts.role.reset(new P2P::Switch::FloodSPRoleSwitch(4, true, sp_));
    conn_ = new P2P::Switch::DistConnection(sp_);
    parts.connection.reset(conn_);
    sp_->adoptParts(parts);
    sp_->setState(P2P::Switch::FloodSourcePoint::STATE_RUNNING);
    // Registered, so that the link relation binds links of the source.
    sp_->addref();
    if (P2P::Switch::FloodSPManager::instance()->insertSP(sp_) != 0) sp_->release();
    say("started");
  }

  const std::string source_;
  P2P::Switch::FloodSourcePoint* sp_ = nullptr;     // one reference of ours
  P2P::Switch::DistConnection* conn_ = nullptr;    // the source point's
};

}  // namespace

int main(int argc, char** argv) {
  zvtools::HostArgs args;
  for (int i = 1; i < argc; ++i) {
    if (zvtools::takeHostArg(argc, argv, i, args) == zvtools::HOST_ARG_TAKEN) continue;
    std::fprintf(stderr, "usage: %s --workdir DIR --ip A.B.C.D --rs IP:TCP:UDP\n", argv[0]);
    return 2;
  }
  sigset_t stops;
  const int started = zvtest::startLinkHost("conn_node", args, stops);
  if (started != 0) return started;
  // Its own state lines: the tests look at the links' kinds.
  P2PLink::setStateObserver(&onLinkState);
  CountingFactory* family = new CountingFactory();
  if (family->registerToFactory() < 0) delete family;
  P2P::Switch::FloodLinkRelation* relation = P2P::Switch::FloodLinkRelation::instance();
  relation->init();
  {
    Host host("5252525252525252525252525252525252525252");
    zvtest::runLinkHostConsole(stops, [&host](const std::string& word, std::istringstream& line) { host.run(word, line); });
  }
  relation->fini();
  zvtest::stopLinkHost();
  return 0;
}
