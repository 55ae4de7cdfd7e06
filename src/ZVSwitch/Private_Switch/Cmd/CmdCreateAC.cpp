#include "Private_Switch/Cmd/CmdCreateAC.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>
#include <ace/Thread_Mutex.h>

#include <set>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/P2PLink.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Network/Source.h"
#include "Private_Switch/Cmd/OldCmdLinkProbe.h"
#include "Private_Switch/Cmd/SenderRule.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"
#include "Private_Switch/SourceController/NodeManager.h"
#include "Private_Switch/SourceController/SourceStream.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdCreateAC::CmdCreateAC() : m_cmdLinkID(0), m_heldLink(nullptr), m_heldHasAddr(false), m_oldCmdLink(0) {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 113);
  setType(TYPE_REQUEST);
}

CmdCreateAC::~CmdCreateAC() {
  if (m_heldLink != nullptr) m_heldLink->release_ref();
}

void CmdCreateAC::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdCreateAC::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdCreateAC::setNodeUUID(const char* v) {
  getProtoTable().setField(60001, new ProtoAny(v, true));
}

std::string CmdCreateAC::getNodeUUID() { return SwitchCmdField::getText(getProtoTable(), 60001); }

void CmdCreateAC::setU32List(const std::vector<uint32_t>& v) {
  getProtoTable().setField(60063, new ProtoAny(v));
}

int CmdCreateAC::getU32List(std::vector<uint32_t>& out) { return SwitchCmdField::getList(getProtoTable(), 60063, out); }

void CmdCreateAC::setRS(uint8_t v) {
  getProtoTable().setField(60069, new ProtoAny(v));
}

uint8_t CmdCreateAC::getRS() { return SwitchCmdField::getU8(getProtoTable(), 60069); }

void CmdCreateAC::setLinkInfo(ACE_Message_Block* block) { getProtoTable().setField(60087, new ProtoAny(block)); }

int CmdCreateAC::getLinkInfo(ACE_Message_Block& out) { return SwitchCmdField::getBlock(getProtoTable(), 60087, out); }

void CmdCreateAC::setCmdLinkID(uint32_t v) { m_cmdLinkID = v; }

void CmdCreateAC::setDataLinkIDs(const std::vector<uint32_t>& v) { m_dataLinkIDs = v; }

void CmdCreateAC::setPeerNode(const P2P::Network::NodeSmartPt& v) { m_peerNode = v; }

namespace {

using P2P::Network::NetworkUtil;
using P2P::Network::P2PLink;

// The role code a source point's role part holds; 4 (an ordinary peer)
// without one.
int roleCodeOf(FloodSourcePoint* sp) {
  FloodSPRoleSwitch* role = sp->getRoleSwitch();
  return role != nullptr ? role->getRoleCode() : 4;
}

bool isCdsSeedRole(int role) { return role == 5 || role == 6; }

// The source the source point's stream carries (an empty one without).
P2P::Network::Source sourceOf(FloodSourcePoint* sp) {
  FloodSPPlayBase* play = sp->getPlay();
  SourceStream* stream = play != nullptr ? play->getSourceStream() : nullptr;
  return stream != nullptr ? stream->getSource() : P2P::Network::Source();
}

std::string outsideText(const std::vector<P2P::Network::Proto_Addr>& rs, P2P::Network::NodeInformation* node) {
  if (node == nullptr) return "unk";
  const P2P::Network::Proto_Addr outside = node->getRemoteAddr(rs);
  const char* text = outside.getAddrStr();
  return text != nullptr ? text : "unk";
}

// Whether the link of id, when the node has one, leads to the same peer as
// cmdLink: the same ip address and, where both links know it, the same node.
// Link ids come from one counter, so a requester could name other peers' links.
bool leadsToPeerOf(P2PLink* cmdLink, uint32_t id) {
  P2PLink* link = P2P::Network::LinkManager::instance()->findLink(id, false, nullptr);
  if (link == nullptr) return true;  // not there: the binding refuses it
  bool same = link == cmdLink ||
              link->getPeerAddress().get_ip_address() == cmdLink->getPeerAddress().get_ip_address();
  const std::string node = link->getPeerNode().getUUID();
  const std::string cmdNode = cmdLink->getPeerNode().getUUID();
  if (!node.empty() && !cmdNode.empty() && node != cmdNode) same = false;
  link->release_ref();
  return same;
}

// Whether the link of id leads to the host cmdLink comes from (true when it
// is gone: nothing is left to protect).
bool sameHost(P2PLink* cmdLink, uint32_t id) {
  P2PLink* link = P2P::Network::LinkManager::instance()->findLink(id, false, nullptr);
  if (link == nullptr) return true;
  const bool same = link->getPeerAddress().get_ip_address() == cmdLink->getPeerAddress().get_ip_address();
  link->release_ref();
  return same;
}

// The new command links whose request waits for the check of an old one: a
// resend of such a request is not checked a second time. Never destroyed: a
// probe may end on a message thread late in the process's exit.
struct HeldLinks {
  ACE_Thread_Mutex lock;
  std::set<uint32_t> links;
};
HeldLinks& held() {
  static HeldLinks* h = new HeldLinks();
  return *h;
}

// Drops the old command link of a node with its data links, also when the
// relation never bound it.
void dropOldLink(const std::string& uuid, uint32_t oldLink) {
  FloodLinkRelation::instance()->kickCmdLink(oldLink, true, true);
  std::string gone;
  ConnLinkManager::instance()->removeCmdLink(uuid.c_str(), oldLink, gone);
}

}  // namespace

