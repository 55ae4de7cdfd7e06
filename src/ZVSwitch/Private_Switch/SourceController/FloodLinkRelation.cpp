/*
 * Records which data links belong to which command link and which source point a link serves, and
 * uses this to route messages and take links down. bindCmdDataLink fills cmdLinks_, dataLinks_ and
 * linkSources_ together under lock_, and closeLink empties them together. handle_data looks up a
 * link's source point there and picks its download or upload part by the first node's name. When a
 * link closes, onStateChange posts a message, and onMessage then runs closeLink.
 */
#include "Private_Switch/SourceController/FloodLinkRelation.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <atomic>
#include <cstring>

#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Network/P2PLink.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Network/XMLNode.h"
#include "Private_Network/XMLProtocolInput.h"
#include "Private_Switch/Cmd/CmdKickLink.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/DataFlowManager.h"
#include "Private_Switch/SourceController/FloodSPConnectionBase.h"
#include "Private_Switch/SourceController/FloodSPDataDownloadBase.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"
#include "Private_Switch/SourceController/FloodSPUploadBase.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/MessageManager.h"

namespace P2P {
namespace Switch {

using P2P::Network::LinkManager;
using P2P::Network::P2PLink;

namespace {

typedef ACE_Guard<ACE_Thread_Mutex> Guard;

// Stands for an unknown node in closeLink, which then reports no lost command link to the
// connection part.
const char* const kNoNode = "N/A";
const uint8_t KICK_NOW = 3;

void logEraseNotBuilt(std::vector<std::string>& uuids) {
  ACE_ERROR((LM_ERROR,
             "[FloodLinkRelation::handle_data]UU with %u uuids from a local peer: seed erasing is not built yet, "
             "nothing erased\n",
             static_cast<unsigned>(uuids.size())));
}

std::atomic<FloodLinkRelation::EraseSeedHook> g_eraseSeed{&logEraseNotBuilt};

// The link manager's link of id, with a reference for the caller, or null.
P2PLink* findLink(uint32_t id) {
  LinkManager* manager = LinkManager::instance();
  return manager != nullptr ? manager->findLink(id, false, nullptr) : nullptr;
}

// id names a link of the link manager that has not closed; a reference on it
// is registered with callBack when one is given.
bool liveLink(uint32_t id, P2P::Network::TransportLayerCallBack* callBack) {
  // The callback is registered while the reference is held and only on a link found alive; a link
  // that closes right after is caught by the second check in bindCmdDataLink.
  P2PLink* link = findLink(id);
  if (link == nullptr) return false;
  const bool alive = link->getInternalStates() != P2PLink::STATE_ERROR &&
                     link->getConState() != P2P::Network::TransportLayer::STATE_CLOSED;
  if (alive && callBack != nullptr) link->registerCallBack(callBack);
  link->release_ref();
  return alive;
}

void closeInManager(uint32_t id) {
  LinkManager* manager = LinkManager::instance();
  if (manager != nullptr) manager->closeLink(id);
}

// Removes each occurrence of id, because bindCmdDataLink appends without looking for duplicates:
// taking 7 from {7, 8, 7} leaves {8}.
void eraseFrom(std::vector<uint32_t>& links, uint32_t id) {
  for (auto it = links.begin(); it != links.end();) {
    if (*it == id) {
      it = links.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

FloodLinkRelation* FloodLinkRelation::instance() { return FloodLinkRelationSingleton::getInstance(); }

// A null hook brings back the logging default, so the stored pointer is never null and handle_data
// can call it unchecked.
void FloodLinkRelation::setEraseSeedHook(EraseSeedHook hook) {
  g_eraseSeed.store(hook != nullptr ? hook : &logEraseNotBuilt);
}

FloodLinkRelation::FloodLinkRelation() : registered_(false) {}

FloodLinkRelation::~FloodLinkRelation() {
  Guard guard(lock_);
  for (auto& e : cmdLinks_) delete e.second;
  cmdLinks_.clear();
  dataLinks_.clear();
  linkSources_.clear();
}

// ---- start and stop ----

int FloodLinkRelation::init() {
  // Without this registration the messages sent by post would not reach onMessage, and closed
  // links would stay in the tables. registered_ keeps fini from deregistering twice.
  P2P::System::MessageManager* mm = P2P::System::MessageManager::instance();
  if (mm == nullptr || mm->registerHandler(this) < 0) return -1;
  registered_ = true;
  return 0;
}

int FloodLinkRelation::fini() {
  P2P::System::MessageManager* mm = P2P::System::MessageManager::instance();
  if (mm != nullptr && registered_) mm->deRegisterHandler(getMsgHandle());
  registered_ = false;
  return 0;
}

// ---- transport callback ----

int FloodLinkRelation::handle_data(ACE_Message_Block* block, P2P::Network::TransportLayer* layer, ACE_INET_Addr*) {
  // Messages that cannot be placed give -1: no P2PLink, no source bound to the link, a source
  // point not running, or no leading name.
  P2PLink* link = dynamic_cast<P2PLink*>(layer);
  if (link == nullptr || block == nullptr) return -1;
  const uint32_t id = link->getIdentity();
  // Room for a uuid, so that the copy under the lock allocates nothing.
  std::string uuid;
  uuid.reserve(64);
  if (getSourceByLink(id, uuid) < 0) return -1;
  FloodSPManager* manager = FloodSPManager::instance();
  FloodSPSmartPt sp;
  if (manager == nullptr || manager->getSP(uuid.c_str(), sp) < 0 || sp.empty()) return -1;
  if (sp->getState() != FloodSourcePoint::STATE_RUNNING) return -1;

  P2P::Network::XMLProtocolInput input(block, -1);
  std::vector<P2P::Network::XMLNode*>& nodes = input.getNodeList();
  if (!input.goodbit() || nodes.empty()) return -1;
  P2P::Network::XMLNode* first = nodes.front();
  if (first->isNoName()) return -1;
  const char* name = first->getName();
  if (std::strcmp(name, "SD") == 0 || std::strcmp(name, "MD") == 0) {
    FloodSPDataDownloadBase* download = sp->getDataDownload();
    // name[0] tells the kinds apart, 'S' or 'M' here and 'D', 'P' or 'L' below. The iterators
    // start at the name node itself.
    return download != nullptr ? download->onDataLinkMessage(id, name[0], nodes.begin(), nodes.end()) : -1;
  }
  if (std::strcmp(name, "DR") == 0 || std::strcmp(name, "PP") == 0 || std::strcmp(name, "LI") == 0) {
    FloodSPUploadBase* upload = sp->getUpload();
    return upload != nullptr ? upload->onDataLinkMessage(id, name[0], nodes.begin(), nodes.end()) : -1;
  }
  if (std::strcmp(name, "UU") == 0) {
    P2P::Network::ProtoAny any;
    any.set(block);
    std::vector<std::string> uuids;
    any.getUUIDVec(uuids);
    // The list goes on to erase every other package the node holds; only a
    // process of this machine may hand one in.
    const ACE_INET_Addr from = link->getPeerAddress();
    if (!P2P::Network::NetworkUtil::isLocalMachineIP(from)) {
      char text[64] = {0};
      from.addr_to_string(text, sizeof text);
      ACE_ERROR((LM_ERROR,
                 "[FloodLinkRelation::handle_data]UU with %u uuids on link %u from %C refused: not an address of this "
                 "machine\n",
                 static_cast<unsigned>(uuids.size()), id, text));
      return -1;
    }
    g_eraseSeed.load()(uuids);
    return 0;
  }
  return -1;
}

int FloodLinkRelation::handle_command(P2P::Network::Command* command, P2P::Network::TransportLayer* layer,
                                      ACE_INET_Addr* peer) {
  return TransportLayerCallBack::handle_command(command, layer, peer);
}

const char* FloodLinkRelation::getInstanceName() { return "theFloodLinkRelation"; }

int FloodLinkRelation::close(P2P::Network::TransportLayer*) { return 0; }

void FloodLinkRelation::onStateChange(P2P::Network::TransportLayer* layer,
                                      P2P::Network::TransportLayer::CONNECTIONSTATE state) {
  // closeLink takes lock_ and calls into the registry and the source point's parts, while this
  // runs inside a call from the transport; posting a message moves that work to onMessage.
  if (state != P2P::Network::TransportLayer::STATE_CLOSED) return;
  P2PLink* link = dynamic_cast<P2PLink*>(layer);
  if (link != nullptr) post(MSG_LINK_DOWN, link->getIdentity());
}

int FloodLinkRelation::do_error(P2P::Network::TransportLayer*, P2P::System::ErrorCode) { return 0; }

void FloodLinkRelation::post(unsigned int type, uint32_t link) {
  P2P::System::MessageManager* mm = P2P::System::MessageManager::instance();
  // The link number travels inside the pointer value, so there is no memory to free; onMessage
  // turns it back by the reverse casts.
  if (mm != nullptr) mm->postMessage(getMsgHandle(), type, reinterpret_cast<void*>(static_cast<uintptr_t>(link)));
}

void FloodLinkRelation::onMessage(P2P::System::Message* msg) {
  if (msg == nullptr) return;
  const uint32_t link = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(msg->parameter));
  // The flag says whether the link manager still has to close the link: not for one reported
  // closed, but for one that kickCmdLink queued.
  if (msg->type == MSG_LINK_DOWN) {
    closeLink(link, true);
  } else if (msg->type == MSG_CLOSE_LINK) {
    closeLink(link, false);
  }
}

// ---- bindings ----

int FloodLinkRelation::bindCmdDataLink(uint32_t cmdLink, const std::vector<uint32_t>& dataLinks, const char* srcUuid,
                                       bool) {
  // The first check that fails sets the error code. liveLink comes last because it also registers
  // this object as the link's callback, which a refused source point should not bring about.
  int refusal = 0;
  {
    FloodSPManager* manager = FloodSPManager::instance();
    FloodSPSmartPt sp;
    if (srcUuid == nullptr || manager == nullptr || manager->getSP(srcUuid, sp) < 0 || sp.empty()) {
      refusal = ERR_NO_SOURCE_POINT;
    } else if (sp->getState() == FloodSourcePoint::STATE_STOPPING ||
               sp->getState() == FloodSourcePoint::STATE_STOPPED) {
      refusal = ERR_SOURCE_POINT_STOPPING;
    } else if (!liveLink(cmdLink, this)) {
      refusal = ERR_CMD_LINK;
    }
  }
  if (refusal != 0) {
    closeBindLink(cmdLink, dataLinks);
    P2P::System::ErrorCode::setLastErrorCode(P2P::System::ErrorCode::TYPE_NETWORK, refusal);
    return -1;
  }
  // Links before a failing one keep the relation as their callback.
  bool dataLinkFailed = false;
  for (uint32_t l : dataLinks) {
    if (!liveLink(l, this)) {
      dataLinkFailed = true;
      break;
    }
  }

  bool closeAll = false;
  {
    Guard guard(lock_);
    if (dataLinkFailed) {
      // A command link already carrying data links keeps them and stays open.
      auto it = cmdLinks_.find(cmdLink);
      closeAll = it == cmdLinks_.end() || it->second == nullptr || it->second->empty();
    } else {
      // The reference is to the slot in the map, so the new vector is stored there. A second
      // binding adds to the first: with 5 holding {8}, binding {9} gives {8, 9}. emplace leaves an
      // existing entry alone, so a link already bound keeps its first owner and source.
      std::vector<uint32_t>*& bound = cmdLinks_[cmdLink];
      if (bound == nullptr) bound = new std::vector<uint32_t>();
      bound->insert(bound->end(), dataLinks.begin(), dataLinks.end());
      linkSources_.emplace(cmdLink, srcUuid);
      for (uint32_t l : dataLinks) {
        dataLinks_.emplace(l, cmdLink);
        linkSources_.emplace(l, srcUuid);
      }
    }
  }
  if (!dataLinkFailed) {
    // A link that closed after it took the relation as its callback may have
    // been torn down before it entered the tables: it would stay bound.
    if (!liveLink(cmdLink, nullptr)) post(MSG_LINK_DOWN, cmdLink);
    for (uint32_t l : dataLinks)
      if (!liveLink(l, nullptr)) post(MSG_LINK_DOWN, l);
    return 0;
  }
  if (closeAll) closeBindLink(cmdLink, dataLinks);
  P2P::System::ErrorCode::setLastErrorCode(P2P::System::ErrorCode::TYPE_NETWORK, ERR_DATA_LINK);
  return -1;
}

namespace {
// The innermost DeferredClose scope of this thread, or null when links are to be closed at once.
thread_local FloodLinkRelation::DeferredClose* t_deferredClose = nullptr;
}  // namespace

// Scopes nest: the constructor remembers the outer one and the destructor puts it back, so they
// must be destroyed in reverse order on the thread that made them.
FloodLinkRelation::DeferredClose::DeferredClose() : outer_(t_deferredClose) { t_deferredClose = this; }

FloodLinkRelation::DeferredClose::~DeferredClose() {
  t_deferredClose = outer_;
  for (uint32_t l : links_) closeInManager(l);
}

void FloodLinkRelation::closeBindLink(uint32_t cmdLink, const std::vector<uint32_t>& dataLinks) {
  // While a scope is open on this thread, a caller still finds its links unclosed after
  // bindCmdDataLink has failed; they are closed when the scope ends.
  if (DeferredClose* deferred = t_deferredClose) {
    deferred->links_.push_back(cmdLink);
    deferred->links_.insert(deferred->links_.end(), dataLinks.begin(), dataLinks.end());
    return;
  }
  closeInManager(cmdLink);
  for (uint32_t l : dataLinks) closeInManager(l);
}

// ACE_GUARD_RETURN gives -1 if the lock cannot be taken, so callers see that case as an unbound
// link. uuid is written only on success.
int FloodLinkRelation::getSourceByLink(uint32_t link, std::string& uuid) {
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, lock_, -1);
  auto it = linkSources_.find(link);
  if (it == linkSources_.end()) return -1;
  uuid = it->second;
  return 0;
}

int FloodLinkRelation::getCmdLink(uint32_t dataLink, uint32_t& cmdLink) {
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, lock_, -1);
  auto it = dataLinks_.find(dataLink);
  if (it == dataLinks_.end()) return -1;
  cmdLink = it->second;
  return 0;
}

int FloodLinkRelation::getDataLink(uint32_t cmdLink, std::vector<uint32_t>& dataLinks) {
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, lock_, -1);
  // Appends to dataLinks without clearing it. A command link bound without data links gives 0 and
  // adds nothing, so callers check for an empty list before using front.
  auto it = cmdLinks_.find(cmdLink);
  if (it == cmdLinks_.end() || it->second == nullptr) return -1;
  dataLinks.insert(dataLinks.end(), it->second->begin(), it->second->end());
  return 0;
}

void FloodLinkRelation::getCmdDataLinkMap(const char*, const std::vector<uint32_t>& cmdLinks, CmdDataLinkMap& out) {
  ACE_GUARD(ACE_Thread_Mutex, guard, lock_);
  for (uint32_t c : cmdLinks) {
    auto it = cmdLinks_.find(c);
    // Command links without data links get no entry, and one already in out is kept. The vectors
    // are copies made with new, which the caller has to delete.
    if (it == cmdLinks_.end() || it->second == nullptr || it->second->empty() || out.count(c) != 0) continue;
    out[c] = new std::vector<uint32_t>(*it->second);
  }
}

// ---- tear-down ----

void FloodLinkRelation::closeLink(uint32_t link, bool alreadyDown) {
  std::string uuid;
  std::string nodeUuid = kNoNode;
  bool wasCmdLink = false;
  std::vector<uint32_t> removedData;
  uint32_t cmdOfData = 0;
  P2P::Network::NodeSmartPt peer;
  uint32_t linkType = 0;
  {
    Guard guard(lock_);
    auto source = linkSources_.find(link);
    // Unknown or already removed links end here, which lets closeLink be called twice for one
    // link.
    if (source == linkSources_.end()) return;
    uuid = source->second;
    ConnLinkManager* registry = ConnLinkManager::instance();
    auto cmd = cmdLinks_.find(link);
    if (cmd != cmdLinks_.end()) {
      wasCmdLink = true;
      if (cmd->second != nullptr) removedData = *cmd->second;
      if (registry != nullptr) {
        std::string node;
        // The registry is called with lock_ held, so nothing it does in these calls may come back
        // to a method here that locks.
        registry->removeCmdLink(uuid.c_str(), link, node, !alreadyDown);
        if (!node.empty()) nodeUuid = node;
        registry->removeDataLink(uuid.c_str(), removedData);
      }
      delete cmd->second;
      cmdLinks_.erase(cmd);
      linkSources_.erase(link);
      for (uint32_t d : removedData) {
        dataLinks_.erase(d);
        linkSources_.erase(d);
      }
    } else {
      removedData.push_back(link);
      auto data = dataLinks_.find(link);
      // cmdOfData stays 0 for a data link without an owner, and the loss is then not reported to
      // the connection part.
      if (data != dataLinks_.end()) cmdOfData = data->second;
      if (registry != nullptr) registry->removeDataLink(uuid.c_str(), link, cmdOfData, peer, linkType);
      linkSources_.erase(link);
      if (data != dataLinks_.end()) dataLinks_.erase(data);
      auto owner = cmdLinks_.find(cmdOfData);
      if (owner != cmdLinks_.end() && owner->second != nullptr) eraseFrom(*owner->second, link);
    }
  }

  // lock_ is free from here on, so the source point's parts can ask for bindings; they find this
  // link already gone.
  FloodSPManager* manager = FloodSPManager::instance();
  FloodSPSmartPt sp;
  if (manager != nullptr && manager->getSP(uuid.c_str(), sp) >= 0 && !sp.empty()) {
    FloodSPDataDownloadBase* download = sp->getDataDownload();
    if (download != nullptr && !removedData.empty()) download->onDataLinksRemoved(removedData);
    if (wasCmdLink) {
      if (sp->getUpload() != nullptr) sp->getUpload()->onCmdLinkRemoved(link);
      if (download != nullptr) download->onCmdLinkRemoved(link);
    }
    FloodSPConnectionBase* connection = sp->getConnection();
    if (!wasCmdLink && peer.node() != nullptr && cmdOfData != 0 && cmdOfData != link && connection != nullptr) {
      uint32_t type = linkType;
      // A TCP data link whose command link is of type LINK_PTCP is reported as LINK_PTCP; if the
      // command link can no longer be found, the type stays LINK_TCP.
      if (type == P2PLink::LINK_TCP) {
        P2PLink* cmd = findLink(cmdOfData);
        if (cmd != nullptr) {
          if (cmd->getLinkType() == P2PLink::LINK_PTCP) type = P2PLink::LINK_PTCP;
          cmd->release_ref();
        }
      }
      connection->onDataLinkLost(cmdOfData, type, 1, peer.node());
    }
    if (nodeUuid != kNoNode && connection != nullptr) connection->onCmdLinkLost(nodeUuid);
  }

  // Closing comes after the tables are cleaned, so a link-down message it causes finds no binding
  // and returns early.
  if (!alreadyDown) {
    if (wasCmdLink) closeInManager(link);
    for (uint32_t d : removedData) closeInManager(d);
  }

  DataFlowManager* flow = DataFlowManager::instance();
  if (flow != nullptr) {
    if (wasCmdLink) flow->cmdLinkRemoved(link);
    if (!removedData.empty()) flow->dataLinkRemoved(removedData);
  }
}

// ---- kicking ----

bool FloodLinkRelation::kickCmdLink(uint32_t link, bool closeNow, bool peerAsked) {
  // True means that the link is closed or its closing is queued on this side; false means that the
  // peer has been sent a CmdKickLink and the link stays bound until it goes down.
  std::string uuid;
  if (getSourceByLink(link, uuid) < 0) {
    // Nothing here to tear down: the link manager alone closes it.
    closeInManager(link);
    return true;
  }
  ConnLinkManager* registry = ConnLinkManager::instance();
  CmdLinkInfo info;
  if (registry == nullptr || registry->getCmdLinkInfo(uuid.c_str(), link, true, info) < 0) {
    closeLink(link, false);
    return true;
  }
  if (info.openedHere != 0) {
    P2P::System::MessageManager* mm = P2P::System::MessageManager::instance();
    // For a link opened here the close is queued, unless the peer asked for it or the message
    // cannot be posted; then it is done at once on this thread.
    if (!peerAsked && mm != nullptr &&
        mm->postMessage(getMsgHandle(), MSG_CLOSE_LINK, reinterpret_cast<void*>(static_cast<uintptr_t>(link))) >= 0)
      return true;
    closeLink(link, false);
    return true;
  }
  if (closeNow) {
    closeLink(link, false);
    return true;
  }
  P2PLink* found = findLink(link);
  P2P::Network::CommandManager* commands = P2P::Network::CommandManager::instance();
  if (found == nullptr || commands == nullptr) {
    if (found != nullptr) found->release_ref();
    closeLink(link, false);
    return true;
  }
  CmdKickLink* kick = new CmdKickLink();
  kick->setOP(KICK_NOW);
  kick->setRequestID(commands->increase());
  commands->sendCommand(kick, found, nullptr);
  kick->release();
  found->release_ref();
  return false;
}

void FloodLinkRelation::removeSP(const char* srcUuid) {
  if (srcUuid == nullptr) return;
  std::vector<uint32_t> links;
  {
    Guard guard(lock_);
    // Collected first because kickCmdLink locks and changes the tables. Data links need no search
    // of their own, as they are removed with their command link.
    for (auto& e : cmdLinks_) {
      auto source = linkSources_.find(e.first);
      if (source != linkSources_.end() && source->second == srcUuid) links.push_back(e.first);
    }
  }
  // peerAsked is passed as true so that links opened here are closed before this returns; a link
  // the peer opened may get a CmdKickLink instead.
  for (uint32_t l : links) kickCmdLink(l, false, true);
}

}  // namespace Switch
}  // namespace P2P
