#include <ace/Message_Block.h>
#include <ace/SOCK_Stream.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/Cmd/Command.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/LeafNode.h"
#include "Private_Network/ReliabilityLayer.h"
#include "Private_Network/TCPPackage.h"
#include "Private_Network/XMLNode.h"
#include "Private_Network/XMLProtocolOutput.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/ZVSystem.h"
#include "common/LogCapture.h"

using namespace P2P::Network;
using P2P::System::ErrorCode;

namespace {

const uint16_t kBlobId = 77;

// A command carrying one byte leaf of any size.
class Blob : public Command {
 public:
  explicit Blob(std::string payload = "") : payload(std::move(payload)) { setCommandID(CMD_PRE_SWITCH, kBlobId); }
  std::string comments() override { return "Blob"; }
  uint16_t getChild() override { return 1; }
  void encoded_subclass(XMLProtocolOutput& out) override {
    LeafNode leaf(nullptr, const_cast<char*>(payload.data()), static_cast<int>(payload.size()), false);
    out.setLeaf(leaf);
  }
  bool decoded_subclass(NodeIterator& first, NodeIterator& last) override {
    if (first == last || (*first)->getType() != XMLNode::TYPE_BYTE) return false;
    payload.assign((*first)->getCharValue(), (*first)->getValueLen());
    ++first;
    return true;
  }
  std::string payload;
};

class BlobFactory : public CommandFactory {
 public:
  Command* decoded(std::vector<XMLNode*>& nodes, CmdID_Prefix, uint16_t) override {
    Blob* cmd = new Blob();
    if (cmd->decoded(nodes)) return cmd;
    cmd->release();
    return nullptr;
  }
};

// The bytes Command::encoded writes for cmd.
std::string encodedBytes(Command& cmd) {
  ACE_Message_Block* mb = new ACE_Message_Block(64);
  EXPECT_TRUE(cmd.encoded(mb));
  std::string out;
  for (ACE_Message_Block* b = mb; b != nullptr; b = b->cont()) out.append(b->rd_ptr(), b->length());
  mb->release();
  return out;
}

std::string head(unsigned char type, unsigned int length) {
  ACE_Message_Block* mb = nullptr;
  EXPECT_EQ(TCPPackage::encodedTCPHead(type, length, mb), 1);
  std::string out(mb->rd_ptr(), mb->length());
  mb->release();
  return out;
}

std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

std::string chainText(ACE_Message_Block* mb) {
  std::string out;
  for (ACE_Message_Block* b = mb; b != nullptr; b = b->cont()) out.append(b->rd_ptr(), b->length());
  return out;
}

bool lastIs(int type, int code) {
  ErrorCode e = ErrorCode::getLastErrorCode();
  return e.getType() == type && e.getErrorCode() == code;
}

// A stream whose peer has sent `input`, of which `available` bytes have
// arrived; asking for more fails with readErrno. Sending writes into `sent`
// up to sendRoom bytes, then fails with sendErrno.
class FakeStream : public ReliabilityLayer {
 public:
  int recv_rl(void* buffer, size_t length, const ACE_Time_Value*, size_t* bytesRead) override {
    ++recvCalls;
    size_t n = std::min(length, available);
    std::memcpy(buffer, input.data() + pos, n);
    pos += n;
    available -= n;
    *bytesRead = n;
    if (n == length) return static_cast<int>(length);
    errno = readErrno;
    return -1;
  }
  int send_rl(ACE_Message_Block* chain, const ACE_Time_Value*, size_t* bytesSent) override {
    size_t n = 0;
    for (ACE_Message_Block* b = chain; b != nullptr; b = b->cont()) {
      size_t take = std::min(b->length(), sendRoom - n);
      sent.append(b->rd_ptr(), take);
      n += take;
      if (take < b->length()) break;
    }
    *bytesSent = n;
    if (n == chain->total_length()) return static_cast<int>(n);
    if (shortSuccess) {
      errno = sendErrno;
      return static_cast<int>(n);
    }
    errno = sendErrno;
    return -1;
  }

  void arrive(size_t n) { available = std::min(available + n, input.size() - pos); }
  bool bodyPending() const { return pendingBody != nullptr; }
  bool headPending() const { return pendingHead != nullptr; }

