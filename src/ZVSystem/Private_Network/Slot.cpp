/*
 * Buffers received packets between the thread that queues them and the slot's owner, and delivers
 * them in batches, one turn at a time. Queuing a packet while no turn is pending starts one,
 * either posted as a message or handed to the caller. The turn empties the queue under m_lock,
 * delivers with the lock released, then ends in finishTurn, which starts another turn if packets
 * came in meanwhile.
 */
#include "Private_Network/Slot.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

#include "Private_Network/UDPPackageV5.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/Message.h"
#include "Private_System/MessageManager.h"

namespace P2P {
namespace Network {

using P2P::System::ErrorCode;
using P2P::System::MessageManager;

namespace {
// What an empty packet counts in the queue, so a flood of heads stays bounded.
const size_t kEmptyPacketWeight = 4;
}  // namespace

Slot::Slot(int slotNumber, int peerSlotNumber)
    : m_slotNumber(slotNumber), m_peerSlotNumber(peerSlotNumber), m_bytes(0), m_turnPending(false), m_closed(false) {}

Slot::~Slot() {
  std::deque<UDPPackageV5*> left;
  {
    ACE_GUARD(ACE_Thread_Mutex, guard, m_lock);
    m_closed = true;
    left.swap(m_queue);
    m_bytes = 0;
  }
  for (UDPPackageV5* packet : left) delete packet;
}

// Must give the same result when a packet enters and when it leaves, or m_bytes drifts away from
// the queue's real content.
size_t Slot::weight(UDPPackageV5* packet) {
  size_t n = packet->payloadLength();
  return n > 0 ? n : kEmptyPacketWeight;
}

int Slot::putUDPPackage(UDPPackageV5* packet) { return queuePackage(packet, nullptr); }

int Slot::putUDPPackage(UDPPackageV5* packet, bool& turnHere) { return queuePackage(packet, &turnHere); }

int Slot::queuePackage(UDPPackageV5* packet, bool* turnHere) {
  if (packet == nullptr) return -1;
  bool post = false;
  bool queued = false;
  {
    ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, m_lock, -1);
    // The mark is tested before the packet is added, so the queue can pass it by one packet: at
    // 1048575 bytes a 1000-byte packet still enters, and the next one is refused.
    if (!m_closed && m_bytes < HIGH_WATER_MARK) {
      m_queue.push_back(packet);
      m_bytes += weight(packet);
      queued = true;
      if (!m_turnPending) {
        m_turnPending = true;
        // The flag is set to true here and never to false, so the caller must clear it before the
        // call.
        if (turnHere != nullptr)
          *turnHere = true;
        else
          post = true;
      }
    }
  }
  if (!queued) {
    uint32_t dropped = 0;
    uint64_t sinceMs = 0;
    if (m_dropLog.note(0, &dropped, &sinceMs)) {
      ACE_ERROR((LM_ERROR, "(%P|%t) %p; discarding data\n", "[ Slot::putUDPPackage]enqueue failed"));
      if (sinceMs != 0) {
        ACE_ERROR((LM_ERROR, "[ Slot::putUDPPackage]%u datagrams discarded in %u s\n", dropped,
                   static_cast<unsigned>(sinceMs / 1000)));
      }
    }
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 26);
    delete packet;
    return -1;
  }
  // Runs after the guard's scope has ended, because postTurn may take m_lock itself and
  // ACE_Thread_Mutex is not re-entrant.
  if (post) postTurn();
  return 1;
}

void Slot::postTurn() {
  MessageManager* mm = MessageManager::instance();
  if (mm != nullptr && mm->postMessage(getHandlerId(), MSG_SLOT_TURN, nullptr) != -1) return;
  // Refused (queue full or stopping): let the next packet post again rather
  // than leave the queue without a turn for ever.
  ACE_GUARD(ACE_Thread_Mutex, guard, m_lock);
  m_turnPending = false;
}

void Slot::runTurnHere() {
  P2P::System::Message msg;
  msg.type = MSG_SLOT_TURN;
  msg.parameter = nullptr;
  msg.handle = getHandlerId();
  handleSlotMessage(&msg);
}

void Slot::takePackets(std::deque<UDPPackageV5*>& out, size_t max) {
  ACE_GUARD(ACE_Thread_Mutex, guard, m_lock);
  // The limit counts what out already held on entry, not just the packets added by this call.
  while (!m_queue.empty() && (max == 0 || out.size() < max)) {
    UDPPackageV5* packet = m_queue.front();
    m_queue.pop_front();
    m_bytes -= weight(packet);
    out.push_back(packet);
  }
}

void Slot::finishTurn() {
  bool more = false;
  {
    ACE_GUARD(ACE_Thread_Mutex, guard, m_lock);
    more = !m_queue.empty();
    // The emptiness test and the flag change share one lock hold, so a packet arriving just
    // afterwards sees the flag clear and starts its own turn.
    m_turnPending = more;
  }
  if (more) postTurn();
}

void Slot::handleSlotMessage(P2P::System::Message* msg) {
  if (msg == nullptr || msg->type != MSG_SLOT_TURN) return;
  std::deque<UDPPackageV5*> packets;
  takePackets(packets, 0);
  for (UDPPackageV5* packet : packets) {
    // The packet is deleted right after this call, so the owner must not rely on the packet
    // keeping its data alive any longer.
    handleUDPPackage(packet->getErrorNum(), packet->getData());
    delete packet;
  }
  finishTurn();
}

size_t Slot::queuedBytes() {
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, m_lock, 0);
  return m_bytes;
}

size_t Slot::queuedPackets() {
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, m_lock, 0);
  return m_queue.size();
}

}  // namespace Network
}  // namespace P2P
