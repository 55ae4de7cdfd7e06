#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Private_Network/UDPPackageV5.h"
#include "Private_System/ErrorCode.h"

using P2P::Network::UDPPackageV5;
using P2P::System::ErrorCode;

namespace {

ACE_Message_Block* blockOf(const std::string& bytes) {
  ACE_Message_Block* mb = new ACE_Message_Block(bytes.size() + 1);
  std::memcpy(mb->wr_ptr(), bytes.data(), bytes.size());
  mb->wr_ptr(bytes.size());
  return mb;
}

void expectLastError(int type, int code) {
  EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), type);
  EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), code);
}

}  // namespace

TEST(UDPPackageV5, HeadIsReadBigEndianWithoutMovingTheReadPosition) {
  const std::string head("\x04\x12\x34\xAB\xCD\x80payload", 13);
  ACE_Message_Block* mb = blockOf(head);
  UDPPackageV5 p;
  EXPECT_EQ(UDPPackageV5::readUDPHead(mb, p), 1);
  EXPECT_EQ(p.getVersion(), 4);
  EXPECT_EQ(p.getSrcSlot(), 0x1234);
  EXPECT_EQ(p.getDestSlot(), 0xABCD);
  EXPECT_EQ(p.getErrorNum(), 0x80);
  EXPECT_EQ(mb->length(), head.size());
  mb->release();
}

TEST(UDPPackageV5, ShortOrMissingHeadIsRefused) {
  for (size_t n = 0; n < UDPPackageV5::HEAD_SIZE; ++n) {
    SCOPED_TRACE(n);
    ErrorCode::setLastErrorCode(0, 0);
    ACE_Message_Block* mb = blockOf(std::string(n, '\x05'));
    UDPPackageV5 p(7, 8, 9);
    EXPECT_EQ(UDPPackageV5::readUDPHead(mb, p), -1);
    expectLastError(20, 1000);
    EXPECT_EQ(p.getSrcSlot(), 7);  // untouched
    mb->release();
  }
  UDPPackageV5 p;
  EXPECT_EQ(UDPPackageV5::readUDPHead(nullptr, p), -1);
  expectLastError(20, 1000);
}

TEST(UDPPackageV5, EncodedHeadFitsAPooledBlockOrIsRefused) {
  struct Case {
    size_t length;
    int result;
  };
  const Case cases[] = {{0, 1}, {1, 1}, {1018, 1}, {1019, -1}, {65535, -1}};
  std::vector<char> payload(65535, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    ErrorCode::setLastErrorCode(0, 0);
    UDPPackageV5 head(0x0102, 0x0304, 129);
    ACE_Message_Block* out = reinterpret_cast<ACE_Message_Block*>(1);
    EXPECT_EQ(UDPPackageV5::encodedUDPHead(out, head, payload.data(), static_cast<unsigned short>(c.length)),
              c.result);
    if (c.result == -1) {
      EXPECT_EQ(out, nullptr);
      expectLastError(20, 10);
      continue;
    }
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->length(), 6 + c.length);
    EXPECT_EQ(std::string(out->rd_ptr(), 6), std::string("\x05\x01\x02\x03\x04\x81", 6));
    EXPECT_EQ(std::string(out->rd_ptr() + 6, c.length), std::string(c.length, 'x'));
    UDPPackageV5::releaseMessageBlock(out);
  }
  UDPPackageV5::destroyMessageBlock();
}

TEST(UDPPackageV5, PoolKeepsAtMost1001BlocksAndNeverASharedOne) {
  UDPPackageV5::destroyMessageBlock();
  std::vector<ACE_Message_Block*> blocks;
  for (int i = 0; i < 1100; ++i) blocks.push_back(UDPPackageV5::newMessageBlock());
  EXPECT_EQ(blocks.front()->size(), UDPPackageV5::BLOCK_SIZE);
  for (ACE_Message_Block* b : blocks) UDPPackageV5::releaseMessageBlock(b);
  EXPECT_EQ(UDPPackageV5::pooledCount(), 1001u);

  // A kept block comes back reset.
  ACE_Message_Block* b = UDPPackageV5::newMessageBlock();
  EXPECT_EQ(b->length(), 0u);
  EXPECT_EQ(UDPPackageV5::pooledCount(), 1000u);
  // Still shared elsewhere: released, not kept.
  ACE_Message_Block* other = b->duplicate();
  UDPPackageV5::releaseMessageBlock(b);
  EXPECT_EQ(UDPPackageV5::pooledCount(), 1000u);
  UDPPackageV5::releaseMessageBlock(other);
  EXPECT_EQ(UDPPackageV5::pooledCount(), 1001u);

  UDPPackageV5::destroyMessageBlock();
  EXPECT_EQ(UDPPackageV5::pooledCount(), 0u);
}

TEST(UDPPackageV5, CopiesShareThePayloadAndFreeItOnce) {
  UDPPackageV5::destroyMessageBlock();
  UDPPackageV5 head(1, 2);
  ACE_Message_Block* block = nullptr;
  ASSERT_EQ(UDPPackageV5::encodedUDPHead(block, head, "abc", 3), 1);
  block->rd_ptr(6);
  {
    UDPPackageV5* original = new UDPPackageV5(1, 2);
    original->setData(block, true);
    UDPPackageV5 copy(*original);
    UDPPackageV5 assigned;
    assigned = copy;
    delete original;
    EXPECT_EQ(std::string(copy.getData()->rd_ptr(), copy.payloadLength()), "abc");
    EXPECT_EQ(std::string(assigned.getData()->rd_ptr(), assigned.payloadLength()), "abc");
    EXPECT_EQ(assigned.getDestSlot(), 2);
  }
  // The last holder hands the block back to the pool.
  EXPECT_EQ(UDPPackageV5::pooledCount(), 1u);
  UDPPackageV5::destroyMessageBlock();
}
