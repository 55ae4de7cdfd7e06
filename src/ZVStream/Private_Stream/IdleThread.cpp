/*
 * Runs one thread that sleeps on a condition until stop sets the flag under the lock, wakes it and
 * joins it.
 */
#include "Private_Stream/IdleThread.h"

#include <ace/Guard_T.h>

namespace P2P {
namespace P2PStream {

IdleThread::IdleThread() : wake_(lock_), stopping_(false) {}

IdleThread::~IdleThread() { stop(); }

int IdleThread::start() {
  if (thr_count() > 0) return 0;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    stopping_ = false;
  }
  return activate(THR_NEW_LWP | THR_JOINABLE, 1) == -1 ? -1 : 0;
}

void IdleThread::stop() {
  {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    stopping_ = true;
    wake_.broadcast();
  }
  // Outside the guard: svc needs lock_ to wake and return, so joining while holding it would
  // deadlock.
  wait();
}

int IdleThread::svc() {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  while (!stopping_) wake_.wait();
  return 0;
}

}  // namespace P2PStream
}  // namespace P2P
