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
//     start [ROLE [media] [HELD]]     the source point (role ROLE, 4 when
//                                     not given) with its connection part, a
//                                     play part whose stream carries a
//                                     package (a media file with "media")
//                                     and a buffer holding pieces 1 to HELD:
//                                     "started"
//     seed                            the seeding side holds the source
//                                     whole (without its periodic task);
//                                     a peer's request to serve it prints
//                                     "seed start UUID KIND" and nothing
//                                     more: "start" runs the source point.
//                                     "seeding I" (I 1: integrated)
//     candidate A.B.C.D:TCP:UDP K     a relay candidate of the source over
//                                     K (udp or tcp): "candidate"
//     candidates                      the relay candidates the source point
//                                     holds: "candidates U...; T..." (UDP,
//                                     then TCP; "none" for an unset one)
//     links                           the source's command links in the
//                                     link registry, each with the data
//                                     links the relation binds to it, and
//                                     the registry's data-link count:
//                                     "links N registered D; CMD DATA..."
//     pri UUID                        the try priority of an OC node of the
//                                     source: "pri P" (-1: not an OC node)
//     tick                            one tick of the part: "tries N" and
//                                     "; NODE STAGE CMD DATA..." for each
//     advance MS                      the clock seam moves on: "advanced MS"
//     push                            one tick of the upload part (its "PP"
//                                     and "LI" pushes): "pushed R"
//     partners                        the partner table: "partners N L..."
//     partner LINK                    the partner record of command link
//                                     LINK: "partner FLAG GRADE" ("partner
//                                     none" when LINK is no partner)
//     dump                            the partner manager's status line on
//                                     standard output, then "dumped"
//     cwnd N                          getAllAvailCwnd for the first N pieces
//                                     (step and unit the source's step):
//                                     "cwnd SUM; CMD DATA...; ..." with each
//                                     command link's offered data links,
//                                     then "windows W FIRST-LAST..." (the
//                                     window count and ranges)
//     Q (or the end of input)         stops.

#include <csignal>
#include <map>
#include <set>
#include <unordered_map>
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
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/DistUpload.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "Private_Switch/SourceController/FloodSPPlayBase.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPRoleSwitch.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_Switch/SourceController/NodeManager.h"
#include "Private_Switch/SourceController/PartnerManager.h"
#include "Private_Switch/SourceController/SourcePointAccess.h"
#include "Private_Switch/SourceController/SourceStream.h"
#include "common/HostArgs.h"
#include "common/LinkHostCommands.h"
#include "common/PackageSource.h"
#include "common/PrintLine.h"
#include "common/TestBuffer.h"
#include "platform/Clock.h"
#include "platform/Utf.h"

namespace {

using P2P::Network::Command;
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

// The seeding side's starts of source points: said, not made. The console's
// "start" plays the source point the switch would then run.
class SeedStarts : public P2P::Switch::SourcePointAccess {
 public:
  int startSP(const char* uuid, uint16_t kind, int, uint32_t, SourceStream* stream) override {
    // Taken: the stream would be the source point's.
    if (stream != nullptr) stream->release();
    say(std::string("seed start ") + uuid + " " + std::to_string(kind));
    return 0;
  }
  // The console's source point is the console's to stop.
  int stopSP(const char* uuid) override { return 0; }
};

std::string addrText(const ACE_INET_Addr& a) {
  if (a.get_type() != AF_INET || a.get_ip_address() == 0) return "none";
  char text[64];
  return a.addr_to_string(text, sizeof text) == 0 ? text : "none";
}

class Host {
 public:
  explicit Host(const std::string& source) : source_(source) {}
  ~Host() {
    if (seeding_) {
      P2P::Switch::DistController::instance()->getSeed()->fini();
      P2P::Switch::SourcePointAccess::setForTesting(nullptr);
    }
    if (sp_ != nullptr) {
      sp_->stop();
      P2P::Switch::FloodSPManager::instance()->releaseSP(source_.c_str(), false);
      sp_->release();
    }
  }

  void run(const std::string& word, std::istringstream& args) {
    if (word == "firewall") {
      say(zvtest::firewallCommand(args));
    } else if (word == "peer") {
      say(zvtest::peerCommand(source_, args));
    } else if (word == "start") {
      start(args);
    } else if (word == "seed") {
      seed();
    } else if (word == "candidate") {
      candidate(args);
    } else if (word == "candidates") {
      candidates();
    } else if (word == "links") {
      say(zvtest::linksCommand(source_));
    } else if (word == "pri") {
      std::string uuid;
      if (!(args >> uuid)) return say("error: pri UUID");
      say("pri " + std::to_string(P2P::Switch::NodeManager::instance()->getOcTryPriForTesting(source_.c_str(),
                                                                                              uuid.c_str())));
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
    } else if (word == "push") {
      if (sp_ == nullptr || sp_->getUpload() == nullptr) return say("error: not started");
      say("pushed " + std::to_string(sp_->getUpload()->tick()));
    } else if (word == "partners") {
      say(zvtest::partnersCommand(source_, false));
    } else if (word == "dump") {
      say(zvtest::partnersCommand(source_, true));
    } else if (word == "partner") {
      uint32_t link = 0;
      if (!(args >> link)) return say("error: partner LINK");
      partner(link);
    } else if (word == "cwnd") {
      unsigned long count = 0;
      if (!(args >> count) || count == 0) return say("error: cwnd N");
      cwnd(count);
    } else {
      say("error: unknown command " + word);
    }
  }

