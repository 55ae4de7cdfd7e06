// Server contact of a source point: root servers, RDCs and DCs.
//
// The DC lists live under dcLock_, a leaf: each operation copies what it
// needs under the lock and sends after it is released.
#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/OS_NS_stdlib.h>

#include <algorithm>
#include <map>
#include <new>
#include <set>
#include <unordered_map>

#include "Private_Network/Cmd/CmdSmartPt.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Network/P2PLink.h"
#include "Private_SecurityController/SCClient.h"
#include "Private_Switch/Cmd/CmdAddRelay.h"
#include "Private_Switch/Cmd/CmdGetDC.h"
#include "Private_Switch/Cmd/CmdGetOC.h"
#include "Private_Switch/Cmd/CmdGetRDCEx.h"
#include "Private_Switch/Cmd/CmdGpDC.h"
#include "Private_Switch/Cmd/CmdRelayExit.h"
#include "Private_Switch/Cmd/CmdRelayReport.h"
#include "Private_Switch/Cmd/CmdRemoveDC.h"
#include "Private_Switch/Ground/PushedPICodec.h"
#include "Private_Switch/Ground/SwitchServices.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_Switch/SourceController/NodeManager.h"
#include "Private_Switch/SourceController/PartnerManager.h"
#include "Private_Switch/SourceController/RegistrySeam.h"
#include "platform/Clock.h"

