#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "Private_Security/SessionKey.h"
#include "Private_Switch/SourceController/StreamDataMessageQueue.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/SystemTimer.h"
#include "ZVSystem/Private_Security/SecurityTestUtil.h"

using P2P::SecurityAPI::SessionKey;
using P2P::System::ErrorCode;

namespace {

std::string pattern(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7 % 251);
  return s;
}

StreamData* piece(uint64_t pos, const std::string& bytes, std::vector<uint16_t> divide) {
  ACE_Message_Block block(bytes.size());
  block.copy(bytes.data(), bytes.size());
  StreamData* data = new StreamData(pos, &block);
  data->setDividePos(divide);
  return data;
}

std::string bytesOf(const StreamData* data) {
  const ACE_Message_Block* b = data->getRawData();
  return b != nullptr ? std::string(b->rd_ptr(), b->length()) : std::string();
}

// Everything the queue hands out now, in order.
std::vector<std::string> drain(StreamDataMessageQueue& q) {
  std::vector<std::string> out;
  ACE_Time_Value zero(ACE_Time_Value::zero);
  StreamData* data = nullptr;
  while (q.dequeue_head(data, &zero) != -1) {
    out.push_back(bytesOf(data));
    delete data;
  }
  return out;
}

struct Piece {
  uint64_t pos;
  std::vector<uint16_t> divide;
};

// Bytes of piece i of a case are pattern(1000, 'a' + i).
std::string bytesOfPiece(size_t i) { return pattern(1000, static_cast<char>('a' + i)); }

}  // namespace

TEST(StreamDataTest, SizeSharingAndPositions) {
  StreamData empty;
  EXPECT_EQ(empty.getBeginPos(), 0u);
  EXPECT_EQ(empty.getRawData(), nullptr);
  EXPECT_EQ(empty.size(), 32u);

  StreamData* a = piece(7, "hello", {1, 3});
  EXPECT_EQ(a->size(), 5u + 32u);
  EXPECT_NE(a->getRawData()->data_block()->locking_strategy(), nullptr);
  a->setBeginIndex(9);
  EXPECT_EQ(a->getBeginPos(), 9u);
  StreamData b(*a);
  EXPECT_EQ(b.getRawData()->data_block(), a->getRawData()->data_block());
  std::deque<uint16_t> d;
  b.getDividePos(d);
  EXPECT_EQ(std::vector<uint16_t>(d.begin(), d.end()), (std::vector<uint16_t>{1, 3}));
  EXPECT_EQ(a->getRawData()->data_block()->reference_count(), 2);
  delete a;
  EXPECT_EQ(bytesOf(&b), "hello");
  b = b;
  EXPECT_EQ(bytesOf(&b), "hello");
}

TEST(StreamDataMessageQueueTest, ReassemblyTable) {
  // Packet text is built from (piece, from, to) slices of the case's pieces.
  struct Slice {
    size_t piece, from, to;
  };
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    std::vector<std::vector<Slice>> packets;
    uint64_t heldAfter;  // bytes still counted by the queue once drained
  } cases[] = {
      {"aligned step 1024: 0 and 1024 are contiguous", {{0, {100}}, {1024, {50}}}, {{{0, 100, 1000}, {1, 0, 50}}}, 1000},
      {"0 and 1000 are not: the first is dropped", {{0, {100}}, {1000, {50}}}, {}, 1000},
      {"{100, 400} emits 100..400 and waits", {{0, {100, 400}}}, {{{0, 100, 400}}}, 1000},
      {"then first divide 200 completes 600 + 200",
       {{0, {100, 400}}, {1024, {200}}},
       {{{0, 100, 400}}, {{0, 400, 1000}, {1, 0, 200}}},
       1000},
      {"head without divide positions is dropped", {{0, {}}}, {}, 0},
      {"a gap drops the pieces before it",
       {{0, {500}}, {1024, {}}, {4096, {100}}, {5120, {10}}},
       {{{2, 100, 1000}, {3, 0, 10}}},
       1000},
      {"a packet across three pieces comes out whole",
       {{0, {900}}, {1024, {}}, {2048, {300}}},
       {{{0, 900, 1000}, {1, 0, 1000}, {2, 0, 300}}},
       1000},
      {"a packet ending at the piece end drops the piece", {{0, {0, 1000}}}, {{{0, 0, 1000}}}, 0},
      {"the next piece's divide at its end drops it too",
       {{0, {600}}, {1024, {1000}}},
       {{{0, 600, 1000}, {1, 0, 1000}}},
       0},
      {"divide positions past the data or falling are passed over",
       {{0, {100, 50, 1200, 300}}},
       {{{0, 100, 300}}},
       1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamDataMessageQueue q(1 << 20, 1 << 20);
    std::vector<std::string> got;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      ASSERT_EQ(q.enqueue_tail(piece(c.pieces[i].pos, bytesOfPiece(i), c.pieces[i].divide), 1000, nullptr, nullptr), 0);
      for (const std::string& p : drain(q)) got.push_back(p);
    }
    std::vector<std::string> expected;
    for (const auto& packet : c.packets) {
      std::string text;
      for (const Slice& s : packet) text += bytesOfPiece(s.piece).substr(s.from, s.to - s.from);
      expected.push_back(text);
    }
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "packet " << i;
    EXPECT_EQ(q.getBlkLenInQue(), c.heldAfter);
    EXPECT_EQ(q.getPieceSize(), 1000u);
  }
}

