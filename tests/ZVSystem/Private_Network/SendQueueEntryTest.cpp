/*
 * Checks what SendQueueEntry does with a chain that was sent only in part. forData wraps a
 * caller's block as a queue entry, and keepUnsent turns the chain into an entry holding just the
 * unsent bytes, marked as partly sent. The mark and the moved read pointer must not reach a block
 * the caller still holds.
 */
#include "Private_Network/SendQueueEntry.h"

#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

using P2P::Network::SendQueueEntry;

namespace {

// The caller owns the returned block and has to release it.
ACE_Message_Block* blockOf(const std::string& text) {
  ACE_Message_Block* block = new ACE_Message_Block(text.size());
  block->copy(text.data(), text.size());
  return block;
}

// Starts at each block's read pointer, so bytes already sent are left out.
std::string bytesOf(const ACE_Message_Block* chain) {
  std::string out;
  for (const ACE_Message_Block* b = chain; b != nullptr; b = b->cont()) out.append(b->rd_ptr(), b->length());
  return out;
}

}  // namespace

TEST(SendQueueEntryPartlySent, ABlockTheCallerStillSharesKeepsItsTypeAndBytes) {
  // The caller keeps its block to send it again, here or on another connection.
  ACE_Message_Block* callers = blockOf("0123456789");
  ACE_Message_Block* entry = SendQueueEntry::forData(callers, "[SendQueueEntryTest]");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->msg_type(), SendQueueEntry::TYPE_DATA);
  ACE_Message_Block* head = blockOf("HEAD");
  head->cont(entry);
  // The head and four body bytes went out.
  head->rd_ptr(head->length());
  entry->rd_ptr(4);

  // Of "HEAD" nothing is left and of the ten body bytes four are gone, so the rest is "456789".
  // The test releases the returned chain and not head, which was handed over here.
  ACE_Message_Block* rest = SendQueueEntry::keepUnsent(head);
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(rest->msg_type(), SendQueueEntry::TYPE_PARTLY_SENT);
  EXPECT_EQ(bytesOf(rest), "456789");
  EXPECT_EQ(callers->msg_type(), SendQueueEntry::TYPE_DATA);
  EXPECT_EQ(bytesOf(callers), "0123456789");
  // A second send of the caller's block is a plain data entry again.
  ACE_Message_Block* again = SendQueueEntry::forData(callers, "[SendQueueEntryTest]");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->msg_type(), SendQueueEntry::TYPE_DATA);
  again->release();
  rest->release();
  callers->release();
}

TEST(SendQueueEntryPartlySent, ABlockOfItsOwnIsMarkedInPlace) {
  ACE_Message_Block* block = blockOf("abcdef");
  block->rd_ptr(2);
  ACE_Message_Block* rest = SendQueueEntry::keepUnsent(block);
  // Nobody else shares this block, so the same pointer comes back.
  EXPECT_EQ(rest, block);
  EXPECT_EQ(rest->msg_type(), SendQueueEntry::TYPE_PARTLY_SENT);
  EXPECT_EQ(bytesOf(rest), "cdef");
  rest->release();
}
