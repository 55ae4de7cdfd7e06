#ifndef ZV_NETWORK_COMMANDSLOT_H
#define ZV_NETWORK_COMMANDSLOT_H

// Slot 0 of the node's UDP socket: what arrives there is a command in the
// node codec. A delivery turn decodes at most COMMANDS_PER_TURN of them and
// passes each to the command manager with the socket as its transport, then
// posts itself again for the rest, so that other handlers of the message
// loop get their turn between batches.
//
// A sender's undecodable datagrams are logged with the decoder's lines the
// first time, then as one count per LogTally period: a junk flood must not
// write a line per datagram.
//
// Turns run on a message-loop thread, or on the node socket's receive thread
// when a datagram finds the slot idle.
//
// Owned by its socket handler. The constructor registers the message-handler
// part; deRegister (or the destructor) takes it out again, and must run
// before the socket handler goes so that no turn runs late.

#include <atomic>

#include "Private_Network/LogTally.h"
#include "Private_Network/Slot.h"
#include "Private_System/MessageHandler.h"

namespace P2P {
namespace Network {

class TransportLayer;

class CommandSlot : public Slot, public P2P::System::MessageHandler {
 public:
  static constexpr size_t COMMANDS_PER_TURN = 5;

  // transport (not owned) is handed to commands as the transport they came on.
  explicit CommandSlot(TransportLayer* transport);
  ~CommandSlot() override;

  int handleUDPPackage(unsigned char, ACE_Message_Block*) override { return 1; }
  int sendPacket(const char*, int) override { return 1; }
  ACE_INET_Addr getPeerAddress() override { return m_addr; }
  void setPeerAddress(ACE_INET_Addr) override {}
  unsigned int getHandlerId() override { return getMsgHandle(); }
  void handleSlotMessage(P2P::System::Message* msg) override;
  void addrefSlot() override {}
  void releaseSlot() override {}

  // Message-loop thread: MSG_SLOT_TURN runs a turn; anything else is ignored.
  void onMessage(P2P::System::Message* msg) override;

  // Leaves the message manager (waits until no turn runs). Idempotent; never
  // from a turn of this slot.
  void deRegister();

  // In the message manager (not yet taken out). Any thread.
  bool isRegistered() const { return m_registered.load(); }

  // The socket handler that owns this slot.
  TransportLayer* transport() const { return m_transport; }

 private:
  // Counts an undecodable datagram of from; writes the count when due.
  void countUndecodable(const ACE_INET_Addr& from);

  TransportLayer* m_transport;
  ACE_INET_Addr m_addr;
  std::atomic<bool> m_registered;
  LogTally m_undecodable;
};

}  // namespace Network
}  // namespace P2P

#endif
