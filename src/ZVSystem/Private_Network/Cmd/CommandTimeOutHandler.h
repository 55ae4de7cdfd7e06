#ifndef ZV_NETWORK_COMMANDTIMEOUTHANDLER_H
#define ZV_NETWORK_COMMANDTIMEOUTHANDLER_H

// The periodic time-out check of one open request, scheduled on the command
// manager's timer. It names its request by request id and remembers which
// command object it was made for (for comparison only, no reference), so a
// later request that reuses the id is never checked by it.
//
// Lifetime: ACE's reference counting is on. The creator's reference is given
// up once the timer queue holds its own; the queue drops its references when
// the timer is cancelled (also from its own check, by id) or the queue is
// destroyed, and the last one deletes the handler. A check that is running
// keeps the handler alive until it returns, whoever cancels the timer then.
//
// Threads: handle_timeout runs on the command timer thread only.

#include <ace/Event_Handler.h>
#include <ace/Time_Value.h>

#include <cstdint>

namespace P2P {
namespace Network {

class Command;
class CommandManager;

class CommandTimeOutHandler : public ACE_Event_Handler {
 public:
  // One reference, the caller's. owner is not held.
  CommandTimeOutHandler(CommandManager* manager, uint32_t requestID, const Command* owner, long timerID);

  CommandTimeOutHandler(const CommandTimeOutHandler&) = delete;
  CommandTimeOutHandler& operator=(const CommandTimeOutHandler&) = delete;

  // The manager's time-out check at this expiry. 0: a timer that ends is
  // cancelled by its id inside the check, never by a search for this handler.
  int handle_timeout(const ACE_Time_Value& current_time, const void* act) override;
  // Nothing to do: the last reference frees the handler. 0.
  int handle_close(ACE_HANDLE handle, ACE_Reactor_Mask mask) override;

  uint32_t getRequestID() const { return m_requestID; }
  const Command* getOwner() const { return m_owner; }
  // The manager's id of this timer (what the command records).
  long getTimerID() const { return m_timerID; }

 protected:
  // Only the last remove_reference deletes a handler.
  ~CommandTimeOutHandler() override;

 private:
  CommandManager* m_manager;
  uint32_t m_requestID;
  const Command* m_owner;
  long m_timerID;
};

}  // namespace Network
}  // namespace P2P

#endif