int CmdCreateAC::wantedDataLinks(int peer, int local, bool localCds, bool mediaPlay) {
  int wanted = 2;
  if (peer == 3 || local == 3) {
    if (peer == local) return REFUSED_FIXED_PORTALS;
    wanted = 10;
  } else if (peer == 6 || local == 6) {
    if (peer == local) return REFUSED_SEEDS;
    wanted = 5;
  }
  if (isCdsSeedRole(peer) && isCdsSeedRole(local)) return REFUSED_CDS;
  if (wanted == 2 && (peer == 100 || localCds)) wanted = 5;
  if (!mediaPlay) wanted = 5;
  if ((peer == 100 || peer == 6) && localCds) wanted = 2;
  return wanted;
}

int CmdCreateAC::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  return handleRequest(transport, addr, true);
}

int CmdCreateAC::handleRequest(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr, bool mayCheckOldLink) {
  const uint32_t requestId = getRequestID();
  P2PLink* link = dynamic_cast<P2PLink*>(transport);
  if (link == nullptr) return SwitchCmdField::answerError(requestId, 3204, transport, addr);
  const uint32_t cmdLink = link->getIdentity();
  std::vector<uint32_t> dataLinks;
  getU32List(dataLinks);
  if (dataLinks.empty()) return SwitchCmdField::answerError(requestId, 3207, transport, addr);
  const std::string uuid = getSourceUUID();
  FloodSPSmartPt sp;
  if (FloodSPManager::instance()->getSP(uuid.c_str(), sp) < 0 || sp.empty())
    return SwitchCmdField::answerError(requestId, 3200, transport, addr);

  const int requester = getRS();
  const int local = roleCodeOf(sp.get());
  const std::wstring localText = std::to_wstring(local);
  if (isCdsSeedRole(requester) && isCdsSeedRole(local)) {
    ACE_ERROR((LM_ERROR, "[CmdCreateAC::do_request]no link allowed between CDS, cmdLinkID:%u, src:%C", cmdLink,
               uuid.c_str()));
    return SwitchCmdField::answerError(requestId, 20, 3290, localText.c_str(), transport, addr);
  }
  if (requester == 3 && local == 3) {
    ACE_ERROR((LM_ERROR, "[CmdCreateAC::do_request]no link allowed between fixportals, cmdLinkID:%u, src:%C",
               cmdLink, uuid.c_str()));
    return SwitchCmdField::answerError(requestId, 20, 3290, L"3", transport, addr);
  }

  ConnLinkManager* links = ConnLinkManager::instance();
  const std::string nodeUuid = getNodeUUID();
  // A link is attached under a node the registry knows only when it comes
  // from that node: another peer naming it would lock the real one out.
  P2P::Network::NodeSmartPt named;
  if (NodeManager::instance()->getNode(uuid.c_str(), nodeUuid.c_str(), named) == 0 && named.node() != nullptr &&
      !sentByNode(uuid, nodeUuid, named.node(), sp->getRS(), transport, addr)) {
    ACE_ERROR((LM_WARNING, "[CmdCreateAC::do_request]node:%C not the sender, cmdLinkID:%u, src:%C\n",
               nodeUuid.c_str(), cmdLink, uuid.c_str()));
    return SwitchCmdField::answerError(requestId, 3216, transport, addr);
  }
  uint32_t existing = 0;
  if (links->getCmdLinkByNodeUUID(uuid.c_str(), nodeUuid.c_str(), existing) >= 0 && existing != cmdLink) {
    // A node restarted with its uuid comes back while its old link still
    // looks open (until that link's health check): the old one is asked
    // first, and only a link that still answers keeps the new one out.
    if (!mayCheckOldLink || (named.node() == nullptr && !sameHost(link, existing)))
      return SwitchCmdField::answerError(requestId, 3216, transport, addr);
    return checkOldLink(link, addr, uuid, existing);
  }
  // Refused before the binding, which closes the links it is given when it fails.
  for (uint32_t id : dataLinks)
    if (!leadsToPeerOf(link, id)) return SwitchCmdField::answerError(requestId, 3205, transport, addr);
  {
    // A refused binding closes the command link: the answer goes first, or
    // the requester waits for it until its time-out.
    FloodLinkRelation::DeferredClose answerFirst;
    if (FloodLinkRelation::instance()->bindCmdDataLink(cmdLink, dataLinks, uuid.c_str(), false) < 0)
      return SwitchCmdField::answerError(requestId, 3205, transport, addr);
  }

  FloodSPConnectionBase* connection = sp->getConnection();
  const int attached =
      connection != nullptr ? connection->attachPeer(cmdLink, dataLinks, nodeUuid, nullptr, getProtoVer(), requester)
                            : -1;
  if (attached < 0)
    return SwitchCmdField::answerError(requestId, 20, static_cast<unsigned int>(-attached), localText.c_str(),
                                       transport, addr);

  if (getProtoVer() > 2011) {
    ACE_Message_Block info;
    if (getLinkInfo(info) >= 0 && info.length() > 0) links->savePeerPushedLinkInfo(uuid.c_str(), cmdLink, info);
  }

  CmdCreateAC* answer = new CmdCreateAC();
  answer->setType(TYPE_RESPONSE);
  answer->setRS(static_cast<uint8_t>(local != 6 && DistController::isCDSNode() ? 100 : local));
  ACE_Message_Block info;
  sp->wrapLinkInfo(info, links->isPortalOrCdsChild(uuid.c_str(), sp.get()) ? FloodSourcePoint::LI_PORTAL_CHILD : 0);
  answer->setLinkInfo(&info);
  return NetworkUtil::sendResponseCmd(answer, requestId, transport, addr) == -1 ? -1 : 1;
}

