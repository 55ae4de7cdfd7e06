#include "Private_Switch/SourceController/RegistrySeam.h"

#include "Private_Network/LinkManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/P2PLink.h"
#include "Private_Switch/Cmd/CmdKickLink.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistRelay/DistRelay.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "Private_Switch/Ground/OCCheck.h"
#include "Private_Switch/Ground/SwitchServices.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"
#include "Private_Switch/SourceController/FloodSPUploadBase.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_Switch/SourceController/LinkVerManager.h"
#include "Private_Switch/SourceController/SourceStream.h"

namespace P2P {
namespace Switch {

namespace {

// sp, or else uuid's source point, into handle; null when there is none.
FloodSourcePoint* pointOf(const std::string& uuid, FloodSourcePoint* sp, FloodSPSmartPt& handle) {
  if (sp != nullptr) return sp;
  FloodSPManager* manager = FloodSPManager::instance();
  if (manager == nullptr || manager->getSP(uuid.c_str(), handle) != 0) return nullptr;
  return handle.get();
}

bool pointFacts(const std::string& uuid, FloodSourcePoint* given, RegistrySPFacts& out) {
  FloodSPSmartPt handle;
  FloodSourcePoint* sp = pointOf(uuid, given, handle);
  if (sp == nullptr) return false;
  const int role = sp->getRoleState();
  if (role >= 0) out.roleState = role;
  FloodSPPlayBase* play = sp->getPlay();
  if (play != nullptr) {
    out.playActive = play->isPlaying();
    SourceStream* stream = play->getSourceStream();
    if (stream != nullptr) {
      const P2P::Network::Source source = stream->getSource();
      out.sourceValid = source.isValid();
      out.mediaPlay = source.forMediaPlay();
      out.downSpeed = stream->getStatDownSpeed();
      out.upSpeed = stream->getStatUpSpeed();
      out.streamReady = stream->isReady();
      out.encrypted = source.getBEncry();
    }
  }
  FloodSPBuffer* buffer = sp->getBuffer();
  if (buffer != nullptr) {
    out.bufferKind = buffer->getBufferKind();
    out.bufferedMs = buffer->getBufferedMs();
    out.byteRate = buffer->getByteRate();
    out.step = buffer->getStep();
    out.position = buffer->getPosition(1);
    out.position2 = buffer->getPosition(2);
    out.curBufferIndex = buffer->getCurBufferIndex();
  }
  FloodSPDataDownloadBase* download = sp->getDataDownload();
  if (download != nullptr) {
    out.requestPosition = download->getCurRequestPos();
    TandemSet requests;
    download->getCurRequestSet(requests);
    if (!requests.empty()) {
      out.requestFirst = requests.begin()->first;
      out.requestLast = requests.rbegin()->second;
    }
  }
  return true;
}

// The controller's NAT lock is a leaf: safe under a registry's lock.
void controllerNATPass(std::vector<P2P::Network::Proto_Addr>& rs, const std::string& nodeUuid,
                       const ACE_INET_Addr& udp) {
  SwitchServices* controller = switchServices();
  if (controller != nullptr) controller->addNATPass(rs, nodeUuid, udp);
}

void managerAddVer(uint32_t link, uint32_t version) {
  P2P::Switch::LinkVerManager* versions = P2P::Switch::LinkVerManager::instance();
  if (versions != nullptr) versions->addLinkVer(link, version);
}

void managerRemoveVer(uint32_t link) {
  P2P::Switch::LinkVerManager* versions = P2P::Switch::LinkVerManager::instance();
  if (versions != nullptr) versions->removeLinkVer(link);
}

bool managerLinkAlive(uint32_t link, uint32_t& type) {
  P2P::Network::LinkManager* manager = P2P::Network::LinkManager::instance();
  if (manager == nullptr) return false;
  P2P::Network::P2PLink* found = manager->findLink(link, false, nullptr);
  if (found == nullptr) return false;
  bool alive = found->getInternalStates() != P2P::Network::P2PLink::STATE_ERROR;
  type = static_cast<uint32_t>(found->getLinkType());
  found->release_ref();
  return alive;
}

void networkRS(const std::string& uuid, std::vector<P2P::Network::Proto_Addr>& out) {
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  if (net != nullptr) net->getRSByUUID(uuid.c_str(), out);
}

void bufferSavedPI(const std::string& uuid, FloodSourcePoint* given, TandemSet& out) {
  FloodSPSmartPt handle;
  FloodSourcePoint* sp = pointOf(uuid, given, handle);
  if (sp != nullptr && sp->getBuffer() != nullptr) sp->getBuffer()->getSavedPI(out);
}

void uploadRoleChanged(const std::string& uuid) {
  FloodSPSmartPt handle;
  FloodSPManager* manager = FloodSPManager::instance();
  if (manager == nullptr || manager->getSP(uuid.c_str(), handle) != 0 || handle.empty()) return;
  FloodSPUploadBase* upload = handle->getUpload();
  if (upload != nullptr) upload->onPeerRoleChanged();
}

void relationKick(uint32_t link) {
  FloodLinkRelation* relation = FloodLinkRelation::instance();
  if (relation != nullptr) relation->kickCmdLink(link, false, false);
}

void commandKick(uint32_t link, uint8_t kind) {
  P2P::Network::LinkManager* manager = P2P::Network::LinkManager::instance();
  P2P::Network::CommandManager* commands = P2P::Network::CommandManager::instance();
  if (manager == nullptr || commands == nullptr) return;
  P2P::Network::P2PLink* found = manager->findLink(link, false, nullptr);
  if (found == nullptr) return;
  CmdKickLink* kick = new CmdKickLink();
  kick->setOP(kind);
  kick->setRequestID(commands->increase());
  commands->sendCommand(kick, found, nullptr);
  kick->release();
  found->release_ref();
}

InOutSpeedKB flowSpeed(uint32_t link) {
  DataFlowManager* flows = DataFlowManager::instance();
  return flows != nullptr ? flows->getCmdLinkStatSpeed(link) : InOutSpeedKB{0, 0};
}

bool relaySyncCDS(const std::string& uuid, std::map<uint32_t, uint8_t>& out) {
  DistController* dist = DistController::instance();
  DistRelay* relay = dist != nullptr ? dist->getDistRelay() : nullptr;
  if (relay == nullptr) return false;
  std::map<uint32_t, uint8_t> notDispatched;
  relay->getSyncCDSCmdLink(uuid, out, notDispatched);
  return true;
}

void seedOutCDS(std::set<std::string>& out) {
  DistController* dist = DistController::instance();
  DistSeed* seed = dist != nullptr ? dist->getSeed() : nullptr;
  if (seed != nullptr) seed->getOutCDSNodeUUID(out);
}

RegistrySeam::Hooks defaultHooks() {
  RegistrySeam::Hooks d;
  d.spFacts = &pointFacts;
  d.checkOCValid = &OCCheck::checkOCValid;
  d.addNATPass = &controllerNATPass;
  d.addLinkVer = &managerAddVer;
  d.removeLinkVer = &managerRemoveVer;
  d.linkAlive = &managerLinkAlive;
  d.rsOf = &networkRS;
  d.savedPI = &bufferSavedPI;
  d.peerRoleChanged = &uploadRoleChanged;
  d.kickLink = &relationKick;
  d.sendKickLink = &commandKick;
  d.cmdLinkSpeed = &flowSpeed;
  d.syncCDSLinks = &relaySyncCDS;
  d.outCDSNodes = &seedOutCDS;
  return d;
}

RegistrySeam::Hooks& hooks() {
  static RegistrySeam::Hooks h = defaultHooks();
  return h;
}

}  // namespace

bool RegistrySeam::spFacts(const std::string& uuid, FloodSourcePoint* sp, RegistrySPFacts& out) {
  return hooks().spFacts(uuid, sp, out);
}

int RegistrySeam::checkOCValid(std::vector<P2P::Network::Proto_Addr>& rs, uint32_t step, uint8_t roleA, uint64_t indexA,
                               uint8_t roleB, uint8_t capacityB, uint64_t indexB, P2P::Network::NodeInformation* nodeA,
                               P2P::Network::NodeInformation* nodeB) {
  return hooks().checkOCValid(rs, step, roleA, indexA, roleB, capacityB, indexB, nodeA, nodeB);
}

void RegistrySeam::addNATPass(std::vector<P2P::Network::Proto_Addr>& rs, const std::string& nodeUuid,
                              const ACE_INET_Addr& udp) {
  hooks().addNATPass(rs, nodeUuid, udp);
}

void RegistrySeam::addLinkVer(uint32_t link, uint32_t version) { hooks().addLinkVer(link, version); }

void RegistrySeam::removeLinkVer(uint32_t link) { hooks().removeLinkVer(link); }

bool RegistrySeam::linkAlive(uint32_t link, uint32_t& type) { return hooks().linkAlive(link, type); }

void RegistrySeam::rsOf(const std::string& uuid, std::vector<P2P::Network::Proto_Addr>& out) {
  hooks().rsOf(uuid, out);
}

void RegistrySeam::savedPI(const std::string& uuid, FloodSourcePoint* sp, TandemSet& out) {
  hooks().savedPI(uuid, sp, out);
}

void RegistrySeam::peerRoleChanged(const std::string& uuid) { hooks().peerRoleChanged(uuid); }

void RegistrySeam::kickLink(uint32_t link) { hooks().kickLink(link); }

void RegistrySeam::sendKickLink(uint32_t link, uint8_t kind) { hooks().sendKickLink(link, kind); }

InOutSpeedKB RegistrySeam::cmdLinkSpeed(uint32_t link) { return hooks().cmdLinkSpeed(link); }

bool RegistrySeam::syncCDSLinks(const std::string& uuid, std::map<uint32_t, uint8_t>& out) {
  return hooks().syncCDSLinks(uuid, out);
}

void RegistrySeam::outCDSNodes(std::set<std::string>& out) { hooks().outCDSNodes(out); }

void RegistrySeam::setHooks(const Hooks& h) {
  const Hooks d = defaultHooks();
  Hooks& cur = hooks();
  cur.spFacts = h.spFacts != nullptr ? h.spFacts : d.spFacts;
  cur.checkOCValid = h.checkOCValid != nullptr ? h.checkOCValid : d.checkOCValid;
  cur.addNATPass = h.addNATPass != nullptr ? h.addNATPass : d.addNATPass;
  cur.addLinkVer = h.addLinkVer != nullptr ? h.addLinkVer : d.addLinkVer;
  cur.removeLinkVer = h.removeLinkVer != nullptr ? h.removeLinkVer : d.removeLinkVer;
  cur.linkAlive = h.linkAlive != nullptr ? h.linkAlive : d.linkAlive;
  cur.rsOf = h.rsOf != nullptr ? h.rsOf : d.rsOf;
  cur.savedPI = h.savedPI != nullptr ? h.savedPI : d.savedPI;
  cur.peerRoleChanged = h.peerRoleChanged != nullptr ? h.peerRoleChanged : d.peerRoleChanged;
  cur.kickLink = h.kickLink != nullptr ? h.kickLink : d.kickLink;
  cur.sendKickLink = h.sendKickLink != nullptr ? h.sendKickLink : d.sendKickLink;
  cur.cmdLinkSpeed = h.cmdLinkSpeed != nullptr ? h.cmdLinkSpeed : d.cmdLinkSpeed;
  cur.syncCDSLinks = h.syncCDSLinks != nullptr ? h.syncCDSLinks : d.syncCDSLinks;
  cur.outCDSNodes = h.outCDSNodes != nullptr ? h.outCDSNodes : d.outCDSNodes;
}

}  // namespace Switch
}  // namespace P2P