TEST(StreamDataMessageQueueTest, FullReassemblingQueueRefusesAtOnceAndKeepsReadyPackets) {
  StreamDataMessageQueue q(500, 500);
  // Three packets of 400, 400 and 200: the third does not fit the ACE queue.
  ASSERT_EQ(q.enqueue_tail(piece(0, bytesOfPiece(0), {0, 400, 800, 1000}), 1000, nullptr, nullptr), 0);
  EXPECT_EQ(q.message_count(), 2u);
  EXPECT_EQ(q.getBlkLenInQue(), 1000u);

  // A null time-out would wait for ever on a blocking queue.
  StreamData* next = piece(1024, bytesOfPiece(1), {0, 1000});
  ErrorCode::setLastErrorCode(0, 0);
  EXPECT_EQ(q.enqueue_tail(next, 1000, nullptr, nullptr), -1);
  EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), 10);
  EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), EWOULDBLOCK);

  ACE_Time_Value zero(ACE_Time_Value::zero);
  StreamData* out = nullptr;
  ASSERT_EQ(q.dequeue_head(out, &zero), 1);
  EXPECT_EQ(bytesOf(out), bytesOfPiece(0).substr(0, 400));
  delete out;
  // Still 600 counted with blocks queued: refused again.
  EXPECT_EQ(q.enqueue_tail(next, 1000, nullptr, nullptr), -1);
  ASSERT_EQ(q.dequeue_head(out, &zero), 0);
  delete out;

  // Empty ACE queue: the piece goes in, and the kept packet leaves first.
  ASSERT_EQ(q.enqueue_tail(next, 1000, nullptr, nullptr), 0);
  std::vector<std::string> got = drain(q);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], bytesOfPiece(0).substr(800, 200));
  EXPECT_EQ(got[1], bytesOfPiece(1));
  EXPECT_EQ(q.getBlkLenInQue(), 0u);
}

