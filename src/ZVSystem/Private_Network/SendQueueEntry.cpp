#include "Private_Network/SendQueueEntry.h"

#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "Private_Network/Cmd/Command.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/TCPPackage.h"
#include "Private_System/ErrorCode.h"
#include "platform/SysError.h"

namespace P2P {
namespace Network {

using P2P::System::ErrorCode;

ACE_Message_Block* SendQueueEntry::forCommand(Command* command) {
  // The queue's water marks count the command's size.
  const int size = std::max(command->size(), 1);
  ACE_Message_Block* entry =
      new (std::nothrow) ACE_Message_Block(reinterpret_cast<const char*>(command), static_cast<size_t>(size));
  if (entry == nullptr) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, ENOMEM);
    return nullptr;
  }
  entry->wr_ptr(static_cast<size_t>(size));
  entry->msg_type(TYPE_COMMAND);
  command->addref();
  return entry;
}

ACE_Message_Block* SendQueueEntry::forData(ACE_Message_Block* data, const char* owner) {
  const size_t total = data->total_length();
  if (total > TCPPackage::MAX_BODY_LEN) {
    ACE_ERROR((LM_ERROR, "%Cdata of %u bytes exceeds the frame limit %u\n", owner, static_cast<unsigned>(total),
               TCPPackage::MAX_BODY_LEN));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 10);
    return nullptr;
  }
  for (ACE_Message_Block* b = data; b != nullptr; b = b->cont()) {
    ACE_Data_Block* db = b->data_block();
    if (db != nullptr && db->locking_strategy() == nullptr) db->locking_strategy(NetworkController::getShareLock());
  }
  // The type lives in the data block, which other sends may share: written
  // only when it differs (a fresh block is already of this type).
  if (data->msg_type() != TYPE_DATA) data->msg_type(TYPE_DATA);
  ACE_Message_Block* copy = data->duplicate();
  if (copy == nullptr) ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, ENOMEM);
  return copy;
}

Command* SendQueueEntry::commandOf(ACE_Message_Block* entry) { return reinterpret_cast<Command*>(entry->base()); }

void SendQueueEntry::release(ACE_Message_Block* entry) {
  if (entry == nullptr) return;
  if (entry->msg_type() == TYPE_COMMAND) commandOf(entry)->release();
  entry->release();
}

SendQueueEntry::Outcome SendQueueEntry::writeCommand(ReliabilityLayer* layer, ACE_Message_Block* entry,
                                                    TransportLayer* failTo, const char* owner,
                                                    ACE_Message_Block*& rest, ErrorCode& error) {
  Command* command = commandOf(entry);
  entry->release();
  rest = nullptr;
  ErrorCode::setLastErrorCode(0, 0);
  const int rc = TCPPackage::sendCommandWithoutDelay(layer, command, rest);
  error = ErrorCode::getLastErrorCode();
  Outcome outcome = WRITTEN;
  if (rc == -1 && error.getErrorCode() != 0) {
    const bool stream = error.getType() == ErrorCode::TYPE_ACE;
    if (stream && (error.getErrorCode() == zv::platform::WSAEWOULDBLOCK_CODE ||
                   error.getErrorCode() == zv::platform::ERROR_SEM_TIMEOUT_CODE)) {
      outcome = BLOCKED;
    } else {
      CommandManager* manager = CommandManager::instance();
      if (manager != nullptr) manager->handleError(command, Command::ERROR_WRITE, failTo, nullptr);
      if (stream) {
        ACE_ERROR((LM_ERROR, "%C send command with request id %d is faile,ACE sock error \n", owner,
                   static_cast<int>(command->getRequestID())));
      }
      outcome = stream ? STREAM_FAILED : REFUSED;
    }
  }
  command->release();
  return outcome;
}

ACE_Message_Block* SendQueueEntry::keepUnsent(ACE_Message_Block* chain) {
  while (chain->length() == 0 && chain->cont() != nullptr) {
    ACE_Message_Block* next = chain->cont();
    chain->cont(nullptr);
    chain->release();
    chain = next;
  }
  if (chain->data_block() != nullptr && chain->data_block()->reference_count() > 1) {
    // The type lives in the data block: a block another send or the caller
    // still shares is copied first, so the mark is this frame's alone.
    ACE_Message_Block* rest = chain->cont();
    chain->cont(nullptr);
    ACE_Message_Block* own = chain->clone();
    if (own != nullptr) {
      chain->release();
      chain = own;
    }
    chain->cont(rest);
    if (own == nullptr) return chain;
  }
  chain->msg_type(TYPE_PARTLY_SENT);
  return chain;
}

}  // namespace Network
}  // namespace P2P
