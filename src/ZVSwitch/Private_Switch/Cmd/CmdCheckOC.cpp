#include "Private_Switch/Cmd/CmdCheckOC.h"

#include <ace/Log_Msg.h>

#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Network/Source.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/Cmd/SenderRule.h"
#include "Private_Switch/Ground/OCCheck.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"
#include "Private_Switch/SourceController/NodeManager.h"
#include "Private_Switch/SourceController/SourceStream.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdCheckOC::CmdCheckOC() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 105);
  setType(TYPE_REQUEST);
}

CmdCheckOC::~CmdCheckOC() {}

void CmdCheckOC::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdCheckOC::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdCheckOC::setNodeUUID(const char* v) {
  getProtoTable().setField(60001, new ProtoAny(v, true));
}

std::string CmdCheckOC::getNodeUUID() { return SwitchCmdField::getText(getProtoTable(), 60001); }

void CmdCheckOC::setBufIndex(uint64_t v) {
  getProtoTable().setField(60022, new ProtoAny(v));
}

uint64_t CmdCheckOC::getBufIndex() { return SwitchCmdField::getU64(getProtoTable(), 60022); }

void CmdCheckOC::setRS(uint8_t v) {
  getProtoTable().setField(60069, new ProtoAny(v));
}

uint8_t CmdCheckOC::getRS() { return SwitchCmdField::getU8(getProtoTable(), 60069); }

void CmdCheckOC::setFreeCapability(uint8_t v) {
  getProtoTable().setField(60039, new ProtoAny(v));
}

uint8_t CmdCheckOC::getFreeCapability() { return SwitchCmdField::getU8(getProtoTable(), 60039); }

void CmdCheckOC::setResult(uint8_t v) {
  getProtoTable().setField(60023, new ProtoAny(v));
}

uint8_t CmdCheckOC::getResult() { return SwitchCmdField::getU8(getProtoTable(), 60023); }

void CmdCheckOC::setPeerUUID(const std::string& v) { m_peerUUID = v; }

namespace {

const int NO_RATING = 255;

bool heldWhole(const std::string& uuid) {
  DistController* dist = DistController::instance();
  DistSeed* seed = dist != nullptr ? dist->getSeed() : nullptr;
  return seed != nullptr && seed->isIntegratedSrc(uuid.c_str());
}

}  // namespace

int CmdCheckOC::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  const uint32_t requestId = getRequestID();
  const std::string uuid = getSourceUUID();
  int rating = NO_RATING;
  FloodSPSmartPt sp;
  if (FloodSPManager::instance()->getSP(uuid.c_str(), sp) < 0 || sp.empty()) {
    if (!heldWhole(uuid)) return SwitchCmdField::answerError(requestId, 3102, transport, addr);
  } else {
    FloodSPPlayBase* play = sp->getPlay();
    SourceStream* stream = play != nullptr ? play->getSourceStream() : nullptr;
    if (stream != nullptr && stream->getSource().isValid()) {
      std::vector<P2P::Network::Proto_Addr> rs = sp->getRS();
      FloodSPBuffer* buffer = sp->getBuffer();
      const uint32_t byteRate = buffer != nullptr ? buffer->getByteRate() : 0;
      const uint64_t localIndex = buffer != nullptr ? buffer->getCurBufferIndex() : 0;
      FloodSPRoleSwitch* role = sp->getRoleSwitch();
      const uint8_t localRole = static_cast<uint8_t>(role != nullptr ? role->getRoleCode() : 4);
      const uint8_t localFree = ConnLinkManager::instance()->getFreeCapability(uuid.c_str(), sp.get(), false);
      const uint8_t peerRole = getRS();
      const uint64_t peerIndex = getBufIndex();
      const uint8_t peerFree = getFreeCapability();
      const std::string nodeUuid = getNodeUUID();
      NodeManager* nodes = NodeManager::instance();
      // The requester's record, when the table knows it, lets the checks
      // that need both nodes run.
      P2P::Network::NodeSmartPt peer;
      nodes->getNode(uuid.c_str(), nodeUuid.c_str(), peer);
      // A request naming a node it does not come from changes nothing about
      // that node, and is rated as from a node the table does not know.
      const bool fromNamed = peer.node() == nullptr || sentByNode(uuid, nodeUuid, peer.node(), rs, transport, addr);
      if (!fromNamed) {
        ACE_ERROR((LM_WARNING, "[CmdCheckOC::do_request]node:%C not the sender, src:%C\n", nodeUuid.c_str(),
                   uuid.c_str()));
        peer = P2P::Network::NodeSmartPt();
      }
      P2P::Network::NodeInformation* self = P2P::Network::NodeInformation::instance();
      const int forPeer = OCCheck::checkOCValid(rs, byteRate, peerRole, peerIndex, localRole, localFree,
                                                         localIndex, peer.node(), self);
      const int forSelf = OCCheck::checkOCValid(rs, byteRate, localRole, localIndex, peerRole, peerFree,
                                                         peerIndex, self, peer.node());
      if (fromNamed) {
        if (forSelf < 0)
          nodes->removeNode(uuid.c_str(), nodeUuid.c_str(), false);
        else
          nodes->updateOcTryPri(uuid.c_str(), nodeUuid.c_str(), static_cast<uint8_t>(forSelf));
      }
      if (forPeer < 0)
        return SwitchCmdField::answerError(requestId, static_cast<unsigned int>(-forPeer), transport, addr);
      rating = forPeer;
    }
  }
  CmdCheckOC* answer = new CmdCheckOC();
  answer->setType(TYPE_RESPONSE);
  answer->setResult(static_cast<uint8_t>(rating));
  return P2P::Network::NetworkUtil::sendResponseCmd(answer, requestId, transport, addr) == -1 ? -1 : 1;
}

int CmdCheckOC::do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                            ACE_INET_Addr* addr) {
  CmdCodedBase::do_response(answer, transport, addr);
  CmdCheckOC* checked = dynamic_cast<CmdCheckOC*>(answer);
  if (checked != nullptr && answer->getType() == TYPE_RESPONSE) {
    NodeManager::instance()->updateOcTryPri(m_sourceUUID.c_str(), m_peerUUID.c_str(), checked->getResult());
    setResponseState(2);
    return 0;
  }
  NodeManager::instance()->removeNode(m_sourceUUID.c_str(), m_peerUUID.c_str(), false);
  setResponseState(3);
  return -1;
}

int CmdCheckOC::do_error(unsigned int, P2P::Network::TransportLayer*, ACE_INET_Addr*) {
  if (getType() == TYPE_RESPONSE || getType() == TYPE_ERROR_RESPONSE) {
    setResponseState(3);
    return 0;
  }
  NodeManager::instance()->removeNode(m_sourceUUID.c_str(), m_peerUUID.c_str(), false);
  setResponseState(3);
  return 1;
}

}  // namespace Switch
}  // namespace P2P