  std::string input;
  size_t pos = 0;
  size_t available = 0;
  int readErrno = EWOULDBLOCK;
  int recvCalls = 0;

  std::string sent;
  size_t sendRoom = static_cast<size_t>(-1);
  int sendErrno = EWOULDBLOCK;
  bool shortSuccess = false;
};

// One received frame, as text: "D:<bytes>" for data, "C:<payload>" for a Blob.
struct Reader {
  std::vector<std::string> frames;
  // Reads until the stream has nothing more; false once a read failed for
  // any other reason than an incomplete frame.
  bool drain(FakeStream& s) {
    for (;;) {
      Command* cmd = nullptr;
      ACE_Message_Block* data = nullptr;
      TCPPackage h;
      int rc = TCPPackage::reciveCommandAndData(&s, cmd, data, h);
      if (rc == -1) {
        ErrorCode e = ErrorCode::getLastErrorCode();
        return e.getType() == ErrorCode::TYPE_ACE && (e.getErrorCode() == 10035 || e.getErrorCode() == 121);
      }
      if (cmd != nullptr) {
        frames.push_back("C:" + static_cast<Blob*>(cmd)->payload);
        cmd->release();
      } else {
        frames.push_back("D:" + chainText(data));
        data->release();
      }
    }
  }
};

class TCPPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    CommandFactory::registerFactory(CMD_PRE_SWITCH, kBlobId, new BlobFactory());
  }
  void TearDown() override {
    CommandFactory::destroyFactory();
    P2P::System::ZVSystem::fini();
  }
};

// A stream of several frames: data of 5 bytes, empty data, a command, data
// of 300 bytes; with the frames the reader must produce.
struct Sample {
  std::string stream;
  std::vector<std::string> frames;
  Sample() {
    Blob cmd(std::string(40, 'c'));
    const std::string body = encodedBytes(cmd);
    const std::string big(300, 'x');
    stream = head(2, 5) + "hello" + head(2, 0) + head(1, static_cast<unsigned>(body.size())) + body +
             head(2, 300) + big;
    frames = {"D:hello", "D:", "C:" + std::string(40, 'c'), "D:" + big};
  }
};

}  // namespace

// ---- The head ----

TEST_F(TCPPackageTest, HeadBytes) {
  struct Case {
    unsigned char type;
    unsigned int length;
    std::string want;
  };
  const Case cases[] = {
      {2, 5, bytes({0x6E, 0x02, 0x64, 0x05, 0x00, 0x00, 0x00})},
      {1, 102400, bytes({0x6E, 0x01, 0x64, 0x00, 0x90, 0x01, 0x00})},
      // The encoder does not check the limit.
      {2, 0xFFFFFFFFu, bytes({0x6E, 0x02, 0x64, 0xFF, 0xFF, 0xFF, 0xFF})},
  };
  for (const Case& c : cases) EXPECT_EQ(head(c.type, c.length), c.want);

  // Into a given block at its write position.
  ACE_Message_Block* mb = new ACE_Message_Block(16);
  mb->copy("ab", 2);
  ACE_Message_Block* given = mb;
  EXPECT_EQ(TCPPackage::encodedTCPHead(2, 5, given), 1);
  EXPECT_EQ(given, mb);
  EXPECT_EQ(chainText(mb), "ab" + cases[0].want);
  // No room for a head: refused, nothing written.
  mb->wr_ptr(mb->space() - 3);
  size_t before = mb->length();
  EXPECT_EQ(TCPPackage::encodedTCPHead(2, 5, given), -1);
  EXPECT_EQ(mb->length(), before);
  mb->release();
}

