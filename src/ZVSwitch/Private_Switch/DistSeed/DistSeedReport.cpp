// The outward half of the seeding side: the index servers and the seed
// reports sent to them, the NAT keep-alive and the exit notices, the
// notices to recommended CDS nodes, the registrations of CDS nodes with
// their command links, and the requests parked until a source point serves.

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

#include "Private_Network/Cmd/CmdNoPara.h"
#include "Private_Network/Cmd/CmdSmartPt.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/P2PLink.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Switch/Cmd/CmdGetIndexServer.h"
#include "Private_Switch/Cmd/CmdMultiCDSUpload.h"
#include "Private_Switch/Cmd/CmdRecCDS.h"
#include "Private_Switch/Cmd/CmdSeedExit.h"
#include "Private_Switch/Cmd/CmdSeedReport.h"
#include "Private_Switch/Cmd/CmdSimpleOP.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/DistTaskManager.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/Ground/SwitchServices.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/SourcePointAccess.h"
#include "Private_Switch/SourceController/SourceStream.h"
#include "Private_System/SystemTimer.h"
#include "Private_System/TimeElapsed.h"

namespace P2P {
namespace Switch {

using P2P::Network::NetworkUtil;
using P2P::Network::NodeInformation;
using P2P::Network::P2PLink;
using P2P::Network::Proto_Addr;
using P2P::Network::TransportLayer;

namespace {

const uint32_t kIndexRequestMs = 300000;
const uint8_t kIndexServersWanted = 128;
const size_t kReportBatch = 20;
const uint32_t kReportProgress = 3282;
const int kExitNotices = 3;
const uint32_t kParkedMs = 20000;
// Firewall values from 16 up carry UDP firewall bits.
const uint8_t kUdpFirewallFrom = 16;

ACE_Time_Value now() { return P2P::System::SystemTimer::gettimeofday(); }

}  // namespace

void DistSeed::rootServers(std::vector<Proto_Addr>& out) {
  out.clear();
  P2P::Network::NetworkController* network = P2P::Network::NetworkController::instance();
  if (network != nullptr) network->getRsRdcManager()->getAllRS(true, out);
}

int DistSeed::sendTo(std::vector<Proto_Addr>& rs, P2P::Network::Command* cmd, const Proto_Addr& server, bool notice) {
  if (NodeInformation::instance()->hasUDPFirewall(rs)) {
    // The queue takes our reference and sends once TCP connects.
    SwitchServices* controller = switchServices();
    if (controller == nullptr) {
      cmd->release();
      return -1;
    }
    return controller->addAsyncCmdInMap(rs, server.getTCPAddr(), false, cmd);
  }
  P2P::Network::CmdSmartPt held(cmd);
  return notice ? NetworkUtil::sendNotifyCmd(rs, held, server, 0, 0, nullptr)
                : NetworkUtil::sendRequestCmd(rs, held, server, 0, 0, 0, nullptr);
}

// ---- index servers -----------------------------------------------------------

void DistSeed::getIndexServer() {
  std::vector<Proto_Addr> rs;
  rootServers(rs);
  if (DistController::isCDSNode()) {
    const Proto_Addr own = NodeInformation::instance()->getRemoteAddr(rs);
    // Until the root servers have told us our address the next run asks again.
    if (own.getIntIP() != 0) setIndexServer(std::vector<Proto_Addr>(1, own));
    return;
  }
  if (rs.empty() || !beSeed()) return;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(indexLock_);
    const ACE_Time_Value at = now();
    if (indexRequested_ && !P2P::System::isTimeElapsedAt(at, indexRequest_, kIndexRequestMs)) return;
    indexRequested_ = true;
    indexRequest_ = at;
  }
  for (const Proto_Addr& server : rs) {
    CmdGetIndexServer* cmd = new CmdGetIndexServer();
    cmd->setCount(kIndexServersWanted);
    sendTo(rs, cmd, server, false);
  }
}

void DistSeed::setIndexServer(const std::vector<Proto_Addr>& servers) {
  {
    ACE_Guard<ACE_Thread_Mutex> guard(indexLock_);
    indexServers_ = servers;
  }
  if (DistController::isCDSNode()) return;
  std::list<std::string> all;
  getAllSrc(all);
  seedReport(all, 3);
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  report_.last = now();
}

void DistSeed::removeIndexServer(const Proto_Addr& server) {
  bool emptied = false;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(indexLock_);
    for (std::vector<Proto_Addr>::iterator it = indexServers_.begin(); it != indexServers_.end(); ++it) {
      if (*it == server) {
        indexServers_.erase(it);
        emptied = indexServers_.empty();
        break;
      }
    }
  }
  if (emptied) getIndexServer();
}

