#include "Private_Switch/Cmd/CmdCDSStopDownload.h"

#include <ace/Log_Msg.h>

#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/DistTaskManager.h"
#include "Private_Switch/DistControl/MultiCDSUpload.h"
#include "Private_Switch/DistRelay/DistRelay.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/Ground/TandemSet.h"
#include "Private_Switch/SourceController/DistFileBuffer.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

CmdCDSStopDownload::CmdCDSStopDownload() : m_op(0) {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 145);
  setType(TYPE_REQUEST);
}

CmdCDSStopDownload::~CmdCDSStopDownload() {}

void CmdCDSStopDownload::setSourceUUID(const char* v) {
  m_sourceUUID = v != nullptr ? v : "";
  getProtoTable().setField(60000, new ProtoAny(v, true));
}

std::string CmdCDSStopDownload::getSourceUUID() { return SwitchCmdField::getText(getProtoTable(), 60000); }

void CmdCDSStopDownload::setOP(uint8_t v) {
  m_op = v;
  getProtoTable().setField(60040, new ProtoAny(v));
}

uint8_t CmdCDSStopDownload::getOP() { return SwitchCmdField::getU8(getProtoTable(), 60040); }

void CmdCDSStopDownload::setCDSAddr(const P2P::Network::Proto_Addr& v) { m_cdsAddr = v; }

int CmdCDSStopDownload::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  const uint32_t requestId = getRequestID();
  const std::string uuid = getSourceUUID();
  const uint8_t op = getOP();
  DistTaskManager* tasks = DistTaskManager::instance();
  // Meant for CDS nodes: on a client any peer could end its downloads, or
  // drop a finished one's data (a task ended with 3309 takes its data along).
  if (!DistController::isCDSNode()) return SwitchCmdField::answerError(requestId, 3309, transport, addr);
  if (op == 0 || op == 1) {
    if (tasks != nullptr) tasks->removeTask(uuid.c_str(), op == 1 ? 3309 : 0, nullptr);
    return P2P::Network::NetworkUtil::sendResponseOKCmd(requestId, transport, addr) == -1 ? -1 : 1;
  }
  DistController* dist = DistController::instance();
  DistSeed* seed = dist != nullptr ? dist->getSeed() : nullptr;
  int role = -1;
  {
    FloodSPSmartPt sp;
    FloodSPManager* manager = FloodSPManager::instance();
    if (manager != nullptr && manager->getSP(uuid.c_str(), sp) >= 0 && !sp.empty()) {
      DistFileBuffer* buffer = dynamic_cast<DistFileBuffer*>(sp->getBuffer());
      TandemSet pending;
      if (buffer != nullptr) buffer->getPendingPI(pending);
      if (buffer != nullptr && pending.empty() && buffer->isFinished()) {
        if (tasks != nullptr) tasks->removeTask(uuid.c_str(), 3309, nullptr);
        return P2P::Network::NetworkUtil::sendResponseOKCmd(requestId, transport, addr) == -1 ? -1 : 1;
      }
      const int state = sp->getRoleState();
      if (state == 2 || state == 4) {
        // Answered by the seeding side once the data has moved.
        if (seed != nullptr) seed->hookMoveRequest(uuid.c_str(), requestId, transport, addr);
        if (buffer != nullptr) buffer->setMoving(true);
        role = state;
      }
    }
  }
  if (op == 2 && !(role != 4 && seed != nullptr && seed->isIntegratedSrc(uuid.c_str()))) return 0;
  return P2P::Network::NetworkUtil::sendResponseOKCmd(requestId, transport, addr) == -1 ? -1 : 1;
}

int CmdCDSStopDownload::do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                                    ACE_INET_Addr* addr) {
  if (m_op == 2 && answer != nullptr && answer->getCommandID() == 2) {
    MultiCDSUpload* upload = MultiCDSUpload::instance();
    if (upload != nullptr) upload->saveDownloadOKCDS(m_sourceUUID, m_cdsAddr);
  }
  return P2P::Network::CmdCodedBase::do_response(answer, transport, addr);
}

}  // namespace Switch
}  // namespace P2P
