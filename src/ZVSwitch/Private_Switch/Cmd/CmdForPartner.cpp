#include "Private_Switch/Cmd/CmdForPartner.h"

#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/P2PLink.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/CmdRemovePartner.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"
#include "Private_Switch/SourceController/PartnerManager.h"
#include "Private_Switch/SourceController/RegistryRef.h"
#include "Private_Switch/SourceController/SourceStream.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdForPartner::CmdForPartner() : m_cmdLinkID(0) {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 141);
  setType(TYPE_REQUEST);
}

CmdForPartner::~CmdForPartner() {}

void CmdForPartner::setOP(uint8_t v) {
  getProtoTable().setField(60040, new ProtoAny(v));
}

uint8_t CmdForPartner::getOP() { return SwitchCmdField::getU8(getProtoTable(), 60040); }

void CmdForPartner::setPartnerOP(uint8_t v) {
  getProtoTable().setField(10009, new ProtoAny(v));
}

uint8_t CmdForPartner::getPartnerOP() { return SwitchCmdField::getU8(getProtoTable(), 10009); }

void CmdForPartner::setBufIndex(uint64_t v) {
  getProtoTable().setField(60022, new ProtoAny(v));
}

uint64_t CmdForPartner::getBufIndex() { return SwitchCmdField::getU64(getProtoTable(), 60022); }

void CmdForPartner::setPISet(ACE_Message_Block* block) { getProtoTable().setField(60087, new ProtoAny(block)); }

int CmdForPartner::getPISet(ACE_Message_Block& out) { return SwitchCmdField::getBlock(getProtoTable(), 60087, out); }

void CmdForPartner::setSourceUUID(const std::string& v) { m_sourceUUID = v; }

void CmdForPartner::setCmdLinkID(uint32_t v) { m_cmdLinkID = v; }

int CmdForPartner::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  const uint32_t requestId = getRequestID();
  P2P::Network::P2PLink* peerLink = dynamic_cast<P2P::Network::P2PLink*>(transport);
  const uint32_t link = peerLink != nullptr ? peerLink->getIdentity() : 0;
  ConnLinkManager* links = ConnLinkManager::instance();
  std::string uuid;
  if (link != 0 && FloodLinkRelation::instance()->getSourceByLink(link, uuid) == 0) {
    CmdLinkInfo info;
    if (links->getCmdLinkInfo(uuid.c_str(), link, true, info) == 0 && info.peerRoleState == 6) {
      const uint8_t relay = 4;
      links->saveCmdLinkInfo(uuid.c_str(), link, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, &relay, nullptr, nullptr);
    }
  }
  const uint64_t index = getBufIndex();
  const uint8_t partnerOp = getPartnerOP();
  const uint8_t op = getOP();

  FloodSPSmartPt sp;
  if (uuid.empty() || FloodSPManager::instance()->getSP(uuid.c_str(), sp) < 0 || sp.empty())
    return SwitchCmdField::answerError(requestId, 90, 4109, nullptr, transport, addr);
  ACE_Message_Block local;
  FloodSPPlayBase* play = sp->getPlay();
  SourceStream* stream = play != nullptr ? play->getSourceStream() : nullptr;
  if (stream != nullptr && stream->isReady()) {
    SPInfoToPush push;
    links->getPIToPushForOneLink(uuid.c_str(), sp.get(), link, false, 0, push, local);
  }

  RegistryRef<PartnerManager> partners(links->getPartnerManager(uuid.c_str()));
  if (!partners) return SwitchCmdField::answerError(requestId, 90, 4106, nullptr, transport, addr);
  const int decided = partners->handlePartnerRequest(op == 0, link, 0, partnerOp, index, nullptr);
  if (decided < 0)
    return SwitchCmdField::answerError(requestId, 90, static_cast<unsigned int>(-decided), nullptr, transport, addr);

  ACE_Message_Block peerBlock;
  const bool carried = getProtoVer() > 2011 && getPISet(peerBlock) >= 0 && peerBlock.length() > 0;
  if (!carried || links->applyPeerPushedPI(uuid.c_str(), link, peerBlock) < 0)
    links->saveCmdLinkInfo(uuid.c_str(), link, false, &index, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);

  CmdForPartner* answer = new CmdForPartner();
  answer->setType(TYPE_RESPONSE);
  if (local.length() == 0) {
    // "Nothing to push" travels as one zero byte.
    local.init(2);
    *local.wr_ptr() = 0;
    local.wr_ptr(1);
  }
  answer->setPISet(&local);
  return P2P::Network::NetworkUtil::sendResponseCmd(answer, requestId, transport, addr) == -1 ? -1 : 1;
}

int CmdForPartner::do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                               ACE_INET_Addr* addr) {
  CmdCodedBase::do_response(answer, transport, addr);
  RegistryRef<PartnerManager> partners(ConnLinkManager::instance()->getPartnerManager(m_sourceUUID.c_str()));
  if (!partners) return -1;
  CmdForPartner* answered = dynamic_cast<CmdForPartner*>(answer);
  if (answered == nullptr || answer->getType() != TYPE_RESPONSE) {
    partners->markPartnerTried(m_cmdLinkID);
    setResponseState(3);
    return -1;
  }
  ACE_Message_Block block;
  answered->getPISet(block);
  if (partners->handlePartnerRequest(false, m_cmdLinkID, 0, 0, 0, &block) < 0) {
    P2P::Network::CommandManager* manager = P2P::Network::CommandManager::instance();
    P2P::Network::P2PLink* link = P2P::Network::LinkManager::instance()->findLink(m_cmdLinkID, false, nullptr);
    if (manager != nullptr && link != nullptr) {
      CmdRemovePartner* remove = new CmdRemovePartner();
      remove->setRequestID(manager->increase());
      manager->sendCommand(remove, link, nullptr);
      remove->release();
    }
    if (link != nullptr) link->release_ref();
  }
  partners->markPartnerTried(m_cmdLinkID);
  setResponseState(2);
  return 0;
}

int CmdForPartner::do_error(unsigned int error, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  RegistryRef<PartnerManager> partners(ConnLinkManager::instance()->getPartnerManager(m_sourceUUID.c_str()));
  if (partners) partners->markPartnerTried(m_cmdLinkID);
  return CmdCodedBase::do_error(error, transport, addr);
}

}  // namespace Switch
}  // namespace P2P