void DistSeed::backupIndexServer(std::vector<Proto_Addr>& out) {
  ACE_Guard<ACE_Thread_Mutex> guard(indexLock_);
  out = indexServers_;
}

// ---- reports and notices -------------------------------------------------------

void DistSeed::seedReport(const std::list<std::string>& uuids, uint8_t op) {
  if (DistController::isCDSNode() || uuids.empty()) return;
  std::vector<Proto_Addr> rs, servers;
  rootServers(rs);
  if (rs.empty()) return;
  backupIndexServer(servers);
  if (servers.empty()) return;
  NodeInformation* self = NodeInformation::instance();
  const uint8_t firewall = self->getFirewallValue(rs);
  const uint8_t nat = self->getNATType(rs);
  const Proto_Addr own = self->getRemoteAddr(rs);
  DistTaskManager* tasks = DistTaskManager::instance();
  std::vector<std::string> batch;
  size_t done = 0;
  for (const std::string& uuid : uuids) {
    batch.push_back(uuid);
    ++done;
    if (tasks != nullptr) tasks->setTaskProgress(DistTaskManager::BACKGROUND_UUID, kReportProgress, nullptr);
    if (batch.size() < kReportBatch && done < uuids.size()) continue;
    for (const Proto_Addr& server : servers) {
      CmdSeedReport* cmd = new CmdSeedReport();
      cmd->setUUIDList(batch);
      cmd->setFirewall(firewall);
      cmd->setNATType(nat);
      cmd->setOP(op);
      cmd->setNodeAddr(own);
      cmd->setServerAddr(server);
      sendTo(rs, cmd, server, false);
    }
    batch.clear();
  }
}

void DistSeed::toReportAll() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  report_.last = ACE_Time_Value::zero;
}

void DistSeed::NATPing() {
  std::vector<Proto_Addr> rs, servers;
  rootServers(rs);
  if (rs.empty()) return;
  NodeInformation* self = NodeInformation::instance();
  const uint8_t nat = self->getNATType(rs);
  if (nat == 0 || self->getFirewallValue(rs) >= kUdpFirewallFrom) return;
  // Behind NAT type 2 a started seed keeps the mapping open by itself.
  if (nat == 2 && spStarted()) return;
  const Proto_Addr own = self->getRemoteAddr(rs);
  backupIndexServer(servers);
  for (const Proto_Addr& server : servers) {
    if (server.getIntIP() == own.getIntIP()) continue;
    P2P::Network::CmdSmartPt held(new P2P::Network::CmdNoPara());
    NetworkUtil::sendNotifyCmd(rs, held, server, 0, 0, nullptr);
  }
}

void DistSeed::notifyExit() {
  if (DistController::isCDSNode()) return;
  std::vector<Proto_Addr> rs, servers;
  rootServers(rs);
  if (rs.empty()) return;
  NodeInformation* self = NodeInformation::instance();
  if (self->hasUDPFirewall(rs)) return;
  const Proto_Addr own = self->getRemoteAddr(rs);
  backupIndexServer(servers);
  for (const Proto_Addr& server : servers) {
    for (int i = 0; i < kExitNotices; ++i) {
      CmdSeedExit* cmd = new CmdSeedExit();
      cmd->setNodeAddr(own);
      P2P::Network::CmdSmartPt held(cmd);
      NetworkUtil::sendNotifyCmd(rs, held, server, 0, 0, nullptr);
    }
  }
}

