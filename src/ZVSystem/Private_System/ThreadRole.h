#ifndef ZV_SYSTEM_THREADROLE_H
#define ZV_SYSTEM_THREADROLE_H

namespace P2P {
namespace System {

// Which of the core's delivering threads the calling thread is. Each loop
// marks its own thread when it starts; any other thread reads ROLE_OTHER.
// A thread that delivers commands and answers must never block waiting for
// one: the answer would queue behind the waiter.
class ThreadRole {
 public:
  // ROLE_SOCKET_RECEIVE: the node's UDP receive thread, which runs command
  // slot turns when the slot is idle.
  enum Role { ROLE_OTHER = 0, ROLE_MESSAGE_LOOP = 1, ROLE_REACTOR = 2, ROLE_COMMAND_TIMER = 3, ROLE_SOCKET_RECEIVE = 4 };

  // Marks the calling thread for the rest of its life.
  static void mark(Role role);
  static Role current();
  // True on message-loop, reactor, command timer and socket receive threads.
  static bool deliversAnswers() { return current() != ROLE_OTHER; }
};

}  // namespace System
}  // namespace P2P

#endif
