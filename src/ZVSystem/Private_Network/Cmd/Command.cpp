#include "Private_Network/Cmd/Command.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <atomic>

#include "Private_Network/LeafNode.h"
#include "Private_Network/ParentNode.h"
#include "Private_Network/ProtoUtil.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Network/XMLNode.h"
#include "Private_Network/XMLProtocolOutput.h"
#include "Private_System/ErrorCode.h"

namespace P2P {
namespace Network {

namespace {

std::atomic<Command::TimerReleaser> g_timerReleaser{nullptr};

// Nodes of the header: Cmd, CmdVer, CmdTP, CmdRI.
const size_t kHeaderNodes = 4;

}  // namespace

Command::Command()
    : m_type(0),
      m_requestID(0),
      m_commandID(0),
      m_idPre(CMD_PRE_NONE),
      m_retry(3),
      m_sendTime(ACE_Time_Value::zero),
      m_timeout(5, 0),
      m_protoVer(0),
      m_responseState(0),
      m_responseCommand(nullptr),
      m_refCount(1),
      m_tl(nullptr),
      m_peer(),
      m_timerID(-1) {}

Command::Command(const Command& other)
    : m_type(other.m_type),
      m_requestID(other.m_requestID),
      m_commandID(other.m_commandID),
      m_idPre(other.m_idPre),
      m_retry(other.m_retry.load()),
      m_sendTime(ACE_Time_Value::zero),
      m_timeout(other.m_timeout),
      m_protoVer(other.m_protoVer),
      m_responseState(0),
      m_responseCommand(nullptr),
      m_refCount(1),
      m_tl(nullptr),
      m_peer(),
      m_timerID(-1) {}

Command::~Command() {
  if (m_responseCommand != nullptr) m_responseCommand->release();
  m_responseCommand = nullptr;
  setTL(nullptr);
  if (m_timerID != -1) {
    // The last release may run on the command timer thread inside a time-out
    // check, so the timer is cancelled later, elsewhere.
    TimerReleaser releaser = g_timerReleaser.load(std::memory_order_acquire);
    if (releaser != nullptr) releaser(m_timerID);
  }
}

void Command::setTimerReleaser(TimerReleaser releaser) { g_timerReleaser.store(releaser, std::memory_order_release); }

void Command::setCommandID(CmdID_Prefix prefix, uint16_t id) {
  m_idPre = prefix;
  m_commandID = id;
  ProtoUtil* util = ProtoUtil::instance();
  m_protoVer = util != nullptr ? util->getCmdProtoVer(prefix, id) : ProtoUtil::DEFAULT_PROTO_VER;
}

void Command::setResponseCommand(Command* answer) {
  if (m_responseCommand != nullptr) m_responseCommand->release();
  m_responseCommand = answer;
}

void Command::setTL(TransportLayer* tl) {
  ACE_GUARD(ACE_Recursive_Thread_Mutex, guard, m_tlLock);
  if (tl != nullptr) tl->addref();
  if (m_tl != nullptr) m_tl->release_ref();
  m_tl = tl;
}

void Command::addref() { ++m_refCount; }

uint16_t Command::ref_count() { return m_refCount.load(); }

void Command::release() {
  if (--m_refCount == 0) delete this;
}

int Command::do_request(TransportLayer*, ACE_INET_Addr*) { return 1; }

int Command::do_response(Command*, TransportLayer*, ACE_INET_Addr*) { return 1; }

int Command::do_error(unsigned int, TransportLayer*, ACE_INET_Addr*) { return 1; }

int Command::size() { return static_cast<int>(sizeof(Command)); }

void Command::dump() {}

bool Command::encoded(ACE_Message_Block* block) {
  if (block == nullptr) return false;
  ParentNode cmd(nullptr, getChild() + 3, XMLNode::TYPE_UINT16);
  cmd.setValue_16(static_cast<uint16_t>(m_idPre * 1024u + m_commandID));
  cmd.setNoName(true);

  XMLProtocolOutput out(block, -1);
  out.setParent(cmd);
  LeafNode ver(nullptr, XMLNode::TYPE_UINT16);
  ver.setValue_16(m_protoVer);
  out.setLeaf(ver);
  LeafNode type(nullptr, XMLNode::TYPE_UINT8);
  type.setValue_8(m_type);
  out.setLeaf(type);
  LeafNode requestId(nullptr, XMLNode::TYPE_UINT32);
  requestId.setValue_32(m_requestID);
  out.setLeaf(requestId);

  encoded_subclass(out);
  return out.goodbit();
}

bool Command::decoded(NodeList& nodes) {
  if (nodes.size() < kHeaderNodes) {
    ACE_ERROR((LM_ERROR, "[Command::decoded]the parameter list size is %d , but need size more than %d \n",
               static_cast<int>(nodes.size()), static_cast<int>(getChild()) + 4));
    P2P::System::ErrorCode::setLastErrorCode(P2P::System::ErrorCode::TYPE_NETWORK, 10);
    return false;
  }
  const uint16_t number = nodes[0]->getUINT16();
  m_commandID = static_cast<uint16_t>(number & 0x3FF);
  m_idPre = static_cast<CmdID_Prefix>(number >> 10);
  m_protoVer = nodes[1]->getUINT16();
  m_type = nodes[2]->getUINT8();
  m_requestID = nodes[3]->getUINT32();

  NodeIterator first = nodes.begin() + kHeaderNodes;
  NodeIterator last = nodes.end();
  return decoded_subclass(first, last);
}

}  // namespace Network
}  // namespace P2P
