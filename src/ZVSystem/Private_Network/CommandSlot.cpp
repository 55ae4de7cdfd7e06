/*
 * Pulls queued datagrams from the slot in batches, decodes each into a command and hands it to the
 * command manager. A turn begins with a MSG_SLOT_TURN message and closes with finishTurn. Between
 * them, the tally of undecodable senders decides whether the decoder's log lines are muted and
 * when a summary line is written.
 */
#include "Private_Network/CommandSlot.h"

#include <ace/Log_Msg.h>

#include <deque>

#include "Private_Network/Cmd/Command.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/QuietLog.h"
#include "Private_Network/UDPPackageV5.h"
#include "Private_System/Message.h"
#include "Private_System/MessageManager.h"

namespace P2P {
namespace Network {

using P2P::System::MessageManager;

CommandSlot::CommandSlot(TransportLayer* transport) : Slot(0, 0), m_transport(transport), m_registered(false) {
  MessageManager* mm = MessageManager::instance();
  // Stays false when registration fails, which turns the later deRegister into a no-op.
  m_registered = mm != nullptr && mm->registerHandler(this) == 0;
}

CommandSlot::~CommandSlot() { deRegister(); }

void CommandSlot::deRegister() {
  // The exchange lets exactly one caller go on, even if deRegister and the destructor both get
  // here.
  if (!m_registered.exchange(false)) return;
  MessageManager* mm = MessageManager::instance();
  if (mm != nullptr) mm->deRegisterHandler(getMsgHandle());
}

void CommandSlot::onMessage(P2P::System::Message* msg) {
  if (msg != nullptr && msg->type == MSG_SLOT_TURN) handleSlotMessage(msg);
}

void CommandSlot::handleSlotMessage(P2P::System::Message* msg) {
  // Checked again because this method is public and can be entered without onMessage.
  if (msg == nullptr || msg->type != MSG_SLOT_TURN) return;
  std::deque<UDPPackageV5*> packets;
  takePackets(packets, COMMANDS_PER_TURN);
  CommandManager* manager = CommandManager::instance();
  for (UDPPackageV5* packet : packets) {
    ACE_Message_Block* data = packet->getData();
    // A head alone carries no command (the socket's own wake-up among them).
    Command* command = nullptr;
    if (data != nullptr && data->length() > 0) {
      const uint32_t from = packet->getPeerAddress().get_ip_address();
      {
        // The inner scope ends the muting right after the decode, so the summary line of
        // countUndecodable is not caught by it.
        QuietLog quiet(m_undecodable.quiet(from));
        command = CommandFactory::decoded(data);
      }
      if (command == nullptr) countUndecodable(packet->getPeerAddress());
    }
    if (command != nullptr) {
      command->setInetAddr(packet->getPeerAddress());
      if (manager != nullptr) manager->handleCommand(command, m_transport, &packet->getPeerAddress());
      command->release();
    }
    // Deleted only after the command was handled, since the handler was given a pointer to the
    // address inside the packet.
    delete packet;
  }
  // Runs even when no packet was taken, so that every accepted turn is closed.
  finishTurn();
}

void CommandSlot::countUndecodable(const ACE_INET_Addr& from) {
  uint32_t count = 0;
  uint64_t sinceMs = 0;
  // The first of a sender was logged by the decoder itself.
  if (!m_undecodable.note(from.get_ip_address(), &count, &sinceMs) || sinceMs == 0) return;
  char text[64] = "";
  from.get_host_addr(text, sizeof text);
  // Whole seconds, cut off: 61500 ms is written as 61 s.
  ACE_ERROR((LM_ERROR, "[CommandSlot::handleSlotMessage]%u undecodable datagrams from %C in %u s\n", count, text,
             static_cast<unsigned>(sinceMs / 1000)));
}

}  // namespace Network
}  // namespace P2P