TEST_F(TCPPackageTest, HeadChecks) {
  struct Case {
    const char* name;
    std::string head;
    bool accepted;
    unsigned char type;
    unsigned int length;
    int errorType;
    int errorCode;
    const char* log;
  };
  const Case cases[] = {
      {"data", bytes({0x6E, 2, 0x64, 5, 0, 0, 0}), true, 2, 5, 0, 0, nullptr},
      {"command", bytes({0x6E, 1, 0x64, 0, 1, 0, 0}), true, 1, 256, 0, 0, nullptr},
      {"at the limit", bytes({0x6E, 2, 0x64, 0x00, 0x90, 0x01, 0x00}), true, 2, 102400, 0, 0, nullptr},
      // Byte-order bit clear: the length is big-endian.
      {"big-endian", bytes({0x4E, 2, 0x44, 0, 0, 1, 0}), true, 2, 256, 0, 0, nullptr},
      {"one over the limit", bytes({0x6E, 2, 0x64, 0x01, 0x90, 0x01, 0x00}), false, 0, 0, 20, 30,
       "the length exceed the limitation: 102401"},
      {"type 0", bytes({0x6E, 0, 0x64, 5, 0, 0, 0}), false, 0, 0, 20, 30, "the type can't be support: 0"},
      {"type 3", bytes({0x6E, 3, 0x64, 5, 0, 0, 0}), false, 0, 0, 20, 30, "the type can't be support: 3"},
      // Without the no-name bit the decoder reads a 5-byte name: one node.
      {"named", bytes({0x2E, 2, 0x64, 5, 0, 0, 0}), false, 0, 0, 20, 30, "the length is not equal to 7"},
      {"first value 16-bit", bytes({0x62, 2, 0, 0x6C, 2, 'a', 'b'}), false, 0, 0, 20, 30,
       "the value type can't be support 8"},
      {"second value bytes", bytes({0x6E, 2, 0x6C, 3, 'a', 'b', 'c'}), false, 0, 0, 20, 30,
       "the value type can't be support 32"},
      {"three nodes", bytes({0x6E, 2, 0x6E, 5, 0x62, 0, 0}), false, 0, 0, 20, 30, "the actual length 3"},
      {"undecodable", bytes({0x6E, 2, 0x66, 5, 0, 0, 0}), false, 0, 0, 20, 10, "errorcode :10 errortype: 20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeStream s;
    s.input = c.head + "rest of the stream";
    s.arrive(s.input.size());
    unsigned char type = 0;
    unsigned int length = 0;
    zvtest::LogCapture log;
    int rc = TCPPackage::readTCPHead(&s, type, length, &ACE_Time_Value::zero);
    if (c.accepted) {
      EXPECT_EQ(rc, 1);
      EXPECT_EQ(type, c.type);
      EXPECT_EQ(length, c.length);
      EXPECT_FALSE(s.headRefused());
      continue;
    }
    EXPECT_EQ(rc, -1);
    ErrorCode e = ErrorCode::getLastErrorCode();
    EXPECT_TRUE(lastIs(c.errorType, c.errorCode)) << e.getType() << "/" << e.getErrorCode();
    if (c.log != nullptr) {
      EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
    }
    // Unrecoverable: reported on the layer, and nothing more is read.
    EXPECT_TRUE(s.headRefused());
    const int calls = s.recvCalls;
    const size_t pos = s.pos;
    Command* cmd = nullptr;
    ACE_Message_Block* data = nullptr;
    TCPPackage h;
    EXPECT_EQ(TCPPackage::reciveCommandAndData(&s, cmd, data, h), -1);
    EXPECT_TRUE(lastIs(20, 30));
    EXPECT_EQ(TCPPackage::readTCPHead(&s, type, length), -1);
    EXPECT_EQ(s.recvCalls, calls);
    EXPECT_EQ(s.pos, pos);
  }
}

TEST_F(TCPPackageTest, HeadByteByByteCompletesOnTheSeventhCall) {
  FakeStream s;
  s.input = head(2, 9);
  unsigned char type = 0;
  unsigned int length = 0;
  for (int i = 1; i <= 6; ++i) {
    s.arrive(1);
    ASSERT_EQ(TCPPackage::readTCPHead(&s, type, length, &ACE_Time_Value::zero), -1) << i;
    EXPECT_TRUE(lastIs(10, 10035));
  }
  s.arrive(1);
  EXPECT_EQ(TCPPackage::readTCPHead(&s, type, length, &ACE_Time_Value::zero), 1);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(length, 9u);
}

TEST_F(TCPPackageTest, HeadReadErrors) {
  struct Case {
    int err;
    int code;
    bool logged;
  };
  const Case cases[] = {{EWOULDBLOCK, 10035, false}, {ETIME, 121, false}, {ECONNRESET, 10054, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    FakeStream s;
    s.input = head(2, 3) + "abc";
    s.readErrno = c.err;
    s.arrive(4);
    unsigned char type = 0;
    unsigned int length = 0;
    zvtest::LogCapture log;
    EXPECT_EQ(TCPPackage::readTCPHead(&s, type, length, &ACE_Time_Value::zero), -1);
    EXPECT_TRUE(lastIs(10, c.code));
    EXPECT_EQ(log.text().find("[TCPPackage::readTCPHead] message:  error code: ") != std::string::npos, c.logged);
    // The bytes collected stay for the next call.
    s.arrive(100);
    EXPECT_EQ(TCPPackage::readTCPHead(&s, type, length, &ACE_Time_Value::zero), 1);
    EXPECT_EQ(length, 3u);
  }
}

// ---- Whole frames from a stream in pieces ----

TEST_F(TCPPackageTest, FramesSplitAtEveryByteReassembleExactly) {
  Sample sample;
  for (size_t cut = 0; cut <= sample.stream.size(); ++cut) {
    FakeStream s;
    s.input = sample.stream;
    Reader r;
    s.arrive(cut);
    ASSERT_TRUE(r.drain(s)) << cut;
    s.arrive(sample.stream.size());
    ASSERT_TRUE(r.drain(s)) << cut;
    ASSERT_EQ(r.frames, sample.frames) << "cut at " << cut;
    EXPECT_FALSE(s.bodyPending());
  }
}

TEST_F(TCPPackageTest, FramesOneBytePerDeliveryAndAllCoalesced) {
  Sample sample;
  for (size_t piece : {size_t(1), size_t(3), size_t(7), size_t(64), sample.stream.size()}) {
    SCOPED_TRACE(piece);
    FakeStream s;
    s.input = sample.stream;
    Reader r;
    size_t deliveries = 0;
    while (s.pos + s.available < s.input.size()) {
      s.arrive(piece);
      ++deliveries;
      ASSERT_TRUE(r.drain(s));
    }
    EXPECT_EQ(r.frames, sample.frames);
    if (piece == sample.stream.size()) {
      EXPECT_EQ(deliveries, 1u);
    }
  }
}

TEST_F(TCPPackageTest, BodyInPiecesIsKeptPendingAndDeliveredOnceWhole) {
  FakeStream s;
  s.input = head(2, 10) + "0123456789";
  s.arrive(7 + 4);
  Command* cmd = nullptr;
  ACE_Message_Block* data = nullptr;
  TCPPackage h;
  EXPECT_EQ(TCPPackage::reciveCommandAndData(&s, cmd, data, h), -1);
  EXPECT_TRUE(lastIs(10, 10035));
  EXPECT_EQ(h.getType(), 2);
  EXPECT_EQ(h.getLen(), 10u);
  EXPECT_TRUE(s.headPending());
  EXPECT_TRUE(s.bodyPending());
  EXPECT_EQ(data, nullptr);

  s.arrive(3);
  TCPPackage h2;
  EXPECT_EQ(TCPPackage::reciveCommandAndData(&s, cmd, data, h2), -1);
  EXPECT_EQ(h2.getLen(), 10u);  // from the pending head
  s.arrive(3);
  ASSERT_EQ(TCPPackage::reciveCommandAndData(&s, cmd, data, h2), 1);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(cmd, nullptr);
  EXPECT_EQ(chainText(data), "0123456789");
  EXPECT_FALSE(s.headPending());
  EXPECT_FALSE(s.bodyPending());
  data->release();
}

TEST_F(TCPPackageTest, BodyReadErrors) {
  struct Case {
    int err;
    int code;
    bool kept;
  };
  const Case cases[] = {{EWOULDBLOCK, 10035, true}, {ETIME, 121, true}, {ECONNRESET, 10054, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    FakeStream s;
    s.input = head(2, 4) + "abcd";
    s.readErrno = c.err;
    s.arrive(9);
    Command* cmd = nullptr;
    ACE_Message_Block* data = nullptr;
    TCPPackage h;
    zvtest::LogCapture log;
    EXPECT_EQ(TCPPackage::reciveCommandAndData(&s, cmd, data, h), -1);
    EXPECT_TRUE(lastIs(10, c.code));
    EXPECT_EQ(s.bodyPending(), c.kept);
    EXPECT_EQ(s.headPending(), c.kept);
    EXPECT_EQ(log.text().find("[TCPPackage::reciveCommand] message: ") != std::string::npos, !c.kept);
  }
}

TEST_F(TCPPackageTest, BodyLimit) {
  const std::string body(102400, 'z');
  FakeStream s;
  s.input = head(2, 102400) + body + head(2, 102401) + std::string(102401, 'y');
  Reader r;
  const size_t firstFrame = 7 + body.size();
  while (s.pos + s.available < firstFrame) {
    s.arrive(std::min<size_t>(5000, firstFrame - s.pos - s.available));
    ASSERT_TRUE(r.drain(s));
  }
  ASSERT_EQ(r.frames.size(), 1u);
  EXPECT_EQ(r.frames[0], "D:" + body);

  s.arrive(s.input.size());
  EXPECT_FALSE(r.drain(s));
  EXPECT_TRUE(lastIs(20, 30));
  EXPECT_TRUE(s.headRefused());
  EXPECT_EQ(r.frames.size(), 1u);
}

TEST_F(TCPPackageTest, UndecodableCommandIsConsumedAndTheStreamGoesOn) {
  FakeStream s;
  s.input = head(1, 3) + bytes({0x6E, 1, 0}) + head(2, 2) + "ok";
  s.arrive(s.input.size());
  Command* cmd = nullptr;
  ACE_Message_Block* data = nullptr;
  TCPPackage h;
  zvtest::LogCapture log;
  EXPECT_EQ(TCPPackage::reciveCommandAndData(&s, cmd, data, h), -1);
  EXPECT_EQ(cmd, nullptr);
  EXPECT_FALSE(s.headRefused());
  ASSERT_EQ(TCPPackage::reciveCommandAndData(&s, cmd, data, h), 1);
  EXPECT_EQ(chainText(data), "ok");
  data->release();
}

// ---- Sending ----

TEST_F(TCPPackageTest, DataFrameWithoutDelay) {
  FakeStream s;
  ACE_Message_Block* block = new ACE_Message_Block(5);
  block->copy("hello", 5);
  ACE_Message_Block* original = block;
  EXPECT_EQ(TCPPackage::sendDataWithoutDelay(&s, block, false), 1);
  EXPECT_NE(block, original);  // the head block in front
  EXPECT_EQ(block->cont(), original);
  EXPECT_EQ(s.sent, head(2, 5) + "hello");
  EXPECT_EQ(block->total_length(), 0u);
  block->release();

  // Would block half way: the rest stays in the chain and goes out framed.
  FakeStream t;
  t.sendRoom = 4;
  block = new ACE_Message_Block(5);
  block->copy("hello", 5);
  EXPECT_EQ(TCPPackage::sendDataWithoutDelay(&t, block, false), -1);
  EXPECT_TRUE(lastIs(10, 10035));
  EXPECT_EQ(block->total_length(), 8u);
  t.sendRoom = static_cast<size_t>(-1);
  EXPECT_EQ(TCPPackage::sendDataWithoutDelay(&t, block, true), 1);
  EXPECT_EQ(t.sent, head(2, 5) + "hello");
  block->release();
}

TEST_F(TCPPackageTest, SendErrors) {
  struct Case {
    const char* name;
    size_t room;
    int err;
    bool shortSuccess;
    int rc;
    int code;
    bool logged;
  };
  const Case cases[] = {
      {"written", static_cast<size_t>(-1), 0, false, 1, 0, false},
      {"would block", 3, EWOULDBLOCK, false, -1, 10035, false},
      {"timed out", 3, ETIME, false, -1, 121, false},
      {"reset", 3, ECONNRESET, false, -1, 10054, true},
      {"short success, would block", 3, EWOULDBLOCK, true, -1, 10035, false},
      {"short success, no error", 3, 0, true, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeStream s;
    s.sendRoom = c.room;
    s.sendErrno = c.err;
    s.shortSuccess = c.shortSuccess;
    ACE_Message_Block* chain = new ACE_Message_Block(4);
    chain->copy("abcd", 4);
    ACE_Message_Block* second = new ACE_Message_Block(4);
    second->copy("efgh", 4);
    chain->cont(second);
    zvtest::LogCapture log;
    ErrorCode::setLastErrorCode(0, 0);
    EXPECT_EQ(TCPPackage::sendRawData(&s, chain), c.rc);
    if (c.rc == -1) {
      EXPECT_TRUE(lastIs(10, c.code));
    }
    EXPECT_EQ(log.text().find("[TCPPackage::sendData]send") != std::string::npos, c.logged);
    EXPECT_EQ(chainText(chain), std::string("abcdefgh").substr(s.sent.size()));
    chain->release();
  }
}

TEST_F(TCPPackageTest, LongCommandGetsOneHeadWithItsWholeLength) {
  Blob cmd(std::string(3000, 'q'));
  const std::string body = encodedBytes(cmd);
  ASSERT_GT(body.size(), 2041u);
  FakeStream s;
  ACE_Message_Block* rest = reinterpret_cast<ACE_Message_Block*>(1);
  EXPECT_EQ(TCPPackage::sendCommandWithoutDelay(&s, &cmd, rest), 1);
  EXPECT_EQ(rest, nullptr);
  EXPECT_EQ(s.sent, head(1, static_cast<unsigned>(body.size())) + body);

  // A short command is one block: head and command together.
  Blob small("hi");
  FakeStream t;
  EXPECT_EQ(TCPPackage::sendCommandWithoutDelay(&t, &small, rest), 1);
  const std::string smallBody = encodedBytes(small);
  EXPECT_EQ(t.sent, head(1, static_cast<unsigned>(smallBody.size())) + smallBody);

  // Read back by the incremental reader.
  FakeStream r;
  r.input = s.sent + t.sent;
  r.arrive(r.input.size());
  Reader reader;
  ASSERT_TRUE(reader.drain(r));
  EXPECT_EQ(reader.frames, (std::vector<std::string>{"C:" + std::string(3000, 'q'), "C:hi"}));
}

TEST_F(TCPPackageTest, CommandThatWouldBlockComesBackPartlySent) {
  Blob cmd(std::string(2500, 'w'));
  const std::string frame = head(1, static_cast<unsigned>(encodedBytes(cmd).size())) + encodedBytes(cmd);
  for (int err : {EWOULDBLOCK, ETIME}) {
    FakeStream s;
    s.sendRoom = 100;
    s.sendErrno = err;
    ACE_Message_Block* rest = nullptr;
    EXPECT_EQ(TCPPackage::sendCommandWithoutDelay(&s, &cmd, rest), -1);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->msg_type(), TCPPackage::PARTLY_SENT_TYPE);
    EXPECT_EQ(s.sent.size(), 100u);
    s.sendRoom = static_cast<size_t>(-1);
    EXPECT_EQ(TCPPackage::sendRawData(&s, rest), 1);
    EXPECT_EQ(s.sent, frame);
    rest->release();
  }
  // Any other error: nothing handed back.
  FakeStream s;
  s.sendRoom = 100;
  s.sendErrno = ECONNRESET;
  ACE_Message_Block* rest = nullptr;
  EXPECT_EQ(TCPPackage::sendCommandWithoutDelay(&s, &cmd, rest), -1);
  EXPECT_EQ(rest, nullptr);
  EXPECT_TRUE(lastIs(10, 10054));
}

// ---- Blocking forms over a socket pair ----

namespace {

struct SocketPair {
  ACE_SOCK_Stream a;
  ACE_SOCK_Stream b;
  SocketPair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    a.set_handle(fds[0]);
    b.set_handle(fds[1]);
  }
  ~SocketPair() {
    a.close();
    b.close();
  }
  void write(ACE_SOCK_Stream& s, const std::string& text) {
    ASSERT_EQ(s.send_n(text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
};

}  // namespace

TEST_F(TCPPackageTest, BlockingDataAndCommandFrames) {
  SocketPair p;
  const std::string big(102400, 'B');
  ACE_Message_Block* data = new ACE_Message_Block(big.size());
  data->copy(big.data(), big.size());
  Blob cmd(std::string(3000, 'k'));
  // The socket buffer is smaller than the frame: the sender runs beside the reader.
  int sendData = 0;
  int sendCommand = 0;
  std::thread sender([&] {
    sendData = TCPPackage::sendData(p.a, data);
    sendCommand = TCPPackage::sendCommand(p.a, &cmd);
  });

  Command* got = nullptr;
  ACE_Message_Block* block = nullptr;
  TCPPackage h;
  ASSERT_EQ(TCPPackage::reciveCommandAndData(p.b, got, block, h), 1);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(h.getType(), 2);
  EXPECT_EQ(h.getLen(), big.size());
  EXPECT_EQ(chainText(block), big);
  block->release();

  ASSERT_EQ(TCPPackage::reciveCommandAndData(p.b, got, block, h), 1);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(h.getType(), 1);
  EXPECT_EQ(static_cast<Blob*>(got)->payload, std::string(3000, 'k'));
  got->release();
  sender.join();
  EXPECT_EQ(sendData, 1);
  EXPECT_EQ(sendCommand, 1);
  // The caller keeps its data, unread.
  EXPECT_EQ(data->length(), big.size());
  EXPECT_EQ(data->cont(), nullptr);
  data->release();
}

TEST_F(TCPPackageTest, BlockingHeadRead) {
  struct Case {
    const char* name;
    std::string sent;
    bool closeAfter;
    int type;
    int code;
  };
  const Case cases[] = {
      {"closed before any byte", "", true, 20, 2100},
      {"closed inside the head", bytes({0x6E, 2, 0x64}), true, 20, 30},
      {"timed out", "", false, 10, 121},
      {"timed out inside the head", bytes({0x6E, 2}), false, 10, 121},
      {"refused", bytes({0x6E, 2, 0x64, 0x01, 0x90, 0x01, 0x00}), false, 20, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketPair p;
    p.write(p.a, c.sent);
    if (c.closeAfter) p.a.close();
    unsigned char type = 0;
    unsigned int length = 0;
    ACE_Time_Value wait(0, 50000);
    EXPECT_EQ(TCPPackage::readTCPHead(p.b, type, length, &wait), -1);
    EXPECT_TRUE(lastIs(c.type, c.code)) << ErrorCode::getLastErrorCode().getType() << "/"
                                        << ErrorCode::getLastErrorCode().getErrorCode();
  }
}

TEST_F(TCPPackageTest, BlockingBodyAndSendFailures) {
  {
    SocketPair p;
    p.write(p.a, head(2, 10) + "abc");
    p.a.close();
    Command* cmd = nullptr;
    ACE_Message_Block* data = nullptr;
    TCPPackage h;
    zvtest::LogCapture log;
    EXPECT_EQ(TCPPackage::reciveCommandAndData(p.b, cmd, data, h), -1);
    EXPECT_TRUE(lastIs(10, 10054));
    EXPECT_EQ(data, nullptr);
  }
  {
    SocketPair p;
    p.write(p.a, head(2, 10) + "abc");
    Command* cmd = nullptr;
    ACE_Message_Block* data = nullptr;
    TCPPackage h;
    ACE_Time_Value wait(0, 50000);
    zvtest::LogCapture log;
    EXPECT_EQ(TCPPackage::reciveCommandAndData(p.b, cmd, data, h, &wait), -1);
    EXPECT_TRUE(lastIs(10, 121));
    EXPECT_NE(log.text().find("[TCPPackage::reciveCommandAndData] time out message, Error code:121"),
              std::string::npos);
  }
  {
    SocketPair p;
    p.b.close();
    ACE_Message_Block* data = new ACE_Message_Block(4);
    data->copy("abcd", 4);
    Blob cmd("x");
    zvtest::LogCapture log;
    EXPECT_EQ(TCPPackage::sendData(p.a, data), -1);
    EXPECT_TRUE(lastIs(10, 10054));
    EXPECT_EQ(TCPPackage::sendCommand(p.a, &cmd), -1);
    EXPECT_TRUE(lastIs(10, 10054));
    EXPECT_NE(log.text().find("[TCPPackage::sendCommand]send"), std::string::npos);
    data->release();
  }
}
