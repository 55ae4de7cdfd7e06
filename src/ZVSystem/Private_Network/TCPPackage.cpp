/*
 * Frames messages for a TCP stream: a 7-byte head with a frame type and a body length, then the
 * body. Calls given an ACE_SOCK_Stream finish or fail within one call. Frame calls given a
 * ReliabilityLayer do not wait and may need several rounds: when receiving, the layer keeps the
 * unfinished head and body, and when sending, the read positions of the message chain mark what is
 * left. Failures answer -1 with the reason in the last error, which is how a caller tells a stream
 * that is merely not ready from a broken one.
 */
#include "Private_Network/TCPPackage.h"

#include <ace/ACE.h>
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "Private_Network/Cmd/Command.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/LeafNode.h"
#include "Private_Network/ReliabilityLayer.h"
#include "Private_Network/WouldBlockOrTimeout.h"
#include "Private_Network/XMLNode.h"
#include "Private_Network/XMLProtocolInput.h"
#include "Private_Network/XMLProtocolOutput.h"
#include "Private_System/ErrorCode.h"
#include "platform/SysError.h"

namespace P2P {
namespace Network {

using P2P::System::ErrorCode;
using zv::platform::ERROR_SEM_TIMEOUT_CODE;
using zv::platform::WSAECONNRESET_CODE;
using zv::platform::WSAEWOULDBLOCK_CODE;

namespace {

// Codes stored under TYPE_NETWORK: kBadHead for a head that is cut short, malformed or refused,
// kClosedBeforeHead for a stream that ends before the first byte of a head.
const int kBadHead = 30;
const int kClosedBeforeHead = 2100;
const size_t kCommandBlockSize = 2048;
// Seconds to wait when a caller passes no timeout.
const ACE_Time_Value kReadWait(15);
const ACE_Time_Value kSendWait(6);

// errno of the failure just seen, as a Windows number; never 0, so that a
// failure is never stored as success.
int failureError() {
  // Must run right after the failing call, before anything else can change errno.
  int e = zv::platform::lastSystemError();
  return e != 0 ? e : EINVAL;
}

void setLast(int type, int code) { ErrorCode::setLastErrorCode(type, code); }

// The caller's count of a call that answered rc, never more than asked.
size_t delivered(int rc, size_t reported, size_t asked) {
  // After -1 only the reported count tells what moved before the failure. The cap keeps pointer
  // moves inside the caller's block: rc -1 with 3 reported of 7 asked gives 3, rc 9 of 7 asked
  // gives 7.
  size_t n = rc >= 0 ? static_cast<size_t>(rc) : reported;
  return std::min(n, asked);
}

// Reads up to length bytes with recv_n, retrying after a signal. Answers as
// recv_n does (length, 0 at the end of the stream, -1 with errno); got is the
// count read in every case.
int recvWhole(ACE_SOCK_Stream& stream, char* buffer, size_t length, const ACE_Time_Value* timeout, size_t& got) {
  got = 0;
  for (;;) {
    size_t part = 0;
    errno = 0;
    ssize_t rc = stream.recv_n(buffer + got, length - got, timeout, &part);
    got += std::min(part, length - got);
    // got keeps what came before the signal, so the next round asks only for the rest: with 3 of 7
    // bytes in, it reads 4 more at offset 3.
    if (rc == -1 && errno == EINTR && got < length) continue;
    if (rc == -1) return -1;
    // A length of 0 answers 0 as well, so callers look at got or compare the answer with length.
    return got == length ? static_cast<int>(length) : 0;
  }
}

// Sends the whole chain with send_n, retrying after a signal. 0, or -1 with errno.
int sendWhole(ACE_HANDLE handle, ACE_Message_Block* chain, const ACE_Time_Value* timeout) {
  size_t total = chain->total_length();
  size_t sent = 0;
  for (;;) {
    size_t part = 0;
    errno = 0;
    ssize_t rc = ACE::send_n(handle, chain, timeout, &part);
    if (rc != -1) return 0;
    if (errno != EINTR) return -1;
    // Skip what went out before the signal, then send the rest.
    sent += part;
    // The signal came after the last byte: everything is out, which counts as success.
    if (sent >= total) return 0;
    size_t skip = part;
    // send_n starts at each block's read position, so moving these keeps bytes from going out
    // twice. With a 7-byte head, a 100-byte body and 50 bytes sent, the head loses 7, the body 43,
    // and 57 are left.
    for (ACE_Message_Block* b = chain; b != nullptr && skip > 0; b = b->cont()) {
      size_t n = std::min(b->length(), skip);
      b->rd_ptr(n);
      skip -= n;
    }
  }
}

// Decodes and checks the 7 bytes of a head. 1 with type and length, or -1
// (logged, last error set).
int decodeHead(const char* bytes, unsigned char& type, unsigned int& length) {
  // This constructor wraps the caller's array without copying it, and starts with nothing
  // readable; moving the write position shows the 7 bytes to the parser.
  ACE_Message_Block block(bytes, TCPPackage::HEAD_LEN);
  block.wr_ptr(TCPPackage::HEAD_LEN);
  XMLProtocolInput in(&block);
  // The last error already stored is logged and left as it is; the checks below store kBadHead
  // themselves.
  if (!in.goodbit()) {
    ErrorCode e = ErrorCode::getLastErrorCode();
    ACE_ERROR((LM_ERROR, "[TCPPackage::readTCPHead] errorcode :%i errortype: %i", e.getErrorCode(), e.getType()));
    return -1;
  }
  std::vector<XMLNode*>& nodes = in.getNodeList();
  if (nodes.size() != 2) {
    ACE_ERROR((LM_ERROR,
               "[TCPPackage::readTCPHead] receive the TCP Head node error, the length is not equal to %d and the "
               "actual length %i",
               static_cast<int>(TCPPackage::HEAD_LEN), static_cast<int>(nodes.size())));
    setLast(ErrorCode::TYPE_NETWORK, kBadHead);
    return -1;
  }
  if (nodes[0]->getType() != XMLNode::TYPE_UINT8) {
    ACE_ERROR((LM_ERROR, "[TCPPackage::readTCPHead] receive the TCP Head node error, the value type can't be support 8\n"));
    setLast(ErrorCode::TYPE_NETWORK, kBadHead);
    return -1;
  }
  if (nodes[1]->getType() != XMLNode::TYPE_UINT32) {
    ACE_ERROR(
        (LM_ERROR, "[TCPPackage::readTCPHead] receive the TCP Head node error, the value type can't be support 32 \n"));
    setLast(ErrorCode::TYPE_NETWORK, kBadHead);
    return -1;
  }
  unsigned char frameType = nodes[0]->getUINT8();
  unsigned int frameLength = nodes[1]->getUINT32();
  if (frameType != TCPPackage::TYPE_COMMAND && frameType != TCPPackage::TYPE_DATA) {
    ACE_ERROR((LM_ERROR, "[TCPPackage::readTCPHead] receive the TCP Head node error, the type can't be support: %d \n",
               frameType));
    setLast(ErrorCode::TYPE_NETWORK, kBadHead);
    return -1;
  }
  // The length comes from the peer and the receivers allocate a body of that size, so this also
  // bounds the allocation.
  if (frameLength > TCPPackage::MAX_BODY_LEN) {
    ACE_ERROR((LM_ERROR,
               "[TCPPackage::readTCPHead] receive the TCP Head node error, the length exceed the limitation: %d \n",
               frameLength));
    setLast(ErrorCode::TYPE_NETWORK, kBadHead);
    return -1;
  }
  // Set only once the checks have passed: on -1 the caller's values are unchanged.
  type = frameType;
  length = frameLength;
  return 1;
}

// A whole body: a command frame is decoded (the block is released), a data
// frame hands the block over.
int completeFrame(const TCPPackage& head, ACE_Message_Block* body, Command*& command, ACE_Message_Block*& data) {
  // Takes over body in both cases, so callers must not touch it afterwards. A command that cannot
  // be decoded answers -1, but its frame has been read whole and the next read starts at a head
  // again.
  if (head.getType() == TCPPackage::TYPE_COMMAND) {
    command = CommandFactory::decoded(body);
    body->release();
    return command != nullptr ? 1 : -1;
  }
  data = body;
  return 1;
}

// A new block of exactly size bytes, or null.
ACE_Message_Block* newBlock(size_t size) {
  ACE_Message_Block* block = new (std::nothrow) ACE_Message_Block(size);
  // The nothrow new covers the block object only; its buffer is allocated separately and is
  // checked here. A size of 0 passes and gives an empty block, as a frame without a body needs.
  if (block != nullptr && (block->data_block() == nullptr || block->space() < size)) {
    block->release();
    block = nullptr;
  }
  return block;
}

// The command encoded behind a 7-byte gap of a new block; null (last error
// set) when it cannot be encoded whole.
ACE_Message_Block* encodeBehindGap(Command* command) {
  if (command == nullptr) {
    setLast(ErrorCode::TYPE_NETWORK, 10);
    return nullptr;
  }
  ACE_Message_Block* block = newBlock(kCommandBlockSize);
  if (block == nullptr) {
    setLast(ErrorCode::TYPE_ACE, ENOMEM);
    return nullptr;
  }
  // Both positions move past the gap, so the block counts as empty and the command is written from
  // offset 7. Its length is then the body length alone, without the head.
  block->rd_ptr(TCPPackage::HEAD_LEN);
  block->wr_ptr(TCPPackage::HEAD_LEN);
  if (!command->encoded(block)) {
    // Half a command on the wire would be read as a different one.
    ACE_ERROR((LM_ERROR, "[TCPPackage::sendCommand]encode command %C error\n", command->comments().c_str()));
    setLast(ErrorCode::TYPE_NETWORK, 10);
    block->release();
    return nullptr;
  }
  return block;
}

}  // namespace

// ---- Head ----

int TCPPackage::encodedTCPHead(const unsigned char& type, const unsigned int& length, ACE_Message_Block*& block) {
  ACE_Message_Block bytes(HEAD_LEN);
  {
    XMLProtocolOutput out(&bytes, -1);
    LeafNode thead("Thead", XMLNode::TYPE_UINT8);
    thead.setNoName(true);
    thead.setValue_8(type);
    out.setLeaf(thead);
    LeafNode tlen("Tlen", XMLNode::TYPE_UINT32);
    tlen.setNoName(true);
    tlen.setValue_32(length);
    out.setLeaf(tlen);
  }
  // With a null block a new one is made, which the caller must release. Otherwise the head is
  // added at the block's write position, and a block without 7 free bytes is refused unchanged.
  if (block == nullptr) {
    block = newBlock(HEAD_LEN);
    if (block == nullptr) {
      setLast(ErrorCode::TYPE_ACE, ENOMEM);
      return -1;
    }
  }
  if (block->space() < HEAD_LEN) {
    setLast(ErrorCode::TYPE_ACE, ENOBUFS);
    return -1;
  }
  block->copy(bytes.rd_ptr(), HEAD_LEN);
  return 1;
}

// Reads a head in one go. The bytes collected live only in this call, so a read that fails halfway
// cannot be taken up again; the overload for a layer can do that.
int TCPPackage::readTCPHead(ACE_SOCK_Stream& stream, unsigned char& type, unsigned int& length,
                            ACE_Time_Value* timeout) {
  const ACE_Time_Value* wait = timeout != nullptr ? timeout : &kReadWait;
  char bytes[HEAD_LEN];
  size_t got = 0;
  if (recvWhole(stream, bytes, HEAD_LEN, wait, got) == -1) {
    int error = failureError();
    if (error == WSAEWOULDBLOCK_CODE) {
      ACE_ERROR((LM_ERROR, "[TCPPackage::readTCPHead] would block message, error:%d", error));
    } else if (error == ERROR_SEM_TIMEOUT_CODE) {
      ACE_ERROR((LM_ERROR, "[TCPPackage::readTCPHead] time out message, error:%d", error));
    } else {
      ACE_ERROR((LM_ERROR, "[TCPPackage::readTCPHead] message:  error code: %i\n", error));
    }
    setLast(ErrorCode::TYPE_ACE, error);
    return -1;
  }
  if (got < HEAD_LEN) {
    ACE_ERROR((LM_ERROR,
               "[TCPPackage::readTCPHead] receive the TCP Head node error, the length is not equal to %d and the "
               "actual length %i",
               static_cast<int>(HEAD_LEN), static_cast<int>(got)));
    // An end of the stream between two frames gets its own code, apart from one that cuts a head:
    // 0 bytes give kClosedBeforeHead, 1 to 6 give kBadHead.
    setLast(ErrorCode::TYPE_NETWORK, got == 0 ? kClosedBeforeHead : kBadHead);
    return -1;
  }
  return decodeHead(bytes, type, length);
}

// Collects a head over several calls in the layer's headBlock. If 3 bytes came earlier, missing is
// 4 and the new bytes are added behind them; the head is decoded once all 7 are there.
int TCPPackage::readTCPHead(ReliabilityLayer* layer, unsigned char& type, unsigned int& length,
                            const ACE_Time_Value* timeout) {
  if (layer == nullptr) {
    setLast(ErrorCode::TYPE_ACE, EINVAL);
    return -1;
  }
  // While this is set, the position of the next head is unknown, so the call fails before it takes
  // any byte from the layer.
  if (layer->m_headRefused) {
    setLast(ErrorCode::TYPE_NETWORK, kBadHead);
    return -1;
  }
  const ACE_Time_Value* wait = timeout != nullptr ? timeout : &kReadWait;
  ACE_Message_Block* collected = layer->headBlock;
  // The cap keeps the unsigned subtraction from wrapping round.
  const size_t missing = HEAD_LEN - std::min(collected->length(), HEAD_LEN);
  size_t got = 0;
  errno = 0;
  int rc = layer->recv_rl(collected->wr_ptr(), missing, wait, &got);
  int error = rc == -1 ? failureError() : 0;
  // Done before the error is looked at: bytes that came along with a failure are gone from the
  // stream and must be counted. If they complete the head, the error is passed over and the head
  // is decoded.
  collected->wr_ptr(delivered(rc, got, missing));

  if (collected->length() < HEAD_LEN) {
    if (rc == -1) {
      setLast(ErrorCode::TYPE_ACE, error);
      if (!isWouldBlockOrTimeout(error)) {
        ACE_ERROR((LM_ERROR, "[TCPPackage::readTCPHead] message:  error code: %i\n", error));
      }
      return -1;
    }
    // The bytes collected stay: dropping them would take the rest of this
    // head for the start of the next one.
    errno = ETIME;
    setLast(ErrorCode::TYPE_ACE, ERROR_SEM_TIMEOUT_CODE);
    return -1;
  }

  char bytes[HEAD_LEN];
  std::memcpy(bytes, collected->rd_ptr(), HEAD_LEN);
  // Emptied before decoding, so that headBlock is ready for the next head whatever the outcome;
  // the bytes were copied out for this reason.
  collected->reset();
  if (decodeHead(bytes, type, length) == -1) {
    // No frame boundary is left to resume at.
    layer->m_headRefused = true;
    return -1;
  }
  return 1;
}

// ---- Receiving frames ----

int TCPPackage::reciveCommandAndData(ACE_SOCK_Stream& stream, Command*& command, ACE_Message_Block*& data,
                                     TCPPackage& head, ACE_Time_Value* timeout) {
  command = nullptr;
  data = nullptr;
  // The same wait is handed to the head and then again to the body; time spent on the head is not
  // taken off the body's.
  ACE_Time_Value wait = timeout != nullptr ? *timeout : kReadWait;
  unsigned char type = 0;
  unsigned int length = 0;
  if (readTCPHead(stream, type, length, &wait) == -1) return -1;
  head.setType(type);
  head.setLen(length);

  ACE_Message_Block* body = newBlock(length);
  if (body == nullptr) {
    setLast(ErrorCode::TYPE_ACE, ENOMEM);
    return -1;
  }
  size_t got = 0;
  int rc = recvWhole(stream, body->wr_ptr(), length, &wait, got);
  // An empty body passes, since recvWhole answers 0 and length is 0 too. Any other short read or
  // error gives up the frame.
  if (rc != static_cast<int>(length)) {
    // The end of the stream inside a body is a connection closed under us.
    int error = rc == -1 ? failureError() : WSAECONNRESET_CODE;
    if (error == WSAEWOULDBLOCK_CODE) {
      ACE_ERROR((LM_ERROR, "[TCPPackage::reciveCommandAndData] would block message, Error code:%d", error));
    } else if (error == ERROR_SEM_TIMEOUT_CODE) {
      ACE_ERROR((LM_ERROR, "[TCPPackage::reciveCommandAndData] time out message, Error code:%d", error));
    } else {
      ACE_ERROR((LM_ERROR, " %p error code: %i\n", "[TCPPackage::reciveCommand] message: ", error));
    }
    setLast(ErrorCode::TYPE_ACE, error);
    body->release();
    return -1;
  }
  body->wr_ptr(length);
  return completeFrame(head, body, command, data);
}

// Takes one frame from the layer without waiting, over as many calls as it needs. -1 with a
// would-block or timeout code means calling again later. If 60 bytes of a 100-byte body arrive,
// the block stays in pendingBody with its write position at 60, and the next call asks for the
// other 40.
int TCPPackage::reciveCommandAndData(ReliabilityLayer* layer, Command*& command, ACE_Message_Block*& data,
                                     TCPPackage& head, ACE_Time_Value* timeout) {
  command = nullptr;
  data = nullptr;
  if (layer == nullptr) {
    setLast(ErrorCode::TYPE_ACE, EINVAL);
    return -1;
  }
  // An earlier call has taken this frame's head already. Reading a head now would take body bytes
  // for one.
  if (layer->pendingHead != nullptr) {
    head = *layer->pendingHead;
  } else {
    unsigned char type = 0;
    unsigned int length = 0;
    if (readTCPHead(layer, type, length, &ACE_Time_Value::zero) == -1) return -1;
    head.setType(type);
    head.setLen(length);
  }

  // Keeps the frame's head (and body so far) for the next call.
  auto keepPending = [&](ACE_Message_Block* body) -> bool {
    // Allocated on the first interruption only; later rounds of the same frame find it in place.
    // Failure is therefore possible only for a head read in this very call.
    if (layer->pendingHead == nullptr) {
      layer->pendingHead = new (std::nothrow) TCPPackage(head);
      if (layer->pendingHead == nullptr) return false;
    }
    layer->pendingBody = body;
    return true;
  };
  auto dropPending = [&]() {
    // Forgets the body without releasing it: the local pointer still holds the block, and the code
    // after this call releases it or hands it on.
    delete layer->pendingHead;
    layer->pendingHead = nullptr;
    layer->pendingBody = nullptr;
  };

  ACE_Message_Block* body = layer->pendingBody;
  if (body == nullptr) {
    body = newBlock(head.getLen());
    if (body == nullptr) {
      // The head is taken from the stream already: keep it, so the next
      // call tries again at the body instead of reading it as a head.
      if (!keepPending(nullptr)) layer->m_headRefused = true;
      errno = ENOMEM;
      setLast(ErrorCode::TYPE_ACE, ENOMEM);
      return -1;
    }
  }

  // The block was made as long as the body, so its free space is the number of bytes still to
  // come.
  const size_t missing = body->space();
  int rc = 0;
  size_t got = 0;
  int error = 0;
  // A frame without a body is complete at once and must not wait for the layer to become readable.
  if (missing > 0) {
    errno = 0;
    rc = layer->recv_rl(body->wr_ptr(), missing, &ACE_Time_Value::zero, &got);
    if (rc == -1) error = failureError();
  }
  body->wr_ptr(delivered(rc, got, missing));

  // Only would-block and timeout can be resumed. For other errors the pending state goes first, so
  // that the layer is not left pointing at a released block.
  if (rc == -1 && !isWouldBlockOrTimeout(error)) {
    ACE_ERROR((LM_ERROR, " %p error code: %i\n", "[TCPPackage::reciveCommand] message: ", error));
    setLast(ErrorCode::TYPE_ACE, error);
    dropPending();
    body->release();
    return -1;
  }
  // A would-block error that came with the last bytes does not matter: a full body goes on to
  // completeFrame.
  if (body->space() > 0) {
    if (!keepPending(body)) {
      // Without the head the rest of this body would be read as heads.
      layer->m_headRefused = true;
      body->release();
      layer->pendingBody = nullptr;
      setLast(ErrorCode::TYPE_ACE, ENOMEM);
      return -1;
    }
    if (rc == -1) {
      setLast(ErrorCode::TYPE_ACE, error);
    } else {
      // A short read without an error is reported as a timeout, so that callers have one way to
      // see that more is to come.
      errno = ETIME;
      setLast(ErrorCode::TYPE_ACE, ERROR_SEM_TIMEOUT_CODE);
    }
    return -1;
  }

  // Must come before completeFrame, which gives the block away; a pendingBody left behind would be
  // filled again by the next call.
  dropPending();
  return completeFrame(head, body, command, data);
}

// ---- Sending frames ----

void TCPPackage::moveSendDataBlock(ACE_Message_Block* chain, size_t count) {
  // Steps over count bytes across the chain without releasing blocks. For blocks of 7 and 100
  // bytes and a count of 20, the first is used up and the second starts at 13.
  for (ACE_Message_Block* b = chain; b != nullptr && count > 0; b = b->cont()) {
    size_t n = std::min(b->length(), count);
    b->rd_ptr(n);
    count -= n;
  }
}

// Sends what it can of chain and moves its read positions past that, so after -1 the same chain
// holds exactly the unsent rest. The chain stays the caller's in every outcome.
int TCPPackage::sendDataBlock(ReliabilityLayer* layer, ACE_Message_Block* chain, const ACE_Time_Value* timeout) {
  if (layer == nullptr || chain == nullptr) {
    setLast(ErrorCode::TYPE_ACE, EINVAL);
    return -1;
  }
  const ACE_Time_Value* wait = timeout != nullptr ? timeout : &kSendWait;
  const size_t total = chain->total_length();
  size_t sent = 0;
  // The system error is read after a successful send too; an old would-block code would make a
  // short send look blocked.
  errno = 0;
  int rc = layer->send_rl(chain, wait, &sent);
  const int error = rc == -1 ? failureError() : zv::platform::lastSystemError();
  moveSendDataBlock(chain, delivered(rc, sent, total));
  if (rc == -1) {
    if (!isWouldBlockOrTimeout(error)) {
      ACE_ERROR((LM_ERROR, "(%P|%t) %p , error code %d\n", "[TCPPackage::sendData]send", error));
    }
    setLast(ErrorCode::TYPE_ACE, error);
    return -1;
  }
  // A short count that comes with a would-block code is turned into -1, so callers handle it like
  // a send that failed for the same reason.
  if (chain->total_length() > 0 && error == WSAEWOULDBLOCK_CODE) {
    ACE_ERROR((LM_ERROR, "[TCPPackage::sendDataBlock]simulator, would block message, error:%d", error));
    setLast(ErrorCode::TYPE_ACE, WSAEWOULDBLOCK_CODE);
    return -1;
  }
  return 1;
}

// Puts a data head in front of block unless framed is set. block then points to the head, and
// releasing it releases the data as well. To send the rest after a would-block, pass the same
// block with framed true: a second head would land in the middle of the frame.
int TCPPackage::sendDataWithoutDelay(ReliabilityLayer* layer, ACE_Message_Block*& block, bool framed) {
  if (block == nullptr) {
    setLast(ErrorCode::TYPE_ACE, EINVAL);
    return -1;
  }
  if (!framed) {
    ACE_Message_Block* head = nullptr;
    if (encodedTCPHead(TYPE_DATA, static_cast<unsigned int>(block->total_length()), head) == -1) return -1;
    head->cont(block);
    block = head;
  }
  return sendDataBlock(layer, block, &ACE_Time_Value::zero);
}

// Builds head and body in one block, which the caller must release; null when the command cannot
// be encoded or is too long.
ACE_Message_Block* TCPPackage::encodeCommandFrame(Command* command) {
  ACE_Message_Block* block = encodeBehindGap(command);
  if (block == nullptr) return nullptr;
  const unsigned int length = static_cast<unsigned int>(block->total_length());
  if (length > MAX_BODY_LEN) {
    // The peer's reader refuses such a head and loses the stream.
    ACE_ERROR((LM_ERROR, "[TCPPackage::sendCommand]command %C of %u bytes exceeds the frame limit %u\n",
               command->comments().c_str(), length, MAX_BODY_LEN));
    setLast(ErrorCode::TYPE_NETWORK, 10);
    block->release();
    return nullptr;
  }
  // For a 100-byte body, end is at offset 107. reset moves both positions to the start, the head
  // fills the 7-byte gap, and restoring the write position makes all 107 bytes readable. The
  // head's result needs no check: the block exists and has room for it.
  char* end = block->wr_ptr();
  block->reset();
  encodedTCPHead(TYPE_COMMAND, length, block);
  block->wr_ptr(end);
  return block;
}

// rest is set only when the layer would block or time out; the caller then owns it and has to send
// it before any other frame. In the other cases the block is released here and rest stays null.
int TCPPackage::sendCommandWithoutDelay(ReliabilityLayer* layer, Command* command, ACE_Message_Block*& rest) {
  rest = nullptr;
  if (layer == nullptr) {
    setLast(ErrorCode::TYPE_ACE, EINVAL);
    return -1;
  }
  ACE_Message_Block* block = encodeCommandFrame(command);
  if (block == nullptr) return -1;

  int rc = sendDataBlock(layer, block, &ACE_Time_Value::zero);
  if (rc == -1) {
    ErrorCode e = ErrorCode::getLastErrorCode();
    // sendDataBlock answers a plain -1, so the last error decides whether the frame can be
    // continued. The block is marked as partly sent even if no byte has gone out yet.
    if (e.getType() == ErrorCode::TYPE_ACE && isWouldBlockOrTimeout(e.getErrorCode())) {
      block->msg_type(PARTLY_SENT_TYPE);
      rest = block;
      return -1;
    }
  }
  block->release();
  return rc;
}

// Adds no head: block must be framed already, or be the rest of a frame such as the one
// sendCommandWithoutDelay hands back.
int TCPPackage::sendRawData(ReliabilityLayer* layer, ACE_Message_Block*& block) {
  return sendDataBlock(layer, block, &ACE_Time_Value::zero);
}

// Leaves data with the caller whether it succeeds or fails: the duplicate shares the bytes, and
// releasing head frees only the duplicate's hold on them.
int TCPPackage::sendData(ACE_SOCK_Stream& stream, ACE_Message_Block* data, ACE_Time_Value* timeout) {
  if (data == nullptr) {
    setLast(ErrorCode::TYPE_ACE, EINVAL);
    return -1;
  }
  const ACE_Time_Value* wait = timeout != nullptr ? timeout : &kSendWait;
  ACE_Message_Block* head = nullptr;
  if (encodedTCPHead(TYPE_DATA, static_cast<unsigned int>(data->total_length()), head) == -1) return -1;
  // A copy of the caller's positions: a retried send moves read positions.
  ACE_Message_Block* body = data->duplicate();
  head->cont(body);
  int rc = sendWhole(stream.get_handle(), head, wait);
  int error = rc == -1 ? failureError() : 0;
  head->release();
  if (rc == -1) {
    ACE_ERROR((LM_ERROR, "(%P|%t) %p , error code %d\n", "[TCPPackage::sendData]send", error));
    setLast(ErrorCode::TYPE_ACE, error);
    return -1;
  }
  return 1;
}

// Here the gap in front of the command stays unused: the body's read position is already past it,
// and a separate head block is chained in front instead.
int TCPPackage::sendCommand(ACE_SOCK_Stream& stream, Command* command, ACE_Time_Value* timeout) {
  const ACE_Time_Value* wait = timeout != nullptr ? timeout : &kSendWait;
  ACE_Message_Block* body = encodeBehindGap(command);
  if (body == nullptr) return -1;
  ACE_Message_Block* head = nullptr;
  if (encodedTCPHead(TYPE_COMMAND, static_cast<unsigned int>(body->total_length()), head) == -1) {
    // Not chained to a head yet, so it has to be released by itself.
    body->release();
    return -1;
  }
  head->cont(body);
  int rc = sendWhole(stream.get_handle(), head, wait);
  int error = rc == -1 ? failureError() : 0;
  // Releases the body along with the head. The error was saved first, because releasing may change
  // errno.
  head->release();
  if (rc == -1) {
    ACE_ERROR((LM_ERROR, "(%P|%t) %p\n", "[TCPPackage::sendCommand]send"));
    setLast(ErrorCode::TYPE_ACE, error);
    return -1;
  }
  return 1;
}

}  // namespace Network
}  // namespace P2P