TEST(StreamDataMessageQueueTest, DirectMode) {
  StreamDataMessageQueue q(2 * (100 + 32), 2 * (100 + 32));
  ACE_Time_Value zero(ACE_Time_Value::zero);
  StreamData* out = nullptr;
  uint64_t index = 0;

  EXPECT_EQ(q.getPlayStartTime(), ACE_Time_Value::zero);
  ErrorCode::setLastErrorCode(0, 0);
  EXPECT_EQ(q.dequeue_head(out, &zero), -1);
  EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), 10);
  EXPECT_NE(ErrorCode::getLastErrorCode().getErrorCode(), 0);
  EXPECT_EQ(q.getfirstdataindex(index), -1);

  StreamData* a = piece(5, pattern(100, 'a'), {});
  StreamData* b = piece(6, pattern(100, 'b'), {});
  StreamData* c = piece(7, pattern(100, 'c'), {});
  EXPECT_EQ(q.enqueue_tail(a, &zero, nullptr), 1);
  EXPECT_EQ(q.enqueue_tail(b, &zero, nullptr), 2);
  // The water marks count raw length + 32 per block.
  EXPECT_EQ(q.message_bytes(), 264u);
  EXPECT_EQ(q.enqueue_tail(c, nullptr, nullptr), -1);
  EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), 10);
  EXPECT_EQ(bytesOf(c), pattern(100, 'c'));  // still the caller's
  EXPECT_EQ(q.getBlkLenInQue(), 200u);
  EXPECT_EQ(q.getfirstdataindex(index), 1);
  EXPECT_EQ(index, 5u);

  // Any take starts the play clock, also one that finds nothing.
  EXPECT_NE(q.getPlayStartTime(), ACE_Time_Value::zero);
  ASSERT_EQ(q.dequeue_tail(out, &zero), 1);
  EXPECT_EQ(out, b);  // the object itself, not a copy
  delete out;
  EXPECT_NE(q.getPlayStartTime(), ACE_Time_Value::zero);
  EXPECT_NE(q.getLastTakeTime(), ACE_Time_Value::zero);

  EXPECT_EQ(q.enqueue_tail(c, &zero, nullptr), 2);
  EXPECT_EQ(q.flush_i(), 2);
  EXPECT_EQ(q.getPlayStartTime(), ACE_Time_Value::zero);
  EXPECT_EQ(q.getBlkLenInQue(), 0u);
  EXPECT_EQ(q.message_count(), 0u);
  q.playUnnormal();
  EXPECT_NE(q.getPlayStartTime(), ACE_Time_Value::zero);

  // One queue, one mode: packets and wrapped objects never mix.
  StreamData* d = piece(0, pattern(100, 'd'), {0});
  EXPECT_EQ(q.enqueue_tail(d, &zero, nullptr), 1);
  StreamData* e = piece(0, pattern(100, 'e'), {0});
  EXPECT_EQ(q.enqueue_tail(e, 100, &zero, nullptr), -1);
  EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), EINVAL);
  delete e;
}

// ---- decryption of units in the session-key unit format

namespace {

class QueueDecryptTest : public sectest::SecurityTest {
 protected:
  void SetUp() override {
    sectest::SecurityTest::SetUp();
    own = mgr->createPKIKey(1024);
    ASSERT_NE(own, nullptr);
    zvtest::writeFile(dir.file("own.der"), publicBlob(own));
  }
  void TearDown() override {
    for (SessionKey* k : keys) mgr->destroySessionKey(k);
    mgr->destroyPKIKey(own);
    sectest::SecurityTest::TearDown();
  }

  // A session key with the given raw bytes, wrapped for us by openssl.
  SessionKey* keyOf(const std::string& raw, SessionKey::SESSIONKEYTYPE type) {
    zvtest::writeFile(dir.file("raw"), raw);
    std::string log;
    EXPECT_EQ(sectest::openssl({"pkeyutl", "-encrypt", "-pubin", "-keyform", "DER", "-inkey", dir.file("own.der"),
                                "-in", dir.file("raw"), "-out", dir.file("wrapped")}, &log), 0) << log;
    std::string wrapped = zvtest::readFile(dir.file("wrapped"));
    SessionKey* key = mgr->createSessionKey(wrapped.data(), static_cast<unsigned>(wrapped.size()), type,
                                            SessionKey::MODE_CBC, own, nullptr, 0);
    EXPECT_NE(key, nullptr);
    keys.push_back(key);
    return key;
  }

  // CRC-32 by Python's zlib (4 bytes little-endian), then the chunk; flip
  // turns the CRC's first byte over.
  std::string unitOf(const std::string& chunk, bool flip) {
    zvtest::writeFile(dir.file("chunk"), chunk);
    std::string log;
    EXPECT_EQ(zvtest::runProgram("/usr/bin/python3",
                                 {"-c",
                                  "import sys,zlib,struct\n"
                                  "d=open(sys.argv[1],'rb').read()\n"
                                  "c=bytearray(struct.pack('<I',zlib.crc32(d)))\n"
                                  "c[0]^=int(sys.argv[3])\n"
                                  "open(sys.argv[2],'wb').write(bytes(c)+d)\n",
                                  dir.file("chunk"), dir.file("unit"), flip ? "255" : "0"},
                                 &log),
              0)
        << log;
    return zvtest::readFile(dir.file("unit"));
  }

  // The unit encrypted by openssl as one message.
  std::string encrypt(const std::string& unit, const std::string& cipher, const std::string& raw) {
    zvtest::writeFile(dir.file("unit"), unit);
    std::vector<std::string> args = {"enc", cipher, "-K", zvtest::hex(raw), "-in", dir.file("unit"), "-out",
                                     dir.file("ct")};
    if (cipher == "-rc4") args.insert(args.end(), {"-provider", "legacy", "-provider", "default"});
    else args.insert(args.end(), {"-iv", "0000000000000000"});
    std::string log;
    EXPECT_EQ(sectest::openssl(args, &log), 0) << log;
    return zvtest::readFile(dir.file("ct"));
  }