int CmdCreateAC::checkOldLink(P2PLink* link, ACE_INET_Addr* addr, const std::string& uuid, uint32_t oldLink) {
  const uint32_t cmdLink = link->getIdentity();
  P2PLink* old = P2P::Network::LinkManager::instance()->findLink(oldLink, false, nullptr);
  if (old == nullptr || old->getConState() != P2P::Network::TransportLayer::STATE_CONNECTED) {
    if (old != nullptr) old->release_ref();
    ACE_ERROR((LM_WARNING, "[CmdCreateAC::do_request]old cmdLinkID:%u down, replaced by cmdLinkID:%u, src:%C\n",
               oldLink, cmdLink, uuid.c_str()));
    dropOldLink(uuid, oldLink);
    return handleRequest(link, addr, false);
  }
  {
    ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, held().lock, -1);
    if (!held().links.insert(cmdLink).second) {
      // A resend of the request that waits: that one answers.
      old->release_ref();
      return 1;
    }
  }
  link->addref();
  m_heldLink = link;
  m_heldAddr = addr != nullptr ? *addr : ACE_INET_Addr();
  m_heldHasAddr = addr != nullptr;
  m_oldCmdLink = oldLink;

  P2P::Network::CommandManager* commands = P2P::Network::CommandManager::instance();
  OldCmdLinkProbe* probe = new OldCmdLinkProbe(this);
  probe->setRequestID(commands != nullptr ? commands->increase() : 0);
  // From here on the probe may end on another thread before this returns.
  const int sent = commands != nullptr ? commands->sendCommand(probe, old, nullptr) : -1;
  old->release_ref();
  if (sent == -1) {
    // The old link cannot carry it: as good as silent.
    probe->abandon();
    probe->release();
    oldLinkChecked(OLD_LINK_SILENT);
    return 1;
  }
  probe->release();
  return 1;
}

