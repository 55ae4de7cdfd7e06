#ifndef ZV_TOOLS_SOURCELINKSDUMP_H
#define ZV_TOOLS_SOURCELINKSDUMP_H

// Console key 'K' of a node host: one line per source point with its
// command links and the data links bound to each, every link with its
// type (P2PLink::LINKTYPE; 0 when the link manager no longer holds it):
//   "links UUID: CMD/T DATA/T DATA/T; CMD/T ..."
// Registered on the host's thread after the core started, removed before
// it stops; run on the console menu's thread. Header only.

#include <list>
#include <string>
#include <vector>

#include "Private_Network/LinkManager.h"
#include "Private_Network/P2PLink.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Util/ZVApp.h"
#include "common/PrintLine.h"

namespace zvtools {

class SourceLinksDump : public P2P::Util::ConsoleCmd {
 public:
  static const char KEY = 'K';

  void install() { P2P::Util::ZVApp::registerConsoleCmd(KEY, "Links of sources", this); }
  void remove() { P2P::Util::ZVApp::unregisterConsoleCmd(KEY); }

  void run_cmd(char) override {
    std::list<std::string> sources;
    P2P::Switch::FloodSPManager::instance()->getAllSPUUID(sources);
    for (const std::string& uuid : sources) printLine(line(uuid));
  }

  static std::string line(const std::string& uuid) {
    std::vector<uint32_t> cmds;
    P2P::Switch::ConnLinkManager::instance()->getAllCmdLink(uuid.c_str(), true, cmds);
    std::string out = "links " + uuid + ":";
    const char* separator = " ";
    for (uint32_t cmd : cmds) {
      out += separator + withType(cmd);
      std::vector<uint32_t> data;
      P2P::Switch::FloodLinkRelation* relation = P2P::Switch::FloodLinkRelation::instance();
      if (relation != nullptr) relation->getDataLink(cmd, data);
      for (uint32_t d : data) out += " " + withType(d);
      separator = "; ";
    }
    return out;
  }

 private:
  static std::string withType(uint32_t id) {
    P2P::Network::LinkManager* manager = P2P::Network::LinkManager::instance();
    P2P::Network::P2PLink* link = manager != nullptr ? manager->findLink(id, false, nullptr) : nullptr;
    const int type = link != nullptr ? static_cast<int>(link->getLinkType()) : 0;
    if (link != nullptr) link->release_ref();
    return std::to_string(id) + "/" + std::to_string(type);
  }
};

}  // namespace zvtools

#endif