namespace P2P {
namespace Switch {

using P2P::Network::NodeInformation;
using P2P::Network::Proto_Addr;

namespace {

typedef ACE_Guard<ACE_Thread_Mutex> Guard;

// How often a forced getDC looks at its requests while it waits.
const uint64_t kWaitPollMs = 20;

bool hasIP(const Proto_Addr& addr) { return addr.getIntIP() != 0; }

// Unset addresses of this IPv6-enabled build are of another family.
bool isIPv4(const ACE_INET_Addr& a) { return a.get_type() == AF_INET && a.get_ip_address() != 0; }

// The period since last (0: never) has passed.
bool due(uint64_t last, uint64_t now, uint64_t period) { return last == 0 || now - last >= period; }

// Saturates instead of wrapping: 300 becomes 255, where the cast alone would give 44.
uint8_t atMost255(uint64_t v) { return static_cast<uint8_t>(v > 255 ? 255 : v); }

void eraseAddr(std::vector<Proto_Addr>& list, const Proto_Addr& addr) {
  // Removes each equal entry and does nothing when there is none, so callers need not look first.
  list.erase(std::remove(list.begin(), list.end(), addr), list.end());
}

bool holds(const std::vector<Proto_Addr>& list, const Proto_Addr& addr) {
  return std::find(list.begin(), list.end(), addr) != list.end();
}

// The servers of a kind that still answer, else all of them.
std::vector<Proto_Addr> answering(P2P::Network::RsRdcManager& list, bool rs) {
  std::vector<Proto_Addr> out;
  // When no server of the kind still answers, the full list is used, so requests keep going out
  // and a server that recovers can be found again. The result is empty only if the manager gives
  // none at all.
  if (rs) {
    list.getAllRS(false, out);
    if (out.empty()) list.getAllRS(true, out);
  } else {
    list.getAllRDC(false, out);
    if (out.empty()) list.getAllRDC(true, out);
  }
  return out;
}

// The security token the group's first root server issued, as its flag and block.
void putToken(const std::vector<Proto_Addr>& rs, std::string& token) {
  P2P::SecurityController::SCClient* client = P2P::SecurityController::SCClient::instance();
  // The conditional takes the whole && as its test, so front() is not reached on an empty group.
  // Without a client or a group the token is empty, which setToken turns into flag 0.
  token = client != nullptr && !rs.empty() ? client->getToken(rs.front()) : std::string();
}

template <class Cmd>
void setToken(Cmd* cmd, const std::string& token) {
  // One byte more than the token, so the block has room even for an empty one. Only the token's
  // own bytes are copied, without a terminator.
  ACE_Message_Block block(token.size() + 1);
  if (!token.empty()) block.copy(token.data(), token.size());
  cmd->setHasToken(token.empty() ? 0 : 1);
  cmd->setToken(&block);
}

// A request to one server without waiting; cmd's reference passes here.
bool sendRequest(std::vector<Proto_Addr>& rs, P2P::Network::Command* cmd, const Proto_Addr& to) {
  // The holder takes over the caller's reference. A caller that wants to read cmd after the send
  // must add one of its own beforehand, as getDC does.
  P2P::Network::CmdSmartPt holder(cmd);
  return P2P::Network::NetworkUtil::sendRequestCmd(rs, holder, to, 0, 0, 0, nullptr) >= 0;
}

// Behind a UDP firewall toward the group a command to a DC waits for a TCP
// connection in the controller's queue; otherwise it goes now. cmd's
// reference passes here.
bool sendToDC(std::vector<Proto_Addr>& rs, P2P::Network::Command* cmd, const Proto_Addr& dc, bool oneWay) {
  NodeInformation* self = NodeInformation::instance();
  SwitchServices* controller = switchServices();
  // The queued way uses the DC's TCP address and pays no heed to oneWay, which only chooses
  // between notify and request on the direct way. Without node information or a controller the
  // command goes out directly.
  if (self != nullptr && controller != nullptr && self->hasUDPFirewall(rs))
    return controller->addAsyncCmdInMap(rs, dc.getTCPAddr(), false, cmd) >= 0;
  P2P::Network::CmdSmartPt holder(cmd);
  if (oneWay) return P2P::Network::NetworkUtil::sendNotifyCmd(rs, holder, dc, 0, 0, nullptr) >= 0;
  return P2P::Network::NetworkUtil::sendRequestCmd(rs, holder, dc, 0, 0, 0, nullptr) >= 0;
}

std::vector<uint32_t> knownIPs(const std::string& uuid) {
  std::vector<uint32_t> ips;
  NodeManager* nodes = NodeManager::instance();
  if (nodes != nullptr) nodes->getExistedIP(uuid.c_str(), ips);
  return ips;
}

}  // namespace

std::vector<Proto_Addr> FloodSourcePoint::serverGroup() {
  // An empty answer is not kept, so the next call asks the network controller again; a found group
  // is stored through setRS, which also hands it to rdc_. Both getRS and setRS take dcLock_, which
  // is not recursive, so this must not be called with that lock held.
  std::vector<Proto_Addr> rs = getRS();
  if (!rs.empty()) return rs;
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  if (net != nullptr) net->getRSByUUID(uuid_.c_str(), rs);
  if (!rs.empty()) setRS(rs);
  return rs;
}

void FloodSourcePoint::serverStep() {
  // Contact climbs one rung per call: without a group nothing can be done, without RDCs the root
  // servers are asked, without DCs the RDCs are asked, and only then come registration, report and
  // relays. The answers arrive between calls, so each call looks afresh at how far the source has
  // come.
  if (serverGroup().empty()) return;
  std::vector<Proto_Addr> rdcs;
  rdc_.getAllRDC(true, rdcs);
  if (rdcs.empty()) {
    getRDCEx(false);
    return;
  }
  const uint64_t now = zv::platform::monotonicMs();
  bool none, hasDC, tracked, track = false;
  Proto_Addr target;
  {
    Guard guard(dcLock_);
    // Taken as one snapshot under the lock. The sends below work from the copies, because they
    // must not run while it is held.
    none = !hasDC_ && otherDCs_.empty();
    hasDC = hasDC_;
    tracked = dcTracked_;
    // A current DC not yet registered with, or else one of the others.
    if (!none && !(hasDC_ && dcTracked_) && due(lastTrack_, now, TRACK_PERIOD_MS)) {
      track = true;
      // The list cannot be empty here: none is false, so without a current DC there is at least
      // one other. The random choice spreads the attempts, one per TRACK_PERIOD_MS, over the known
      // DCs. rand_r rewrites the seed, which is why it is called under the lock.
      target = hasDC_ ? dc_ : otherDCs_[ACE_OS::rand_r(&randomSeed_) % otherDCs_.size()];
    }
  }
  if (none) {
    getDC(false);
    return;
  }
  if (track) trackDC(target);
  // The report is left out until the DC has accepted this relay. The snapshot may be old by now,
  // but reportToDC reads the current DC again under the lock.
  if (hasDC && tracked) reportToDC();
  // Called at each step that gets this far; the link limit and the period inside getRelay hold it
  // back.
  getRelay();
}

int FloodSourcePoint::getRDCEx(bool forced) {
  std::vector<Proto_Addr> rs = serverGroup();
  if (rs.empty()) {
    ACE_ERROR((LM_ERROR, "[FloodSourcePoint::getRDCEx]no root servers, uuid:%C\n", uuid_.c_str()));
    return -1;
  }
  const uint64_t now = zv::platform::monotonicMs();
  {
    Guard guard(dcLock_);
    // Test and stamp share one lock, so two threads cannot both start a round in the same period.
    // With the last round at 50000, a call at 58000 returns 1 and one at 60000 sends.
    if (!forced && !due(lastRDCEx_, now, RDCEX_PERIOD_MS)) return 1;
    // Stamped before the sends and also for a forced call, so a round in which no send worked is
    // tried again only after the period, unless forced.
    lastRDCEx_ = now;
  }
  std::string token;
  putToken(rs, token);
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  const std::wstring domain = net != nullptr ? net->getDomainLimit(uuid_.c_str()) : std::wstring();
  int sent = 0;
  // Each server gets a command object of its own, since sendRequest gives its reference away. A
  // failed allocation or send costs just that server; one success is enough for 0.
  for (const Proto_Addr& server : answering(rdc_, true)) {
    CmdGetRDCEx* cmd = new (std::nothrow) CmdGetRDCEx();
    if (cmd == nullptr) continue;
    cmd->setSourceUUID(uuid_.c_str());
    setToken(cmd, token);
    cmd->setDomainLimit(domain.c_str());
    if (sendRequest(rs, cmd, server)) ++sent;
  }
  return sent > 0 ? 0 : -1;
}

int FloodSourcePoint::getDC(bool forced) {
  std::vector<Proto_Addr> rs = serverGroup();
  const std::vector<Proto_Addr> known = answering(rdc_, false);
  if (known.empty()) return -1;
  const uint64_t now = zv::platform::monotonicMs();
  // Each RDC is asked at most once per period: an RDC an answer redirected
  // us to is asked at once, those asked lately wait.
  std::vector<Proto_Addr> rdcs;
  {
    Guard guard(dcLock_);
    // Example: A was asked at 1000, B never, and it is now 6000. Only B is asked; A keeps its 1000
    // and falls due at 11000.
    std::map<Proto_Addr, uint64_t> asked;
    for (const Proto_Addr& rdc : known) {
      auto found = askedRDC_.find(rdc);
      const uint64_t last = found != askedRDC_.end() ? found->second : 0;
      const bool ask = forced || due(last, now, GETDC_PERIOD_MS);
      if (ask) rdcs.push_back(rdc);
      asked[rdc] = ask ? now : last;
    }
    // Only the RDCs the list still holds are remembered.
    askedRDC_.swap(asked);
  }
  // 1 means that RDCs are known but were all asked lately, unlike the -1 above for knowing none.
  if (rdcs.empty()) return 1;
  NodeInformation* self = NodeInformation::instance();
  if (self == nullptr) return -1;
  RegistrySPFacts facts;
  RegistrySeam::spFacts(uuid_, this, facts);
  // Live relays ask for a live DC; files and on-demand sources for a file DC.
  const uint8_t mode = facts.bufferKind == 1 ? 1 : 3;
  const uint8_t roleCode = static_cast<uint8_t>(role_ != nullptr ? role_->getRoleCode() : 4);
  const Proto_Addr outside = self->getRemoteAddr(rs);
  // A 15 s wait would hold a reactor or message thread; only our own task waits.
  const bool wait = forced && onOwnTask();
  // The commands to watch while waiting, each with an extra reference taken here. It stays empty
  // when the call does not wait.
  std::vector<P2P::Network::Command*> held;
  int sent = 0;
  for (const Proto_Addr& rdc : rdcs) {
    CmdGetDC* cmd = new (std::nothrow) CmdGetDC();
    if (cmd == nullptr) continue;
    cmd->setSourceUUID(uuid_.c_str());
    cmd->setDCMode(mode);
    cmd->setRS(roleCode);
    cmd->setMtnBy(self->getMtnBy(rs).c_str());
    cmd->setRegionCode(self->getRegionCode(rs));
    cmd->setTag("NA");
    cmd->setNodeAddr(outside);
    cmd->setFirewall(self->getFirewallValue(rs));
    cmd->setNATType(self->getNATType(rs));
    cmd->setNodeUUID(self->getUUID_cstr());
    // Added before the send, because sendRequest gives up the first reference and the command may
    // be gone when it returns. If the send fails, the extra one is dropped at once.
    if (wait) cmd->addref();
    if (sendRequest(rs, cmd, rdc)) {
      ++sent;
      if (wait) held.push_back(cmd);
    } else if (wait) {
      cmd->release();
    }
  }
  if (sent == 0) return -1;
  // Without a wait the call ends here: 0 says that at least one request went out, not that a DC is
  // known.
  if (held.empty()) return 0;
  const uint64_t start = zv::platform::monotonicMs();
  for (;;) {
    // A request counts as finished once its response state is no longer 0, whatever the answer
    // was.
    bool all = true;
    for (P2P::Network::Command* cmd : held)
      if (cmd->getResponseState() == 0) all = false;
    // A stop waits for this task: it ends the wait too.
    if (all || isClosing() || getState() != STATE_RUNNING || zv::platform::monotonicMs() - start >= GETDC_WAIT_MS)
      break;
    zv::platform::sleepMs(kWaitPollMs);
  }
  // The extra references are dropped however the wait ended, and a timeout also returns 0. The
  // caller learns of a DC from the lists, not from this value.
  for (P2P::Network::Command* cmd : held) cmd->release();
  return 0;
}

int FloodSourcePoint::trackDC(const Proto_Addr& addr) {
  if (!hasIP(addr)) return -1;
  std::vector<Proto_Addr> rs = serverGroup();
  NodeInformation* self = NodeInformation::instance();
  if (self == nullptr) return -1;
  {
    Guard guard(dcLock_);
    // Stamped before anything is built or sent, so a failed attempt also waits a full period
    // before serverStep tries again.
    lastTrack_ = zv::platform::monotonicMs();
  }
  ACE_Message_Block info;
  wrapLinkInfo(info, LI_DCO_PRI);
  std::string token;
  putToken(rs, token);
  CmdAddRelay* cmd = new (std::nothrow) CmdAddRelay();
  if (cmd == nullptr) return -1;
  cmd->setSourceUUID(uuid_.c_str());
  cmd->setLinkInfo(&info);
  cmd->setNode(rs, self);
  cmd->setU32List(knownIPs(uuid_));
  setToken(cmd, token);
  cmd->setDCAddr(addr);
  // This only sends the registration. dcTracked_ turns true in adoptDC, so until then serverStep
  // keeps registering, once per period.
  return sendRequest(rs, cmd, addr) ? 0 : -1;
}

int FloodSourcePoint::reportToDC() {
  Proto_Addr dc;
  {
    Guard guard(dcLock_);
    // No usable DC is told apart from "not due yet" and leaves the stamp alone, so the first DC to
    // appear is not held back by this call.
    if (!hasDC_ || !hasIP(dc_)) return -1;
    const uint64_t now = zv::platform::monotonicMs();
    if (!due(lastReport_, now, REPORT_PERIOD_MS)) return 1;
    lastReport_ = now;
    // Copied under the lock: the DC may change while the report is built, and this report then
    // still goes to the one it was stamped for.
    dc = dc_;
  }
  NodeInformation* self = NodeInformation::instance();
  if (self == nullptr) return -1;
  std::vector<Proto_Addr> rs = serverGroup();
  ACE_Message_Block info;
  wrapLinkInfo(info, LI_DCO_PRI);
  CmdRelayReport* cmd = new (std::nothrow) CmdRelayReport();
  if (cmd == nullptr) return -1;
  cmd->setNodeUUID(self->getUUID_cstr());
  cmd->setPISet(&info);
  cmd->setSourceUUID(uuid_.c_str());
  cmd->setDCAddr(dc);
  return sendToDC(rs, cmd, dc, false) ? 0 : -1;
}

void FloodSourcePoint::recontactDC() {
  {
    Guard guard(dcLock_);
    // 0 reads as "never sent" in due(), so the period no longer holds the next report back. When
    // the source point is not running only this reset remains, and the first report after that
    // goes out without waiting.
    lastReport_ = 0;
  }
  // reportToDC takes dcLock_ itself, so the guard's block has to end before this call.
  if (getState() == STATE_RUNNING) reportToDC();
}

int FloodSourcePoint::getRelay() {
  ConnLinkManager* links = ConnLinkManager::instance();
  // Without a link manager there is no count to compare and the limit does not apply.
  if (links != nullptr && links->getCmdLinkSize(uuid_.c_str(), false) >= RELAY_LINK_LIMIT) return 1;
  std::vector<Proto_Addr> dcs;
  {
    Guard guard(dcLock_);
    // The current DC comes first, and the check against dcs keeps it from being asked twice should
    // it also be among the others.
    if (hasDC_ && hasIP(dc_)) dcs.push_back(dc_);
    for (const Proto_Addr& other : otherDCs_)
      if (!holds(dcs, other)) dcs.push_back(other);
    // Tested before the period is stamped: a call made while no DC is known does not use up the 30
    // s, and the first DC learned is asked at once.
    if (dcs.empty()) return -1;
    const uint64_t now = zv::platform::monotonicMs();
    if (!due(lastRelay_, now, RELAY_PERIOD_MS)) return 1;
    lastRelay_ = now;
  }
  NodeInformation* self = NodeInformation::instance();
  if (self == nullptr) return -1;
  std::vector<Proto_Addr> rs = serverGroup();
  RegistrySPFacts facts;
  RegistrySeam::spFacts(uuid_, this, facts);
  // Without a role part the code sent is 4, the same default as in getDC.
  const uint8_t roleCode = static_cast<uint8_t>(role_ != nullptr ? role_->getRoleCode() : 4);
  const uint8_t free = links != nullptr ? links->getFreeCapability(uuid_.c_str(), this, false) : 0;
  const std::vector<uint32_t> known = knownIPs(uuid_);
  std::string token;
  putToken(rs, token);
  int sent = 0;
  for (const Proto_Addr& dc : dcs) {
    CmdGetOC* cmd = new (std::nothrow) CmdGetOC();
    if (cmd == nullptr) continue;
    cmd->setSourceUUID(uuid_.c_str());
    cmd->setOP(1);
    cmd->setNode(rs, self);
    cmd->setBufIndex(facts.position);
    cmd->setRS(roleCode);
    cmd->setU32List(known);
    setToken(cmd, token);
    cmd->setFreeCapability(free);
    cmd->setDestAddr(dc);
    if (sendRequest(rs, cmd, dc)) ++sent;
  }
  return sent > 0 ? 0 : -1;
}

int FloodSourcePoint::addRelayToDC() {
  std::vector<Proto_Addr> rs = serverGroup();
  NodeManager* nodes = NodeManager::instance();
  if (nodes == nullptr) return -1;
  std::unordered_map<std::string, P2P::Network::NodeSmartPt> peers;
  nodes->getSomeNode(uuid_.c_str(), SrcNodeManager::MAX_NODES, false, nullptr, peers);
  ConnLinkManager* links = ConnLinkManager::instance();
  P2P::Network::LinkManager* linkTable = P2P::Network::LinkManager::instance();
  P2P::Network::CommandManager* commands = P2P::Network::CommandManager::instance();
  SwitchServices* controller = switchServices();
  int sent = 0;
  for (auto& peer : peers) {
    // The reference of cmd ends in one of three ways: released here after a send over the link,
    // passed on to the controller's queue, or released when neither way is open. A new branch must
    // settle it too.
    CmdGpDC* cmd = new (std::nothrow) CmdGpDC();
    if (cmd == nullptr) continue;
    cmd->setSourceUUID(uuid_.c_str());
    cmd->setPeerUUID(peer.first);
    uint32_t link = 0;
    // findLink hands back a link with a reference, which the release_ref at the end of the loop
    // gives up. It stays null when the peer has no command link, and that selects the queue.
    P2P::Network::P2PLink* onLink = nullptr;
    if (links != nullptr && linkTable != nullptr &&
        links->getCmdLinkByNodeUUID(uuid_.c_str(), peer.first.c_str(), link) >= 0)
      onLink = linkTable->findLink(link, false, nullptr);
    if (onLink != nullptr && commands != nullptr) {
      // Type and request ID are set by hand, as this command goes straight to the CommandManager
      // and not through NetworkUtil's request call.
      cmd->setType(P2P::Network::Command::TYPE_REQUEST);
      cmd->setRequestID(commands->increase());
      if (commands->sendCommand(cmd, onLink, nullptr) >= 0) ++sent;
      cmd->release();
    } else if (controller != nullptr) {
      // No command link yet: the request waits until a transport to the node connects.
      if (controller->addAsyncCmdInMap(rs, peer.second.node(), cmd) >= 0) ++sent;
    } else {
      cmd->release();
    }
    if (onLink != nullptr) onLink->release_ref();
  }
  return sent > 0 ? 0 : -1;
}

void FloodSourcePoint::sendRelayExit(const Proto_Addr& dc) {
  if (!hasIP(dc)) return;
  NodeInformation* self = NodeInformation::instance();
  if (self == nullptr) return;
  // serverGroup takes dcLock_, so callers change the lists first, release the lock and then come
  // here. A failed send is only logged: the change in the lists stands either way.
  std::vector<Proto_Addr> rs = serverGroup();
  CmdRelayExit* cmd = new (std::nothrow) CmdRelayExit();
  if (cmd == nullptr) return;
  cmd->setNodeUUID(self->getUUID_cstr());
  cmd->setSourceUUID(uuid_.c_str());
  if (!sendToDC(rs, cmd, dc, true))
    ACE_ERROR((LM_ERROR, "[FloodSourcePoint::sendRelayExit]cannot tell dc:%C, uuid:%C\n", dc.getAddrStr(),
               uuid_.c_str()));
}

void FloodSourcePoint::sendExitNotices() {
  SwitchServices* controller = switchServices();
  NodeInformation* self = NodeInformation::instance();
  if (controller == nullptr || self == nullptr) return;
  std::vector<Proto_Addr> rs = serverGroup();
  Proto_Addr dc;
  bool hasDC = false;
  {
    Guard guard(dcLock_);
    // An address without IPv4 counts as no DC, both for the notice and for the comparison with the
    // nodes below.
    hasDC = hasDC_ && hasIP(dc_);
    dc = dc_;
  }
  // Each receiver needs a fresh command, because the queue takes over the reference of the one it
  // is given.
  auto exitCmd = [&]() -> CmdRelayExit* {
    CmdRelayExit* cmd = new (std::nothrow) CmdRelayExit();
    if (cmd == nullptr) return nullptr;
    cmd->setNodeUUID(self->getUUID_cstr());
    cmd->setSourceUUID(uuid_.c_str());
    return cmd;
  };
  if (hasDC) {
    CmdRelayExit* cmd = exitCmd();
    // The DC is told over UDP unless a UDP firewall stands toward the group, in which case its TCP
    // address is used. The queue needs both the matching address and the flag.
    const bool udp = !self->hasUDPFirewall(rs);
    if (cmd != nullptr && controller->addAsyncCmdInMap(rs, udp ? dc.getUDPAddr() : dc.getTCPAddr(), udp, cmd) < 0)
      ACE_ERROR((LM_ERROR, "[FloodSourcePoint::sendExitNotices]cannot tell dc:%C, uuid:%C\n", dc.getAddrStr(),
                 uuid_.c_str()));
  }
  NodeManager* nodes = NodeManager::instance();
  if (nodes == nullptr) return;
  std::unordered_map<std::string, P2P::Network::NodeSmartPt> peers;
  // The nodes are still listed at this point because fini calls this before it removes the source
  // from NodeManager.
  nodes->getSomeNode(uuid_.c_str(), SrcNodeManager::MAX_NODES, false, nullptr, peers);
  for (auto& peer : peers) {
    NodeInformation* node = peer.second.node();
    if (node == nullptr) continue;
    // The DC heard it above.
    if (hasDC && (node->getRemoteAddr(rs) == dc || node->getLocalAddr() == dc)) continue;
    CmdRelayExit* cmd = exitCmd();
    // The result is not looked at: leaving goes on even if a node cannot be told.
    if (cmd != nullptr) controller->addAsyncCmdInMap(rs, node, cmd);
  }
}

int FloodSourcePoint::changeDC(const Proto_Addr& addr) {
  if (!hasIP(addr)) return -1;
  Proto_Addr old;
  bool tellOld = false;
  {
    Guard guard(dcLock_);
    // Choosing the current DC again changes nothing: its registration and designated flag stay and
    // no exit is sent.
    if (hasDC_ && dc_ == addr) return 0;
    tellOld = hasDC_;
    // Copied before dc_ is overwritten, so the exit can be sent after the lock is released. The
    // old DC is not put among the others, whereas adoptDC keeps it there and sends it no exit.
    old = dc_;
    hasDC_ = true;
    dc_ = addr;
    // The new DC has not taken this relay yet: the next step registers with it.
    dcTracked_ = false;
    designated_ = false;
    // 0 makes registration and report due at once instead of after what is left of the old DC's
    // periods.
    lastTrack_ = 0;
    lastReport_ = 0;
    // Keeps the rule that the current DC is not in otherDCs_ as well; otherwise a random pick
    // could return the DC already in use.
    eraseAddr(otherDCs_, addr);
  }
  if (tellOld) sendRelayExit(old);
  return 0;
}

int FloodSourcePoint::dropDC(const Proto_Addr& addr) {
  bool wasCurrent = false, held = false;
  {
    Guard guard(dcLock_);
    // Looked up before the erase, since the return value must tell whether the address was known.
    held = holds(otherDCs_, addr);
    eraseAddr(otherDCs_, addr);
    if (hasDC_ && dc_ == addr) {
      wasCurrent = true;
      // No successor is chosen here. The next server step registers with one of the other DCs, or
      // asks the RDCs when none is left.
      hasDC_ = false;
      dc_.clear();
      dcTracked_ = false;
      designated_ = false;
    }
  }
  if (wasCurrent) sendRelayExit(addr);
  return wasCurrent || held ? 0 : -1;
}

int FloodSourcePoint::removeDC(const Proto_Addr& addr) {
  // The result is kept for the return value only. The RDCs are told even about a DC the lists did
  // not hold, and dropDC has already sent the exit to a current one.
  const int dropped = dropDC(addr);
  if (!hasIP(addr)) return -1;
  std::vector<Proto_Addr> rs = serverGroup();
  std::vector<Proto_Addr> rdcs;
  // Asks for the full list, not just the RDCs that still answer, so one marked as failed is told
  // too.
  rdc_.getAllRDC(true, rdcs);
  for (const Proto_Addr& rdc : rdcs) {
    CmdRemoveDC* cmd = new (std::nothrow) CmdRemoveDC();
    if (cmd == nullptr) continue;
    cmd->setSourceUUID(uuid_.c_str());
    cmd->setNodeAddr(addr);
    sendRequest(rs, cmd, rdc);
  }
  return dropped;
}

int FloodSourcePoint::adoptDC(const Proto_Addr& addr, bool failed) {
  if (!hasIP(addr)) return -1;
  // The lock is held to the end, which is allowed because nothing here sends or calls another
  // part.
  Guard guard(dcLock_);
  if (failed) {
    // A failed address leaves the other DCs at once, but a current DC that had already accepted
    // this relay stays current.
    eraseAddr(otherDCs_, addr);
    // A current DC that refused or never answered our registration is no
    // DC for us: leaving it current would track it forever and never ask
    // the RDCs again.
    if (hasDC_ && dc_ == addr && !dcTracked_) {
      hasDC_ = false;
      dc_.clear();
      designated_ = false;
    }
    return 0;
  }
  if (hasDC_ && dc_ != addr) {
    // The old current DC stays one of the source's DCs.
    if (!holds(otherDCs_, dc_)) otherDCs_.push_back(dc_);
    designated_ = false;
  }
  hasDC_ = true;
  dc_ = addr;
  // The one place that marks a DC as tracked; it ends the repeated registration in serverStep and
  // lets the reports begin.
  dcTracked_ = true;
  eraseAddr(otherDCs_, addr);
  return 0;
}

void FloodSourcePoint::addOtherDC(const std::vector<Proto_Addr>& list) {
  Guard guard(dcLock_);
  for (const Proto_Addr& addr : list) {
    // Each accepted address is in the list before the next is checked, so repeats inside the input
    // are dropped too: with A current, the input A, B, B adds a single B.
    if (!hasIP(addr) || (hasDC_ && dc_ == addr) || holds(otherDCs_, addr)) continue;
    otherDCs_.push_back(addr);
  }
}

int FloodSourcePoint::getRandomOtherDC(Proto_Addr& out) {
  Guard guard(dcLock_);
  if (otherDCs_.empty()) return -1;
  // The draw is made under the lock because it changes randomSeed_, which serverStep uses as well,
  // and because the size must not change before the index is used.
  out = otherDCs_[ACE_OS::rand_r(&randomSeed_) % otherDCs_.size()];
  return 0;
}

void FloodSourcePoint::getOtherDCs(std::vector<Proto_Addr>& out) {
  Guard guard(dcLock_);
  out = otherDCs_;
}

int FloodSourcePoint::getDCAddr(Proto_Addr& out) {
  Guard guard(dcLock_);
  if (!hasDC_) return -1;
  out = dc_;
  return 0;
}

void FloodSourcePoint::setDCInfo(uint64_t index) {
  Guard guard(dcLock_);
  // Index and time are written under one lock, so getDCInfo cannot return a new index with an old
  // time. A time of 0 means that none was set yet.
  dcIndex_ = index;
  dcInfoMs_ = zv::platform::monotonicMs();
}

void FloodSourcePoint::getDCInfo(uint64_t& index, uint64_t& atMs) {
  Guard guard(dcLock_);
  index = dcIndex_;
  atMs = dcInfoMs_;
}

void FloodSourcePoint::setRelayCandidates(const std::vector<ACE_INET_Addr>& udp, const std::vector<ACE_INET_Addr>& tcp) {
  Guard guard(dcLock_);
  // Both lists are taken as given, without the address and duplicate checks that addRelayCandidate
  // makes.
  udpCandidates_ = udp;
  tcpCandidates_ = tcp;
}

void FloodSourcePoint::addRelayCandidate(const ACE_INET_Addr& udp, const ACE_INET_Addr& tcp) {
  Guard guard(dcLock_);
  // The two addresses are judged separately: an unset or known one is passed over without keeping
  // the other out.
  if (isIPv4(udp) && std::find(udpCandidates_.begin(), udpCandidates_.end(), udp) == udpCandidates_.end())
    udpCandidates_.push_back(udp);
  if (isIPv4(tcp) && std::find(tcpCandidates_.begin(), tcpCandidates_.end(), tcp) == tcpCandidates_.end())
    tcpCandidates_.push_back(tcp);
}

void FloodSourcePoint::takeRelayCandidates(std::vector<ACE_INET_Addr>& udp, std::vector<ACE_INET_Addr>& tcp) {
  // The caller's vectors are emptied first, because the swap moves their content into the members,
  // which must end up empty. Handing over by swap under one lock also means that two callers
  // cannot both get the same candidate.
  udp.clear();
  tcp.clear();
  Guard guard(dcLock_);
  udp.swap(udpCandidates_);
  tcp.swap(tcpCandidates_);
}

void FloodSourcePoint::getRelayCandidates(std::vector<ACE_INET_Addr>& udp, std::vector<ACE_INET_Addr>& tcp) {
  Guard guard(dcLock_);
  udp = udpCandidates_;
  tcp = tcpCandidates_;
}

void FloodSourcePoint::wrapLinkInfo(ACE_Message_Block& out, uint32_t flags) {
  RegistrySPFacts facts;
  // Must be called without dcLock_, since the priority branch below goes through serverGroup.
  RegistrySeam::spFacts(uuid_, this, facts);
  TandemSet saved;
  RegistrySeam::savedPI(uuid_, this, saved);
  const uint64_t firstIndex = saved.empty() ? 0 : saved.begin()->first;
  const uint64_t position = facts.position;
  ConnLinkManager* links = ConnLinkManager::instance();
  uint8_t gapA = 0, gapB = 0, dcoPri = 0;
  // The two kinds of block exclude each other: with LI_DCO_PRI the gaps stay 0, without it the
  // priority does. trackDC and reportToDC use the first kind.
  if ((flags & LI_DCO_PRI) != 0) {
    SwitchServices* controller = switchServices();
    std::vector<Proto_Addr> rs = serverGroup();
    if (controller != nullptr) dcoPri = controller->getDCOPri(rs);
  } else if (links != nullptr) {
    links->getPartnerAPIEGap(uuid_.c_str(), position, facts.byteRate, gapA, gapB);
  }
  const uint8_t free = links != nullptr ? links->getFreeCapability(uuid_.c_str(), this, false) : 0;
  uint8_t partners = 0;
  // The partner manager comes with a reference, released below once the count is read. Without one
  // the block reports 0 partners.
  PartnerManager* partnerManager = links != nullptr ? links->getPartnerManager(uuid_.c_str()) : nullptr;
  if (partnerManager != nullptr) {
    partners = atMost255(partnerManager->getPartnerNumHavingIndex(position));
    partnerManager->release();
  }
  // Only a CDS seed sends its ranges, and only as many as the caller asks.
  TandemSet set;
  // Example: LI_PORTAL_CHILD together with liRanges(3) is 0x301; shifted and masked this gives 3,
  // and the low flag bits drop out.
  const uint32_t ranges = (flags >> 8) & 0xFF;
  if (facts.roleState == 6 && ranges != 0) {
    for (const P2P::Network::IndexTandem& range : saved) {
      // Tested before the insert, so the set ends with at most the requested number of ranges, or
      // fewer when less is saved.
      if (set.size() >= ranges) break;
      set.insert(range);
    }
  }
  // The step goes out in KB and in bytes: 16384 gives 16 and 16384. An unknown step of 0 falls
  // back to 2 and 2048, so the two values still agree.
  const uint8_t stepKB = facts.step != 0 ? static_cast<uint8_t>(facts.step >> 10) : 2;
  const uint32_t stepBytes = facts.step != 0 ? facts.step : 2048;
  // The buffered time is sent in whole seconds and capped: 2500 ms goes out as 2, and anything
  // from 255 s up as 255.
  PushedPICodec::wrapLinkInfoToPush(stepKB, firstIndex, position, gapA, gapB, free,
                                       static_cast<uint8_t>(facts.roleState), dcoPri, (flags & LI_PORTAL_CHILD) != 0,
                                       atMost255(facts.bufferedMs / 1000), partners, stepBytes, set, out);
}

void FloodSourcePoint::getFirewallTestingNode(std::vector<Proto_Addr>& rsList, std::list<NodeInformation>& nodes) {
  std::set<ACE_INET_Addr> seen;
  // Seeds the set with the nodes the caller brought, so neither the peers nor the servers added
  // below repeat one of their UDP addresses.
  for (const NodeInformation& node : nodes) seen.insert(node.getRemoteAddr(rsList).getUDPAddr());
  NodeManager* registry = NodeManager::instance();
  if (registry != nullptr && nodes.size() < 3) registry->getFirewallTester(uuid_.c_str(), nodes, seen);
  std::vector<Proto_Addr> servers;
  {
    // Copied under the lock with the current DC first, then the others; the RDCs follow, so they
    // fill only the places the DCs leave open.
    Guard guard(dcLock_);
    if (hasDC_) servers.push_back(dc_);
    servers.insert(servers.end(), otherDCs_.begin(), otherDCs_.end());
  }
  std::vector<Proto_Addr> rdcs;
  rdc_.getAllRDC(false, rdcs);
  servers.insert(servers.end(), rdcs.begin(), rdcs.end());
  for (const Proto_Addr& server : servers) {
    // The limit counts what the list already held: with two nodes brought in or added from the
    // peers, at most one server follows.
    if (nodes.size() >= 3) break;
    // The insert both tests and records the address. It comes after the IPv4 check, so an address
    // without one does not enter the set.
    if (!hasIP(server) || !seen.insert(server.getUDPAddr()).second) continue;
    NodeInformation node;
    Proto_Addr remote(server);
    node.setRemoteAddr(rsList, remote);
    nodes.push_back(node);
  }
}

void FloodSourcePoint::dumpServerInfo(std::string& text) {
  // A missing current DC prints as "none", while an empty list leaves its line blank after the
  // colon.
  std::string dc = "none", others;
  {
    Guard guard(dcLock_);
    if (hasDC_) {
      dc = dc_.getAddrStr();
      if (dcTracked_) dc += " tracked";
      if (designated_) dc += " designated";
    }
    for (const Proto_Addr& other : otherDCs_) others += std::string(others.empty() ? "" : ",") + other.getAddrStr();
  }
  auto join = [](const std::vector<Proto_Addr>& list) {
    std::string out;
    for (const Proto_Addr& addr : list) out += std::string(out.empty() ? "" : ",") + addr.getAddrStr();
    return out;
  };
  std::vector<Proto_Addr> rs, rdcs;
  // rdc_ is read after the guard's block, as calls into other parts stay outside dcLock_.
  rdc_.getAllRS(true, rs);
  rdc_.getAllRDC(true, rdcs);
  text += "source:" + uuid_ + "\n";
  text += "  DC:" + dc + "\n";
  text += "  other DC:" + others + "\n";
  text += "  RS:" + join(rs) + "\n";
  text += "  RDC:" + join(rdcs) + "\n";
}

bool FloodSourcePoint::isDesignated() {
  Guard guard(dcLock_);
  // Tied to hasDC_, so the flag means nothing without a current DC.
  return hasDC_ && designated_;
}

bool FloodSourcePoint::isDesignated(const Proto_Addr& dc) {
  Guard guard(dcLock_);
  return hasDC_ && dc_ == dc && designated_;
}

void FloodSourcePoint::setDesignated(const Proto_Addr& dc, bool flag) {
  Guard guard(dcLock_);
  // Comparison and write share the lock, so the flag cannot land on a DC that became current in
  // between. A true flag for another DC also clears the present mark.
  designated_ = flag && hasDC_ && dc_ == dc;
}

}  // namespace Switch
}  // namespace P2P