void CmdCreateAC::oldLinkChecked(int outcome) {
  P2PLink* link = m_heldLink;
  m_heldLink = nullptr;
  if (link == nullptr) return;
  ACE_INET_Addr* addr = m_heldHasAddr ? &m_heldAddr : nullptr;
  const std::string uuid = getSourceUUID();
  if (outcome == OLD_LINK_ANSWERS) {
    ACE_ERROR((LM_WARNING, "[CmdCreateAC::do_request]old cmdLinkID:%u answers, cmdLinkID:%u refused, src:%C\n",
               m_oldCmdLink, link->getIdentity(), uuid.c_str()));
    SwitchCmdField::answerError(getRequestID(), 3216, link, addr);
  } else if (outcome == OLD_LINK_SILENT) {
    ACE_ERROR((LM_WARNING, "[CmdCreateAC::do_request]old cmdLinkID:%u silent, replaced by cmdLinkID:%u, src:%C\n",
               m_oldCmdLink, link->getIdentity(), uuid.c_str()));
    dropOldLink(uuid, m_oldCmdLink);
    handleRequest(link, addr, false);
  }
  {
    ACE_GUARD(ACE_Thread_Mutex, guard, held().lock);
    held().links.erase(link->getIdentity());
  }
  link->release_ref();
}

