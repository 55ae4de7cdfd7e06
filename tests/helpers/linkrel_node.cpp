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
#include "Private_Network/P2PLink.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "common/PrintLine.h"
#include "common/HostArgs.h"
#include "common/LinkHostCommands.h"
#include "common/RecordingParts.h"
#include "platform/Utf.h"

namespace {

using P2P::Network::LinkManager;
using P2P::Network::P2PLink;
using P2P::Switch::FloodLinkRelation;

void say(const std::string& line) { zvtools::printLine(line); }

void onErase(std::vector<std::string>& uuids) { say("erase " + std::to_string(uuids.size())); }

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
      say(zvtest::openLinkCommand(args, opened_));
    } else if (word == "bind") {
      say(zvtest::bindLinksCommand(source_, args));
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
  zvtools::HostArgs args;
  std::string source = "3535353535353535353535353535353535353535";
  for (int i = 1; i < argc; ++i) {
    const zvtools::HostArgResult shared = zvtools::takeHostArg(argc, argv, i, args);
    if (shared == zvtools::HOST_ARG_TAKEN) continue;
    if (shared == zvtools::HOST_ARG_OTHER && std::strcmp(argv[i], "--source") == 0 && i + 1 < argc) {
      source = argv[++i];
      continue;
    }
    std::fprintf(stderr, "usage: %s --workdir DIR --ip A.B.C.D --rs IP:TCP:UDP [--source UUID]\n", argv[0]);
    return 2;
  }
  sigset_t stops;
  const int started = zvtest::startLinkHost("linkrel_node", args, stops);
  if (started != 0) return started;
  FloodLinkRelation* relation = FloodLinkRelation::instance();
  relation->init();
  FloodLinkRelation::setEraseSeedHook(&onErase);
  int status = 0;
  {
    Host host(source);
    zvtest::runLinkHostConsole(stops, [&host](const std::string& word, std::istringstream& line) { host.run(word, line); });
    P2P::Network::NetworkController::instance()->fini();
    relation->fini();
  }
  FloodLinkRelation::setEraseSeedHook(nullptr);
  P2PLink::setStateObserver(nullptr);
  P2P::Util::ZVApp::stopApp();
  return status;
}