void DistSeed::notifySyncCDS() {
  std::vector<Proto_Addr> rs, targets;
  rootServers(rs);
  if (rs.empty()) return;
  DistController* dist = DistController::instance();
  if (dist == nullptr) return;
  dist->getRecCDSAddr(targets);
  const Proto_Addr own = NodeInformation::instance()->getRemoteAddr(rs);
  for (const Proto_Addr& cds : targets) {
    CmdRecCDS* cmd = new CmdRecCDS();
    cmd->setNodeAddr(own);
    sendTo(rs, cmd, cds, false);
  }
}

// ---- CDS registrations and their links ---------------------------------------

void DistSeed::receivedCDSRegister(NodeInformation* node, const char* uuids) {
  if (node == nullptr) return;
  P2PLink* link = checkOutCdsLink(node);
  if (link != nullptr) link->release_ref();

  std::set<std::string> held;
  splitRegisteredUuids(uuids, held);

  std::vector<Proto_Addr> rs;
  rootServers(rs);
  if (rs.empty()) return;
  const std::string nodeUuid = node->getUUID();
  const Proto_Addr outside = node->getRemoteAddr(rs);
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  if (registrations_.count(nodeUuid) == 0 && outside.getIntIP() != 0) {
    for (std::map<std::string, Registration>::iterator it = registrations_.begin(); it != registrations_.end(); ++it) {
      NodeInformation* old = it->second.node.node();
      if (old != nullptr && old->getRemoteAddr(rs) == outside) {
        // The same CDS came back with a new uuid.
        registrations_.erase(it);
        break;
      }
    }
  }
  Registration& entry = registrations_[nodeUuid];
  entry.node = P2P::Network::NodeSmartPt(node);
  entry.time = now();
  entry.uuids.swap(held);
}

void DistSeed::splitRegisteredUuids(const char* uuids, std::set<std::string>& out) {
  const std::string text = uuids != nullptr ? uuids : "";
  const size_t firstEnd = text.find(';');
  const std::string first = text.substr(0, firstEnd);
  if (!first.empty()) out.insert(first);
  if (firstEnd == std::string::npos) return;
  size_t at = firstEnd + 1;
  while (at < text.size()) {
    const size_t end = text.find_first_of("; ", at);
    const std::string one = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!one.empty()) out.insert(one);
    if (end == std::string::npos) break;
    at = end + 1;
  }
}

void DistSeed::getOutCDSNodeUUID(std::set<std::string>& out) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  for (const auto& entry : registrations_) out.insert(entry.first);
}

bool DistSeed::getCDSRegistration(const std::string& nodeUuid, std::set<std::string>& uuids) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  std::map<std::string, Registration>::const_iterator it = registrations_.find(nodeUuid);
  if (it == registrations_.end()) return false;
  uuids = it->second.uuids;
  return true;
}

