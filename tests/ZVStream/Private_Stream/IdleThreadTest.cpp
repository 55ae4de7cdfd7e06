// The idle worker thread of the media layer's singletons: started through
// ACE's thread manager, joined by stop, startable again, and joined by its
// destructor when its owner never stopped it.
#include <gtest/gtest.h>

#include <ace/Thread_Manager.h>

#include <memory>

#include "Private_Stream/IdleThread.h"

using P2P::P2PStream::IdleThread;

namespace {

size_t threads() { return ACE_Thread_Manager::instance()->count_threads(); }

TEST(IdleThread, StartStopAndStartAgain) {
  const size_t before = threads();
  IdleThread thread;
  thread.stop();  // harmless before a start
  ASSERT_EQ(thread.start(), 0);
  EXPECT_EQ(thread.start(), 0);  // already running: still one
  EXPECT_EQ(thread.thr_count(), 1u);
  EXPECT_EQ(threads(), before + 1);
  thread.stop();
  EXPECT_EQ(thread.thr_count(), 0u);
  ASSERT_EQ(thread.start(), 0);
  EXPECT_EQ(thread.thr_count(), 1u);
  thread.stop();
  EXPECT_EQ(threads(), before);
}

TEST(IdleThread, TheDestructorJoinsARunningThread) {
  const size_t before = threads();
  std::unique_ptr<IdleThread> thread(new IdleThread());
  ASSERT_EQ(thread->start(), 0);
  thread.reset();
  EXPECT_EQ(threads(), before);
}

}  // namespace
