#include "Private_NetServer/cmd/CommandServerFactory.h"

#include <ace/Log_Msg.h>

#include <mutex>

#include "Private_NetServer/cmd/CmdBakRDCUnbindSrc.h"
#include "Private_NetServer/cmd/CmdBindSrc.h"
#include "Private_NetServer/cmd/CmdBroadcastDegree.h"
#include "Private_NetServer/cmd/CmdBroadcastIndexServer.h"
#include "Private_NetServer/cmd/CmdConfirmLink.h"
#include "Private_NetServer/cmd/CmdDCExit.h"
#include "Private_NetServer/cmd/CmdDCLinkTry.h"
#include "Private_NetServer/cmd/CmdDCOExited.h"
#include "Private_NetServer/cmd/CmdDCOReport.h"
#include "Private_NetServer/cmd/CmdGetLinkDC.h"
#include "Private_NetServer/cmd/CmdGetNofirewall.h"
#include "Private_NetServer/cmd/CmdGetRDCSrc.h"
#include "Private_NetServer/cmd/CmdGetRelayNum.h"
#include "Private_NetServer/cmd/CmdGetSeed.h"
#include "Private_NetServer/cmd/CmdManageDynamicPortal.h"
#include "Private_NetServer/cmd/CmdNotifyDCOExit.h"
#include "Private_NetServer/cmd/CmdRDCBindSrc.h"
#include "Private_NetServer/cmd/CmdRegisterDC.h"
#include "Private_NetServer/cmd/CmdRegisterRDC.h"
#include "Private_NetServer/cmd/CmdReportRDCSrcInfo.h"
#include "Private_NetServer/cmd/CmdReportRelayNum.h"
#include "Private_NetServer/cmd/CmdReportSeedServerState.h"
#include "Private_NetServer/cmd/CmdRequestMerge.h"
#include "Private_NetServer/cmd/CmdSaveSource.h"
#include "Private_NetServer/cmd/CmdSeedExist.h"
#include "Private_NetServer/cmd/CmdSeedTimeout.h"
#include "Private_NetServer/cmd/CmdSeedTried.h"
#include "Private_NetServer/cmd/CmdSendNewDC.h"
#include "Private_NetServer/cmd/CmdSendNewRDC.h"
#include "Private_NetServer/cmd/CmdSendNofirewall.h"
#include "Private_NetServer/cmd/CmdStartSeed.h"
#include "Private_NetServer/cmd/CmdTellDCOStart.h"
#include "Private_NetServer/cmd/CmdTellDCOver.h"
#include "Private_NetServer/cmd/CmdTellDCStart.h"
#include "Private_NetServer/cmd/CmdTestInfo.h"
#include "Private_NetServer/cmd/CmdTestInfoRes.h"
#include "Private_NetServer/cmd/CmdUnbindSrc.h"
#include "Private_NetServer/cmd/CmdUnlinkDC.h"
#include "Private_NetServer/cmd/ServerProtoSchema.h"
#include "Private_Network/ProtoUtil.h"
#include "Private_System/ErrorCode.h"

namespace P2P {
namespace NetServer {

using P2P::Network::CMD_PRE_SERVER;
using P2P::Network::Command;

namespace {

// The ids that have no parameter row, entered before the rows.
const uint16_t kIdsWithoutRows[] = {223, 228};

// A new, empty command of the class of id; null for an id without a class.
Command* create(uint16_t id) {
  switch (id) {
    case 201: return new CmdSeedTimeout();
    case 202: return new CmdStartSeed();
    case 203: return new CmdSeedTried();
    case 204: return new CmdSaveSource();
    case 205: return new CmdManageDynamicPortal();
    case 208: return new CmdBroadcastDegree();
    case 209: return new CmdSendNewDC();
    case 212: return new CmdRegisterRDC();
    case 213: return new CmdReportRelayNum();
    case 214: return new CmdReportSeedServerState();
    case 216: return new CmdConfirmLink();
    case 217: return new CmdTellDCStart();
    case 218: return new CmdTellDCOStart();
    case 219: return new CmdGetRDCSrc();
    case 220: return new CmdBroadcastIndexServer();
    case 221: return new CmdGetLinkDC();
    case 222: return new CmdRegisterDC();
    case 223: return new CmdRequestMerge();
    case 224: return new CmdGetNofirewall();
    case 225: return new CmdSendNofirewall();
    case 226: return new CmdDCExit();
    case 227: return new CmdNotifyDCOExit();
    case 228: return new CmdUnlinkDC();
    case 229: return new CmdReportRDCSrcInfo();
    case 230: return new CmdTestInfo();
    case 231: return new CmdTestInfoRes();
    case 232: return new CmdTellDCOver();
    case 233: return new CmdGetRelayNum();
    case 234: return new CmdUnbindSrc();
    case 235: return new CmdBindSrc();
    case 236: return new CmdSendNewRDC();
    case 237: return new CmdBakRDCUnbindSrc();
    case 238: return new CmdGetSeed();
    case 239: return new CmdSeedExist();
    case 240: return new CmdRDCBindSrc();
    case 241: return new CmdDCLinkTry();
    case 242: return new CmdDCOExited();
    case 243: return new CmdDCOReport();
    default: return nullptr;
  }
}

}  // namespace

Command* CommandServerFactory::decoded(std::vector<P2P::Network::XMLNode*>& nodes, P2P::Network::CmdID_Prefix prefix,
                                       uint16_t id) {
  if (prefix != CMD_PRE_SERVER) return nullptr;
  Command* command = create(id);
  if (command == nullptr) {
    ACE_ERROR((LM_ERROR, "[CommandServerFactory::decoded] Don't support this command pre %d id %d\n",
               static_cast<int>(CMD_PRE_SERVER), static_cast<int>(id)));
    P2P::System::ErrorCode::setLastErrorCode(P2P::System::ErrorCode::TYPE_NETWORK, 35);
    return nullptr;
  }
  if (command->decoded(nodes)) return command;
  command->release();
  return nullptr;
}

int CommandServerFactory::registerToFactory() {
  // The schema registry keeps its rows for the life of the process, while the
  // command registry drops its factories when the network controller stops:
  // rows filed again on a restart would give every command a second layout.
  static std::once_flag schemaOnce;
  std::call_once(schemaOnce, [] {
    P2P::Network::ProtoUtil* util = P2P::Network::ProtoUtil::instance();
    if (util == nullptr) return;
    util->registerTID(CMD_PRE_SERVER, PROTO_FIELDS_SERVER, PROTO_FIELDS_SERVER_COUNT);
    util->registerProtoPara(CMD_PRE_SERVER, PROTO_PARAS_SERVER, PROTO_PARAS_SERVER_COUNT);
  });
  for (uint16_t id : kIdsWithoutRows) CommandFactory::registerFactory(CMD_PRE_SERVER, id, this);
  for (uint32_t i = 0; i < PROTO_PARAS_SERVER_COUNT; ++i) {
    CommandFactory::registerFactory(CMD_PRE_SERVER, PROTO_PARAS_SERVER[i].cmdID, this);
  }
  return 1;
}

bool CommandServerFactory::registered() {
  return CommandFactory::find(CMD_PRE_SERVER, kIdsWithoutRows[0]) != nullptr;
}

Command* CommandServerFactory::newCommand(uint16_t id) { return create(id); }

}  // namespace NetServer
}  // namespace P2P
