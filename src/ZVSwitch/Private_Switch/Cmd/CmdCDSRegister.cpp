#include "Private_Switch/Cmd/CmdCDSRegister.h"

#include <ace/Log_Msg.h>
#include <algorithm>
#include <set>

#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistRelay/DistRelay.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/SourceController/NodeManager.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdCDSRegister::CmdCDSRegister() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 134);
  setType(TYPE_REQUEST);
}

CmdCDSRegister::~CmdCDSRegister() {}

void CmdCDSRegister::setNode(const RSVec& rs, P2P::Network::NodeInformation* node) {
  getProtoTable().setField(60051, new ProtoAny(rs, node));
}

int CmdCDSRegister::getNode(const RSVec& rs, P2P::Network::NodeSmartPt& out) {
  return SwitchCmdField::getNode(getProtoTable(), 60051, rs, out);
}

void CmdCDSRegister::setUUIDList(const std::vector<std::string>& v) {
  SwitchCmdField::setUUIDList(getProtoTable(), 60059, v);
}

int CmdCDSRegister::getUUIDList(std::vector<std::string>& out) { return SwitchCmdField::getList(getProtoTable(), 60059, out); }

void CmdCDSRegister::setInetAddr(const ACE_INET_Addr& v) {
  getProtoTable().setField(60045, new ProtoAny(v));
}

bool CmdCDSRegister::getInetAddr(ACE_INET_Addr& out) { return SwitchCmdField::getInetAddr(getProtoTable(), 60045, out); }

void CmdCDSRegister::setName(const char* v) {
  getProtoTable().setField(10006, new ProtoAny(v, false));
}

std::string CmdCDSRegister::getName() { return SwitchCmdField::getText(getProtoTable(), 10006); }

void CmdCDSRegister::setCDSAddr(const P2P::Network::Proto_Addr& v) { m_cdsAddr = v; }

namespace {

using P2P::Network::NodeInformation;

// Every root server this node knows, to read a node record through.
SwitchCmdField::RSVec allRS() {
  SwitchCmdField::RSVec rs;
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  if (net != nullptr) net->getRsRdcManager()->getAllRS(true, rs);
  return rs;
}

DistSeed* readySeed() {
  DistController* dist = DistController::instance();
  DistSeed* seed = dist != nullptr ? dist->getSeed() : nullptr;
  return seed != nullptr && seed->isActive() ? seed : nullptr;
}

DistRelay* readyRelay() {
  DistController* dist = DistController::instance();
  DistRelay* relay = dist != nullptr ? dist->getDistRelay() : nullptr;
  return relay != nullptr && relay->isActive() ? relay : nullptr;
}

}  // namespace

int CmdCDSRegister::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  const uint32_t requestId = getRequestID();
  DistSeed* seed = readySeed();
  if (seed == nullptr) return SwitchCmdField::answerError(requestId, 3258, transport, addr);
  if (!DistController::isCDSNode()) return SwitchCmdField::answerError(requestId, 3309, transport, addr);
  RSVec rs = allRS();
  P2P::Network::NodeSmartPt sender;
  if (getNode(rs, sender) != 0 || sender.node() == nullptr)
    return SwitchCmdField::answerError(requestId, 3289, transport, addr);
  P2P::Network::Proto_Addr outside = sender.node()->getRemoteAddr(rs);
  if (P2P::Network::NetworkUtil::updateNodeRemoteIP(transport, addr, outside, false))
    sender.node()->setRemoteAddr(rs, outside);
  const std::string tag = getName();
  seed->receivedCDSRegister(sender.node(), tag.c_str());
  std::vector<std::string> listed, lacking;
  getUUIDList(listed);
  for (const std::string& uuid : listed) {
    std::wstring fullName;
    if (seed->getFullNameBySHA(uuid.c_str(), fullName) != 0) lacking.push_back(uuid);
  }
  CmdCDSRegister* answer = new CmdCDSRegister();
  answer->setUUIDList(lacking);
  answer->setInetAddr(SwitchCmdField::requesterOf(transport, addr));
  answer->setNode(rs, NodeInformation::instance());
  return SwitchCmdField::sendAnswer(answer, requestId, transport, addr);
}

int CmdCDSRegister::do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                                ACE_INET_Addr* addr) {
  // Kept for a sender that waits for it.
  P2P::Network::CmdCodedBase::do_response(answer, transport, addr);
  DistRelay* relay = readyRelay();
  if (relay == nullptr) {
    setResponseState(3);
    return -1;
  }
  CmdCDSRegister* got = dynamic_cast<CmdCDSRegister*>(answer);
  if (got == nullptr) {
    setResponseState(2);
    return 1;
  }
  if (!DistController::isCDSNode()) {
    setResponseState(2);
    return -1;
  }
  std::vector<std::string> lacking;
  got->getUUIDList(lacking);
  RSVec rs = allRS();
  P2P::Network::NodeSmartPt cds;
  if (got->getNode(rs, cds) == 0 && cds.node() != nullptr) {
    relay->addRegisteredSyncCDS(m_cdsAddr, cds.node()->getUUID());
    std::set<std::string> downloading;
    relay->getDownloadingSrc(downloading);
    NodeManager* nodes = NodeManager::instance();
    for (const std::string& uuid : downloading)
      if (std::find(lacking.begin(), lacking.end(), uuid) == lacking.end() && nodes != nullptr)
        nodes->addNode(uuid.c_str(), cds.node(), 0);
  }
  for (const std::string& uuid : lacking) relay->receivedFailedSHA(uuid, m_cdsAddr);
  setResponseState(2);
  return 0;
}

int CmdCDSRegister::do_error(unsigned int error, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  DistController* dist = DistController::instance();
  DistRelay* relay = dist != nullptr ? dist->getDistRelay() : nullptr;
  if (relay != nullptr) relay->registeredCDSTimeout(m_cdsAddr);
  return P2P::Network::CmdCodedBase::do_error(error, transport, addr);
}

}  // namespace Switch
}  // namespace P2P