 private:
  void start(std::istringstream& args) {
    if (sp_ != nullptr) return say("error: started already");
    int role = 4;
    uint64_t held = 0;
    std::string word;
    bool media = false;
    if (args >> role) {
      while (args >> word) {
        if (word == "media")
          media = true;
        else
          held = std::stoull(word);
      }
    } else {
      role = 4;
    }
    sp_ = new P2P::Switch::FloodSourcePoint(source_);
    sp_->setRS(zvtest::hostRsList());
    P2P::Switch::FloodSPParts parts;
    parts.role.reset(new P2P::Switch::FloodSPRoleSwitch(role, true, sp_));
    P2P::Network::Source source;
    zvtest::fillPackageSource(source, source_);
    if (media) source.setAttrEx("tallpack", "0");
    SourceStream* stream = new SourceStream();
    stream->setSource(source);
    parts.play.reset(new P2P::Switch::FloodSPPlayBase(sp_, stream, false));
    stream->release();
    zvtest::TestBuffer* buffer = new zvtest::TestBuffer();
    if (held > 0) buffer->setHeld(P2P::Switch::TandemSet{P2P::Network::IndexTandem(1, held)});
    parts.buffer.reset(buffer);
    // Nothing served: the upload part only pushes the held ranges.
    parts.upload.reset(new P2P::Switch::DistUpload(sp_, nullptr));
    conn_ = new P2P::Switch::DistConnection(sp_);
    parts.connection.reset(conn_);
    sp_->adoptParts(parts);
    sp_->setState(P2P::Switch::FloodSourcePoint::STATE_RUNNING);
    // Registered, so that the link relation binds links of the source.
    sp_->addref();
    if (P2P::Switch::FloodSPManager::instance()->insertSP(sp_) != 0) sp_->release();
    say("started");
  }

  void seed() {
    P2P::Switch::DistController* dist = P2P::Switch::DistController::instance();
    // Created only: its periodic task would need the switch's source-point pool.
    dist->initSeed(false);
    P2P::Switch::DistSeed* seeding = dist->getSeed();
    if (seeding == nullptr) return say("error: no seeding side");
    seeding->setRunningForTesting();
    seeding->setZvSlicePIS(source_, P2P::Switch::TandemSet{P2P::Network::IndexTandem(1, 8)});
    if (!seeding_) P2P::Switch::SourcePointAccess::setForTesting(&starts_);
    seeding_ = true;
    say(std::string("seeding ") + (seeding->isIntegratedSrc(source_.c_str()) ? "1" : "0"));
  }

  void candidate(std::istringstream& args) {
    std::string address, kind;
    Proto_Addr addr;
    if (sp_ == nullptr) return say("error: not started");
    if (!(args >> address >> kind) || addr.setAddr(address.c_str(), false) != 0 || (kind != "udp" && kind != "tcp"))
      return say("error: candidate A.B.C.D:TCP:UDP udp|tcp");
    const ACE_INET_Addr none;
    if (kind == "udp")
      sp_->addRelayCandidate(addr.getUDPAddr(), none);
    else
      sp_->addRelayCandidate(none, addr.getTCPAddr());
    say("candidate");
  }

  void candidates() {
    if (sp_ == nullptr) return say("error: not started");
    std::vector<ACE_INET_Addr> udp, tcp;
    sp_->getRelayCandidates(udp, tcp);
    std::string line = "candidates";
    for (const ACE_INET_Addr& a : udp) line += " " + addrText(a);
    line += ";";
    for (const ACE_INET_Addr& a : tcp) line += " " + addrText(a);
    say(line);
  }

  void partner(uint32_t link) {
    P2P::Switch::PartnerManager* manager = P2P::Switch::ConnLinkManager::instance()->getPartnerManager(source_.c_str());
    if (manager == nullptr) return say("error: no partner manager");
    uint8_t flag = 0, grade = 0;
    if (manager->getPartnerForTesting(link, flag, grade))
      say("partner " + std::to_string(flag) + " " + std::to_string(grade));
    else
      say("partner none");
    manager->release();
  }

  void cwnd(unsigned long count) {
    const uint32_t step = 4096;  // fillPackageSource's step
    std::set<uint64_t> needed;
    for (unsigned long k = 0; k < count; ++k) needed.insert(1 + k * step);
    std::unordered_map<uint32_t, uint32_t> dataToCmd;
    std::unordered_map<uint32_t, P2P::Switch::ACTransferStatus*> statuses;
    P2P::Switch::CwndOrder order;
    std::unordered_map<uint32_t, P2P::Switch::WindowMap*> windows;
    const uint32_t sum = P2P::Switch::ConnLinkManager::instance()->getAllAvailCwnd(
        source_.c_str(), false, false, true, needed, step, step, {}, {}, {}, dataToCmd, statuses, order, windows);
    std::map<uint32_t, std::set<uint32_t>> byCmd;
    for (const auto& d : dataToCmd) byCmd[d.second].insert(d.first);
    std::string line = "cwnd " + std::to_string(sum);
    for (const auto& c : byCmd) {
      line += "; " + std::to_string(c.first);
      for (uint32_t d : c.second) line += " " + std::to_string(d);
    }
    size_t windowCount = 0;
    std::string ranges;
    for (auto& w : windows) {
      for (const auto& key : *w.second) {
        windowCount += key.second.size();
        for (const P2P::Network::IndexTandem& t : key.second)
          ranges += " " + std::to_string(t.first) + "-" + std::to_string(t.second);
      }
      delete w.second;
    }
    for (auto& st : statuses) delete st.second;
    say(line);
    say("windows " + std::to_string(windowCount) + ranges);
  }

  const std::string source_;
  P2P::Switch::FloodSourcePoint* sp_ = nullptr;     // one reference of ours
  P2P::Switch::DistConnection* conn_ = nullptr;    // the source point's
  SeedStarts starts_;
  bool seeding_ = false;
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
