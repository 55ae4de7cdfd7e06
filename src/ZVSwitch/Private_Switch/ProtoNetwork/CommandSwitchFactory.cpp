#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/Thread_Mutex.h>

#include "Private_Switch/Cmd/CmdAddNATOC.h"
#include "Private_Switch/Cmd/CmdAddRelay.h"
#include "Private_Switch/Cmd/CmdAddTCPAC.h"
#include "Private_Switch/Cmd/CmdCDSPush.h"
#include "Private_Switch/Cmd/CmdCDSRegister.h"
#include "Private_Switch/Cmd/CmdCDSStartSpeedTest.h"
#include "Private_Switch/Cmd/CmdCDSStopDownload.h"
#include "Private_Switch/Cmd/CmdCheckAlive.h"
#include "Private_Switch/Cmd/CmdCheckDRAlive.h"
#include "Private_Switch/Cmd/CmdCheckOC.h"
#include "Private_Switch/Cmd/CmdCreateAC.h"
#include "Private_Switch/Cmd/CmdDecrySessionKey.h"
#include "Private_Switch/Cmd/CmdExchangeNodeInfo.h"
#include "Private_Switch/Cmd/CmdFailedIndex.h"
#include "Private_Switch/Cmd/CmdForPartner.h"
#include "Private_Switch/Cmd/CmdGetDC.h"
#include "Private_Switch/Cmd/CmdGetIndexServer.h"
#include "Private_Switch/Cmd/CmdGetMetaData.h"
#include "Private_Switch/Cmd/CmdGetNodeUUID.h"
#include "Private_Switch/Cmd/CmdGetOC.h"
#include "Private_Switch/Cmd/CmdGetPeerNode.h"
#include "Private_Switch/Cmd/CmdGetPortal.h"
#include "Private_Switch/Cmd/CmdGetRDCEx.h"
#include "Private_Switch/Cmd/CmdGetSourceInfo.h"
#include "Private_Switch/Cmd/CmdGpDC.h"
#include "Private_Switch/Cmd/CmdKickLink.h"
#include "Private_Switch/Cmd/CmdLoadPIFailed.h"
#include "Private_Switch/Cmd/CmdMetaName.h"
#include "Private_Switch/Cmd/CmdMultiCDSDownload.h"
#include "Private_Switch/Cmd/CmdMultiCDSRelay.h"
#include "Private_Switch/Cmd/CmdMultiCDSRelayEx.h"
#include "Private_Switch/Cmd/CmdMultiCDSUpload.h"
#include "Private_Switch/Cmd/CmdNodeInfoChange.h"
#include "Private_Switch/Cmd/CmdPeerTry.h"
#include "Private_Switch/Cmd/CmdPingOtherDC.h"
#include "Private_Switch/Cmd/CmdPortalRegister.h"
#include "Private_Switch/Cmd/CmdPortalReport.h"
#include "Private_Switch/Cmd/CmdPortalUnregister.h"
#include "Private_Switch/Cmd/CmdRecCDS.h"
#include "Private_Switch/Cmd/CmdRelayExit.h"
#include "Private_Switch/Cmd/CmdRelayNodeUUID.h"
#include "Private_Switch/Cmd/CmdRelayReport.h"
#include "Private_Switch/Cmd/CmdRemoveDC.h"
#include "Private_Switch/Cmd/CmdRemovePartner.h"
#include "Private_Switch/Cmd/CmdSeedExit.h"
#include "Private_Switch/Cmd/CmdSeedReport.h"
#include "Private_Switch/Cmd/CmdSimpleOP.h"
#include "Private_Switch/Cmd/CmdStateMonitor.h"
#include "Private_Switch/Cmd/CmdStopInfoPush.h"
#include "Private_Switch/ProtoNetwork/SwitchProtoSchema.h"
#include "Private_System/ErrorCode.h"