int CmdCreateAC::do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                             ACE_INET_Addr* addr) {
  // The answer stays readable by whoever sent the request.
  CmdCodedBase::do_response(answer, transport, addr);
  P2P::Network::NodeInformation* peer = m_peerNode.node();
  FloodSPSmartPt sp;
  if (FloodSPManager::instance()->getSP(m_sourceUUID.c_str(), sp) < 0 || sp.empty()) {
    ACE_ERROR((LM_ERROR, "[CmdCreateAC::do_response]Failed to get SP"));
    setResponseState(3);
    return -1;
  }
  std::vector<P2P::Network::Proto_Addr> rs = sp->getRS();
  const std::string peerText = outsideText(rs, peer);
  const char* src = m_sourceUUID.c_str();

  P2P::Network::CmdResponseError* error = dynamic_cast<P2P::Network::CmdResponseError*>(answer);
  CmdCreateAC* created = dynamic_cast<CmdCreateAC*>(answer);
  if (error != nullptr || created == nullptr || answer->getType() != TYPE_RESPONSE) {
    if (error != nullptr)
      ACE_ERROR((LM_ERROR, "[CmdCreateAC::do_response]Failed to create AC to:%C, src:%C, error code:%u.",
                 peerText.c_str(), src, static_cast<unsigned>(error->getErrorCode())));
    else
      ACE_ERROR((LM_ERROR, "[CmdCreateAC::do_response]Failed to create AC to:%C, src:%C, no error info.",
                 peerText.c_str(), src));
    setResponseState(3);
    return -1;
  }

  const int answered = created->getRS();
  const int local = roleCodeOf(sp.get());
  const int wanted =
      wantedDataLinks(answered, local, DistController::isCDSNode(), sourceOf(sp.get()).forMediaPlay());
  if (wanted <= 0) {
    if (wanted == REFUSED_FIXED_PORTALS)
      ACE_ERROR((LM_ERROR, "[CmdCreateAC::do_response]no link allowed between fixed portals, peer:%C, src:%C",
                 peerText.c_str(), src));
    else if (wanted == REFUSED_SEEDS)
      ACE_ERROR((LM_ERROR, "[CmdCreateAC::do_response]no link allowed between seeds, peer:%C, src:%C",
                 peerText.c_str(), src));
    else
      ACE_ERROR((LM_ERROR, "[CmdCreateAC::do_response]no link allowed between CDSs, peer:%C, src:%C",
                 peerText.c_str(), src));
    setResponseState(3);
    return -1;
  }

  ConnLinkManager* links = ConnLinkManager::instance();
  FloodLinkRelation* relation = FloodLinkRelation::instance();
  const std::string peerUuid = peer != nullptr ? peer->getUUID() : std::string();
  uint32_t existing = 0;
  if (!peerUuid.empty() && links->getCmdLinkByNodeUUID(src, peerUuid.c_str(), existing) >= 0 &&
      existing != m_cmdLinkID) {
    // Both sides may have opened a command link; only the active side drops
    // the other one, so the two never drop both.
    if (NetworkUtil::isActiveConnPoint(rs, peer) != 1) {
      setResponseState(3);
      return -1;
    }
    std::string dropped;
    links->removeCmdLink(src, existing, dropped);
    P2P::Network::LinkManager::instance()->closeLink(existing);
  }

  std::vector<uint32_t> bound;
  const bool hadBinding = relation->getDataLink(m_cmdLinkID, bound) == 0 && !bound.empty();
  if (static_cast<int>(bound.size()) >= wanted ||
      relation->bindCmdDataLink(m_cmdLinkID, m_dataLinkIDs, src, false) < 0) {
    setResponseState(3);
    return -1;
  }

  if (peer != nullptr) {
    P2P::Network::Proto_Addr outside = peer->getRemoteAddr(rs);
    if (NetworkUtil::updateNodeRemoteIP(transport, addr, outside, false)) peer->setRemoteAddr(rs, outside);
  }

  FloodSPConnectionBase* connection = sp->getConnection();
  const int role = answered <= 6 ? answered : 4;
  if (connection == nullptr ||
      connection->attachPeer(m_cmdLinkID, m_dataLinkIDs, peerUuid, peer, created->getProtoVer(), role) < 0) {
    setResponseState(3);
    return -1;
  }
  if (hadBinding) {
    setResponseState(2);
    return 0;
  }

  if (created->getProtoVer() > 2011) {
    ACE_Message_Block info;
    if (created->getLinkInfo(info) >= 0 && info.length() > 0) links->savePeerPushedLinkInfo(src, m_cmdLinkID, info);
  }
  bound.clear();
  relation->getDataLink(m_cmdLinkID, bound);
  int missing = wanted - static_cast<int>(bound.size());
  if (missing > 0 && !bound.empty()) {
    P2PLink* first = P2P::Network::LinkManager::instance()->findLink(bound.front(), false, nullptr);
    if (first != nullptr) {
      const int kind = first->getLinkType();
      first->release_ref();
      // A few at once; more in pairs, so that each answer binds a small batch.
      if (missing <= 3) {
        connection->addDataLinks(m_cmdLinkID, kind, missing, peer);
      } else {
        for (; missing > 0; missing -= 2) connection->addDataLinks(m_cmdLinkID, kind, missing < 2 ? missing : 2, peer);
      }
    }
  }
  setResponseState(2);
  return 0;
}

int CmdCreateAC::do_error(unsigned int error, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  if (getType() == TYPE_RESPONSE || getType() == TYPE_ERROR_RESPONSE) {
    setResponseState(3);
    return 0;
  }
  if (m_peerNode.node() != nullptr)
    NodeManager::instance()->removeNode(m_sourceUUID.c_str(), m_peerNode.node()->getUUID_cstr(), false);
  setResponseState(3);
  return CmdCodedBase::do_error(error, transport, addr);
}

}  // namespace Switch
}  // namespace P2P