  P2P::SecurityAPI::PKIKey* own = nullptr;
  std::vector<SessionKey*> keys;
};

}  // namespace

TEST_F(QueueDecryptTest, UnitsMadeByOpensslDecryptAndLoseTheirCrc) {
  struct Cipher {
    const char* name;
    SessionKey::SESSIONKEYTYPE type;
    std::string raw, other;
  } ciphers[] = {
      {"-rc4", SessionKey::KEY_RC4, sectest::unhex("00112233445566778899aabbccddeeff"),
       sectest::unhex("ffeeddccbbaa99887766554433221100")},
      {"-des-ede3-cbc", SessionKey::KEY_3DES, sectest::unhex("0123456789abcdeffedcba98765432100f1e2d3c4b5a6978"),
       sectest::unhex("1032547698badcfeefcdab89674523011e0f3c2d5a4b7869")},
  };
  const std::string chunk = pattern(1019, 'q');
  for (const Cipher& c : ciphers) {
    SCOPED_TRACE(c.name);
    SessionKey* key = keyOf(c.raw, c.type);
    SessionKey* wrong = keyOf(c.other, c.type);
    ASSERT_NE(key, nullptr);
    ASSERT_NE(wrong, nullptr);
    const std::string good = encrypt(unitOf(chunk, false), c.name, c.raw);

    for (bool reassembling : {false, true}) {
      SCOPED_TRACE(reassembling ? "reassembling" : "direct");
      StreamDataMessageQueue q(1 << 20, 1 << 20);
      StreamData* data = piece(0, good, {0});
      int result = reassembling ? q.enqueue_tail(data, 1024, nullptr, key) : q.enqueue_tail(data, nullptr, key);
      ASSERT_GE(result, 0);
      std::vector<std::string> got = drain(q);
      ASSERT_EQ(got.size(), reassembling ? 0u : 1u);  // a reassembled packet waits for its end
      if (!reassembling) {
        EXPECT_EQ(got[0], chunk);
      }
    }

    struct Bad {
      const char* name;
      std::string cipherText;
      SessionKey* key;
    } bads[] = {
        {"flipped CRC byte", encrypt(unitOf(chunk, true), c.name, c.raw), key},
        {"wrong key", good, wrong},
        {"a unit of 4 bytes", encrypt(unitOf("", false), c.name, c.raw), key},
        {"a unit of 3 bytes", encrypt(unitOf("", false).substr(0, 3), c.name, c.raw), key},
    };
    for (const Bad& bad : bads) {
      for (bool reassembling : {false, true}) {
        SCOPED_TRACE(std::string(bad.name) + (reassembling ? " reassembling" : " direct"));
        StreamDataMessageQueue q(1 << 20, 1 << 20);
        StreamData* data = piece(0, bad.cipherText, {0, 1});
        ErrorCode::setLastErrorCode(0, 0);
        int result =
            reassembling ? q.enqueue_tail(data, 1024, nullptr, bad.key) : q.enqueue_tail(data, nullptr, bad.key);
        EXPECT_EQ(result, -2);
        EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), 10);
        EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), 74);
        EXPECT_EQ(q.message_count(), 0u);
        EXPECT_EQ(q.getBlkLenInQue(), 0u);
        EXPECT_EQ(bytesOf(data), bad.cipherText);  // left as given, still the caller's
        delete data;
      }
    }

    // Full: -1, and the ciphertext stays as given, so the offer can be repeated.
    StreamDataMessageQueue full(32 + 10, 32 + 10);
    ACE_Time_Value zero(ACE_Time_Value::zero);
    ASSERT_EQ(full.enqueue_tail(piece(0, pattern(10, 'z'), {}), &zero, nullptr), 1);
    StreamData* data = piece(0, good, {});
    EXPECT_EQ(full.enqueue_tail(data, &zero, key), -1);
    EXPECT_EQ(bytesOf(data), good);
    EXPECT_EQ(drain(full).size(), 1u);
    ASSERT_EQ(full.enqueue_tail(data, &zero, key), 1);
    std::vector<std::string> got = drain(full);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], chunk);
  }
}