P2PLink* DistSeed::checkOutCdsLink(NodeInformation* node) {
  if (node == nullptr) return nullptr;
  std::vector<Proto_Addr> rs;
  rootServers(rs);
  if (rs.empty()) return nullptr;
  P2P::Network::LinkManager* links = P2P::Network::LinkManager::instance();
  const std::string nodeUuid = node->getUUID();
  P2PLink* confirm = nullptr;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(linkLock_);
    std::map<std::string, OutLink>::iterator it = outCdsLinks_.find(nodeUuid);
    P2PLink* link = nullptr;
    if (it == outCdsLinks_.end()) {
      link = links->createLink(rs, *node, P2PLink::LINK_PTCP, nullptr);
      if (link == nullptr) return nullptr;
      it = outCdsLinks_.insert(std::make_pair(nodeUuid, OutLink{link->getIdentity(), false})).first;
    } else {
      link = links->findLink(it->second.linkId, false, nullptr);
    }
    if (link == nullptr) {
      outCdsLinks_.erase(it);
      return nullptr;
    }
    const TransportLayer::CONNECTIONSTATE state = link->getConState();
    if (state == TransportLayer::STATE_CONNECTED) {
      if (it->second.confirmed) return link;
      confirm = link;
    } else {
      // Closed: forgotten, and opened again at the next check. Still
      // connecting: the entry waits.
      if (state == TransportLayer::STATE_CLOSED) outCdsLinks_.erase(it);
      link->release_ref();
      return nullptr;
    }
  }
  // Sent after the link mutex: the peer names the link as this node's in
  // its answer (saveOutCdsLink).
  P2P::Network::CommandManager* commands = P2P::Network::CommandManager::instance();
  CmdSimpleOP* ask = new CmdSimpleOP();
  ask->setOP(1);
  ask->setSourceUUID(nodeUuid.c_str());
  ask->setRequestID(commands->increase());
  if (commands->sendCommand(ask, confirm, nullptr) < 0)
    ACE_ERROR((LM_ERROR, "[DistSeed::checkOutCdsLink]failed to ask link %u of cds %C\n",
               static_cast<unsigned>(confirm->getIdentity()), nodeUuid.c_str()));
  ask->release();
  confirm->release_ref();
  return nullptr;
}

void DistSeed::saveOutCdsLink(uint32_t linkId, const char* nodeUuid) {
  if (nodeUuid == nullptr) return;
  uint32_t replaced = 0;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(linkLock_);
    OutLink& entry = outCdsLinks_[nodeUuid];
    if (entry.linkId != 0 && entry.linkId != linkId) replaced = entry.linkId;
    entry.linkId = linkId;
    entry.confirmed = true;
  }
  // closeLink does nothing for a link that is gone already.
  if (replaced != 0) P2P::Network::LinkManager::instance()->closeLink(replaced);
}

bool DistSeed::getOutCdsLink(const std::string& nodeUuid, uint32_t& linkId, bool& confirmed) {
  ACE_Guard<ACE_Thread_Mutex> guard(linkLock_);
  std::map<std::string, OutLink>::const_iterator it = outCdsLinks_.find(nodeUuid);
  if (it == outCdsLinks_.end()) return false;
  linkId = it->second.linkId;
  confirmed = it->second.confirmed;
  return true;
}

void DistSeed::closeOutCdsLinks() {
  std::vector<uint32_t> ids;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(linkLock_);
    for (const auto& entry : outCdsLinks_) ids.push_back(entry.second.linkId);
    outCdsLinks_.clear();
  }
  P2P::Network::LinkManager* links = P2P::Network::LinkManager::instance();
  for (uint32_t id : ids) links->closeLink(id);
}

void DistSeed::kickCDSLink() {
  if (!DistController::isCDSNode()) return;
  ConnLinkManager* registry = ConnLinkManager::instance();
  std::vector<std::pair<std::string, uint32_t>> shed;
  registry->saveSeedCmdLinkToKick(shed);
  for (const auto& one : shed) {
    std::map<uint32_t, uint8_t> kick;
    kick[one.second] = KICK_CHOSEN;
    registry->addKickCmdLink(one.first.c_str(), kick);
  }
}

// ---- parked requests -------------------------------------------------------------

