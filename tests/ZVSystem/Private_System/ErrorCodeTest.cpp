/*
 * Checks an error value made of a module type and a code, which is called like a function to ask
 * for success, and the last error, which is kept separately for each thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Private_System/ErrorCode.h"

using P2P::System::ErrorCode;

TEST(ErrorCode, SuccessDependsOnTheCodeAlone) {
  EXPECT_TRUE(ErrorCode(ErrorCode::TYPE_NETWORK, 0)());
  EXPECT_FALSE(ErrorCode(0, 5)());
  EXPECT_TRUE(ErrorCode()());
  ErrorCode e;
  EXPECT_EQ(e.getType(), 0);
  EXPECT_EQ(e.getErrorCode(), 0);
}

TEST(ErrorCode, ModuleNumbers) {
  EXPECT_EQ(ErrorCode::TYPE_ACE, 10);
  EXPECT_EQ(ErrorCode::TYPE_NETWORK, 20);
  EXPECT_EQ(ErrorCode::TYPE_STREAM, 30);
  EXPECT_EQ(ErrorCode::TYPE_SYSTEM, 40);
  EXPECT_EQ(ErrorCode::TYPE_HTTP, 50);
  EXPECT_EQ(ErrorCode::TYPE_LOG, 60);
  EXPECT_EQ(ErrorCode::TYPE_SECURITYAPI, 70);
  EXPECT_EQ(ErrorCode::TYPE_SECURITYCONTROLLER, 80);
  EXPECT_EQ(ErrorCode::TYPE_SWITCH, 90);
  EXPECT_EQ(ErrorCode::TYPE_UTIL, 100);
  EXPECT_EQ(ErrorCode::TYPE_NETSERVER, 110);
}

TEST(ErrorCode, LastErrorIsPerThread) {
  ErrorCode before;
  // A new thread is used because this one may already hold an error; join makes sure before is
  // written when it is read.
  std::thread([&] { before = ErrorCode::getLastErrorCode(); }).join();
  EXPECT_EQ(before.getType(), 0);
  EXPECT_EQ(before.getErrorCode(), 0);

  ErrorCode stored(20, 3);
  ErrorCode::setLastErrorCode(stored);
  // Starts as 1, 1 so that the zeros below must come from the other thread.
  ErrorCode seenElsewhere(1, 1);
  std::thread([&] { seenElsewhere = ErrorCode::getLastErrorCode(); }).join();
  EXPECT_EQ(seenElsewhere.getType(), 0);
  EXPECT_EQ(seenElsewhere.getErrorCode(), 0);

  ErrorCode mine = ErrorCode::getLastErrorCode();
  EXPECT_EQ(mine.getType(), 20);
  EXPECT_EQ(mine.getErrorCode(), 3);
}