namespace P2P {
namespace Switch {

using P2P::Network::CMD_PRE_SWITCH;
using P2P::Network::Command;

namespace {

// The ids that have no parameter row, entered before the rows.
const uint16_t kIdsWithoutRows[] = {108, 147, 151, 142};

// A new, empty command of the class of id; null for an id without a class.
Command* create(uint16_t id) {
  switch (id) {
    case 100: return new CmdGetRDCEx();
    case 101: return new CmdCheckAlive();
    case 102: return new CmdGetSourceInfo();
    case 103: return new CmdGetOC();
    case 104: return new CmdGpDC();
    case 105: return new CmdCheckOC();
    case 106: return new CmdSeedReport();
    case 107: return new CmdAddNATOC();
    case 108: return new CmdGetMetaData();
    case 109: return new CmdPortalReport();
    case 110: return new CmdGetIndexServer();
    case 111: return new CmdSeedExit();
    case 112: return new CmdPortalUnregister();
    case 113: return new CmdCreateAC();
    case 114: return new CmdFailedIndex();
    case 117: return new CmdAddTCPAC();
    case 118: return new CmdGetPeerNode();
    case 121: return new CmdKickLink();
    case 123: return new CmdGetPortal();
    case 124: return new CmdPortalRegister();
    case 126: return new CmdGetDC();
    case 127: return new CmdAddRelay();
    case 128: return new CmdRemoveDC();
    case 129: return new CmdRelayReport();
    case 130: return new CmdRelayExit();
    case 131: return new CmdNodeInfoChange();
    case 132: return new CmdLoadPIFailed();
    case 133: return new CmdPingOtherDC();
    case 134: return new CmdCDSRegister();
    case 135: return new CmdCDSPush();
    case 136: return new CmdRecCDS();
    case 137: return new CmdPeerTry();
    case 138: return new CmdStateMonitor();
    case 140: return new CmdMetaName();
    case 141: return new CmdForPartner();
    case 142: return new CmdRemovePartner();
    case 143: return new CmdDecrySessionKey();
    case 145: return new CmdCDSStopDownload();
    case 147: return new CmdCDSStartSpeedTest();
    case 148: return new CmdMultiCDSDownload();
    case 149: return new CmdMultiCDSUpload();
    case 150: return new CmdMultiCDSRelay();
    case 151: return new CmdStopInfoPush();
    case 152: return new CmdCheckDRAlive();
    case 153: return new CmdGetNodeUUID();
    case 154: return new CmdExchangeNodeInfo();
    case 155: return new CmdSimpleOP();
    case 156: return new CmdRelayNodeUUID();
    case 157: return new CmdMultiCDSRelayEx();
    default: return nullptr;
  }
}

}  // namespace

Command* CommandSwitchFactory::decoded(std::vector<P2P::Network::XMLNode*>& nodes, P2P::Network::CmdID_Prefix prefix,
                                       uint16_t id) {
  if (prefix != CMD_PRE_SWITCH) return nullptr;
  Command* command = create(id);
  if (command == nullptr) {
    ACE_ERROR((LM_ERROR, "[CommandSwitchFactory::decoded]Don't support this command pre %d id %d\n",
               static_cast<int>(CMD_PRE_SWITCH), static_cast<int>(id)));
    P2P::System::ErrorCode::setLastErrorCode(P2P::System::ErrorCode::TYPE_NETWORK, 35);
    return nullptr;
  }
  if (command->decoded(nodes)) return command;
  command->release();
  return nullptr;
}

int CommandSwitchFactory::registerToFactory() {
  // A second registration would file the family's rows again and double every
  // command's layout; the family keeps the factory it has.
  static ACE_Thread_Mutex once;
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, once, -1);
  if (CommandFactory::find(CMD_PRE_SWITCH, kIdsWithoutRows[0]) != nullptr) return 1;
  for (uint16_t id : kIdsWithoutRows) CommandFactory::registerFactory(CMD_PRE_SWITCH, id, this);
  return CommandFactory::registerFactory(CMD_PRE_SWITCH, PROTO_FIELDS_SWITCH, PROTO_FIELDS_SWITCH_COUNT,
                                         PROTO_PARAS_SWITCH, PROTO_PARAS_SWITCH_COUNT, this);
}

}  // namespace Switch
}  // namespace P2P