void DistSeed::hookRequest(std::map<std::string, Parked>& table, const char* uuid, uint32_t requestId,
                           TransportLayer* transport, ACE_INET_Addr* addr) {
  if (uuid == nullptr) return;
  ACE_INET_Addr peer;
  if (addr != nullptr)
    peer = *addr;
  else if (transport != nullptr)
    transport->getRemoteAddress_tl(peer);
  TransportLayer* dropped = nullptr;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    std::map<std::string, Parked>::iterator it = table.find(uuid);
    if (it != table.end()) {
      if (it->second.requestId == requestId && it->second.addr == peer) return;
      dropped = it->second.transport;
    }
    if (transport != nullptr) transport->addref();
    table[uuid] = Parked{requestId, transport, peer, now()};
  }
  if (dropped != nullptr) dropped->release_ref();
}

void DistSeed::hookMoveRequest(const char* uuid, uint32_t requestId, TransportLayer* transport, ACE_INET_Addr* addr) {
  hookRequest(parkedMoves_, uuid, requestId, transport, addr);
}

void DistSeed::hookStartRequest(const char* uuid, uint32_t requestId, TransportLayer* transport,
                                ACE_INET_Addr* addr) {
  hookRequest(parkedStarts_, uuid, requestId, transport, addr);
}

void DistSeed::releaseParked(std::map<std::string, Parked>& table) {
  for (auto& entry : table)
    if (entry.second.transport != nullptr) entry.second.transport->release_ref();
  table.clear();
}

size_t DistSeed::getHookedCount(bool start) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  return start ? parkedStarts_.size() : parkedMoves_.size();
}

void DistSeed::checkHookRequest() {
  std::vector<TransportLayer*> expired;
  std::vector<std::pair<std::string, Parked> > starts;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    const ACE_Time_Value at = now();
    for (std::map<std::string, Parked>* table : {&parkedMoves_, &parkedStarts_}) {
      for (std::map<std::string, Parked>::iterator it = table->begin(); it != table->end();) {
        if (P2P::System::isTimeElapsedAt(at, it->second.at, kParkedMs)) {
          if (it->second.transport != nullptr) expired.push_back(it->second.transport);
          it = table->erase(it);
        } else {
          ++it;
        }
      }
    }
    for (const auto& entry : parkedStarts_) {
      if (entry.second.transport != nullptr) entry.second.transport->addref();
      starts.push_back(entry);
    }
  }
  for (TransportLayer* t : expired) t->release_ref();

  std::vector<std::pair<std::string, uint32_t> > answered;
  SourcePointAccess* access = SourcePointAccess::instance();
  const std::string self = NodeInformation::instance()->getUUID();
  for (auto& entry : starts) {
    const char* uuid = entry.first.c_str();
    SourcePointAccess::Facts facts;
    SourceStream* stream = access->getFacts(uuid, facts) ? access->getStream(uuid) : nullptr;
    const bool serves = stream != nullptr && stream->isReady() && facts.spState == 3 && !facts.bufferKeep &&
                        access->getHeldRangeCount(uuid) >= 1;
    if (serves && entry.second.transport != nullptr) {
      CmdMultiCDSUpload* answer = new CmdMultiCDSUpload();
      answer->setNodeUUID(self.c_str());
      answer->setSpeedKB(stream->getSource().getBitRate() >> 10);
      answer->setStateCode(0);
      SwitchCmdField::sendAnswer(answer, entry.second.requestId, entry.second.transport, &entry.second.addr);
      answered.push_back(std::make_pair(entry.first, entry.second.requestId));
    }
    if (entry.second.transport != nullptr) entry.second.transport->release_ref();
  }
  if (answered.empty()) return;
  std::vector<TransportLayer*> done;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    for (const auto& one : answered) {
      std::map<std::string, Parked>::iterator it = parkedStarts_.find(one.first);
      // A newer request parked meanwhile waits for its own answer.
      if (it == parkedStarts_.end() || it->second.requestId != one.second) continue;
      if (it->second.transport != nullptr) done.push_back(it->second.transport);
      parkedStarts_.erase(it);
    }
  }
  for (TransportLayer* t : done) t->release_ref();
}

}  // namespace Switch
}  // namespace P2P
