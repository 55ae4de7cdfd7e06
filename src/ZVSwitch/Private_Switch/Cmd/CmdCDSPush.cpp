#include "Private_Switch/Cmd/CmdCDSPush.h"

#include <ace/Log_Msg.h>
#include <map>

#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistRelay/DistRelay.h"
#include "Private_Switch/DistSeed/DistSeed.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdCDSPush::CmdCDSPush() {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 135);
  setType(TYPE_REQUEST);
}

CmdCDSPush::~CmdCDSPush() {}

void CmdCDSPush::setUUIDList(const std::vector<std::string>& v) {
  m_uuidList = v;
  SwitchCmdField::setUUIDList(getProtoTable(), 60059, v);
}

int CmdCDSPush::getUUIDList(std::vector<std::string>& out) { return SwitchCmdField::getList(getProtoTable(), 60059, out); }

int CmdCDSPush::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  const uint32_t requestId = getRequestID();
  DistController* dist = DistController::instance();
  DistRelay* relay = dist != nullptr ? dist->getDistRelay() : nullptr;
  DistSeed* seed = dist != nullptr ? dist->getSeed() : nullptr;
  if (!DistController::isCDSNode() || relay == nullptr || !relay->isActive())
    return SwitchCmdField::answerError(requestId, 3259, transport, addr);
  if (seed == nullptr || !seed->isActive()) return SwitchCmdField::answerError(requestId, 3258, transport, addr);
  std::map<P2P::Network::Proto_Addr, std::string> registered;
  relay->getRegisterSyncCDS(registered);
  std::vector<std::string> names;
  std::vector<ACE_INET_Addr> addrs;
  for (const auto& entry : registered) {
    names.push_back(entry.second);
    addrs.push_back(entry.first.getUDPAddr());
  }
  std::vector<std::string> uuids;
  getUUIDList(uuids);
  for (const std::string& uuid : uuids)
    relay->registerDownloadRequest(uuid.c_str(), DistRelay::REQUEST_PUSH, nullptr, &names, &addrs, nullptr);
  return P2P::Network::NetworkUtil::sendResponseOKCmd(requestId, transport, addr) == -1 ? -1 : 1;
}

int CmdCDSPush::do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                            ACE_INET_Addr* addr) {
  // Kept for a sender that waits for it.
  P2P::Network::CmdCodedBase::do_response(answer, transport, addr);
  DistController* dist = DistController::instance();
  if (dist != nullptr && dist->getSeed() != nullptr) {
    setResponseState(2);
    return 0;
  }
  setResponseState(3);
  return -1;
}

}  // namespace Switch
}  // namespace P2P
