#include "Private_Network/Cmd/CommandBasicFactory.h"

#include <ace/Log_Msg.h>

#include <new>

#include "Private_Network/Cmd/CmdCreateLink.h"
#include "Private_Network/Cmd/CmdCreateP2PLink.h"
#include "Private_Network/Cmd/CmdIPPing.h"
#include "Private_Network/Cmd/CmdNoPara.h"
#include "Private_Network/Cmd/CmdPingForward.h"
#include "Private_Network/Cmd/CmdPingResult.h"
#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CmdResponseOK.h"
#include "Private_Network/Cmd/CmdTest.h"
#include "Private_Network/ProtoUtil.h"
#include "Private_System/ErrorCode.h"

namespace P2P {
namespace Network {

namespace {

// Registration order of the ids without a parameter group.
const uint16_t kPlainIds[] = {1, 3, 4, 2, 5, 6, 7, 8};

}  // namespace

Command* CommandBasicFactory::decoded(std::vector<XMLNode*>& nodes, CmdID_Prefix prefix, uint16_t id) {
  if (prefix != CMD_PRE_NETWORK) return nullptr;
  Command* command = nullptr;
  switch (id) {
    case 1:
      command = new CmdResponseError();
      break;
    case 2:
      command = new CmdResponseOK();
      break;
    case 3:
      command = new CmdCreateLink();
      break;
    case 4:
      command = new CmdTest();
      break;
    case 5:
      command = new CmdIPPing();
      break;
    case 6:
      command = new CmdPingResult();
      break;
    case 7:
      command = new CmdPingForward();
      break;
    case 8:
      command = new CmdNoPara();
      break;
    case 9:
      command = new CmdCreateP2PLink();
      break;
    default:
      ACE_ERROR((LM_ERROR, "[CommandBasicFactory::decoded] Don't support this command pre %d id %d", 1,
                 static_cast<int>(id)));
      P2P::System::ErrorCode::setLastErrorCode(P2P::System::ErrorCode::TYPE_NETWORK, 35);
      return nullptr;
  }
  if (command->decoded(nodes)) return command;
  command->release();
  return nullptr;
}

int CommandBasicFactory::registerFamily() {
  CommandBasicFactory* factory = new CommandBasicFactory();
  bool owned = false;
  for (uint16_t id : kPlainIds) owned = CommandFactory::registerFactory(CMD_PRE_NETWORK, id, factory) == 0 || owned;
  CommandFactory::registerFactory(CMD_PRE_NETWORK, PROTO_FIELDS_FAMILY1, PROTO_FIELDS_FAMILY1_COUNT,
                                  PROTO_PARAS_FAMILY1, PROTO_PARAS_FAMILY1_COUNT, factory);
  if (!owned && CommandFactory::find(CMD_PRE_NETWORK, 9) != factory) delete factory;
  return 1;
}

}  // namespace Network
}  // namespace P2P
