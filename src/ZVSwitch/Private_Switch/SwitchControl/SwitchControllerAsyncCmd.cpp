// Commands queued by the switch controller until their transport connects.

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

#include "Private_Network/Cmd/Command.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Switch/SwitchControl/SwitchController.h"

namespace P2P {
namespace Switch {

using P2P::Network::Command;
using P2P::Network::TransportLayer;

namespace {
typedef ACE_Guard<ACE_Thread_Mutex> Guard;
}  // namespace

int SwitchController::addAsyncCmdInMap(std::vector<P2P::Network::Proto_Addr>& rs,
                                       P2P::Network::NodeInformation* node, Command* cmd) {
  if (node == nullptr) return -1;
  if (cmd == nullptr) return -1;
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  ACE_INET_Addr chosen;
  // Never a blocking connect: callers include reactor and message threads.
  // The timer sends once the connection is open.
  TransportLayer* transport = net != nullptr ? net->getCommandTransportLayer(rs, *node, chosen, false) : nullptr;
  return queueAsyncCmd(transport, cmd, chosen);
}

int SwitchController::addAsyncCmdInMap(std::vector<P2P::Network::Proto_Addr>& rs, const ACE_INET_Addr& addr,
                                       bool udp, Command* cmd) {
  if (cmd == nullptr) return -1;
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  TransportLayer* transport = net != nullptr ? net->getCommandTransportLayer(rs, addr, udp, false) : nullptr;
  return queueAsyncCmd(transport, cmd, addr);
}

int SwitchController::queueAsyncCmd(TransportLayer* transport, Command* cmd, const ACE_INET_Addr& addr) {
  if (transport == nullptr) {
    cmd->release();
    return -1;
  }
  const int type = transport->getTLType();
  AsyncCmd entry;
  entry.transport = transport;
  entry.command = cmd;
  entry.addr = addr;
  Guard guard(asyncCmdLock_);
  asyncCmds_.push_back(entry);
  return type;
}

size_t SwitchController::getAsyncCmdCount() {
  Guard guard(asyncCmdLock_);
  return asyncCmds_.size();
}

void SwitchController::sendAsyncCmdInMap() {
  std::list<AsyncCmd> toSend;
  std::list<AsyncCmd> failed;
  {
    Guard guard(asyncCmdLock_);
    for (std::list<AsyncCmd>::iterator it = asyncCmds_.begin(); it != asyncCmds_.end();) {
      const TransportLayer::CONNECTIONSTATE state = it->transport->getConState();
      if (state == TransportLayer::STATE_CONNECTED) {
        toSend.splice(toSend.end(), asyncCmds_, it++);
      } else if (state == TransportLayer::STATE_CLOSED) {
        failed.splice(failed.end(), asyncCmds_, it++);
      } else {
        ++it;
      }
    }
  }
  P2P::Network::CommandManager* manager = P2P::Network::CommandManager::instance();
  for (AsyncCmd& entry : toSend) {
    if (manager != nullptr) {
      entry.command->setRequestID(manager->increase());
      if (manager->sendCommand(entry.command, entry.transport, &entry.addr) < 0)
        ACE_ERROR((LM_ERROR, "[SwitchController::sendAsyncCmdInMap]failed to send %C\n",
                   entry.command->comments().c_str()));
    }
    entry.command->release();
    entry.transport->release_ref();
  }
  for (AsyncCmd& entry : failed) {
    // The owner sees the same path as a time-out.
    entry.command->do_error(20, entry.transport, &entry.addr);
    entry.command->release();
    entry.transport->release_ref();
  }
}

void SwitchController::finishAsyncCmds() {
  // What is open goes out; a connect still under way is given up, and its
  // command's owner sees the failure as on a closed transport.
  sendAsyncCmdInMap();
  std::list<AsyncCmd> left;
  {
    Guard guard(asyncCmdLock_);
    left.swap(asyncCmds_);
  }
  for (AsyncCmd& entry : left) {
    // The shared UDP transport stays; a connection of the command's own goes.
    if (entry.transport->getTLType() != TransportLayer::TYPE_UDP &&
        entry.transport->getConState() != TransportLayer::STATE_CONNECTED)
      entry.transport->close_tl();
    entry.command->do_error(20, entry.transport, &entry.addr);
    entry.command->release();
    entry.transport->release_ref();
  }
}

}  // namespace Switch
}  // namespace P2P
