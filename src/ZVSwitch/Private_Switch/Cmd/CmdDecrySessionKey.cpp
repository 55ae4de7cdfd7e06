#include "Private_Switch/Cmd/CmdDecrySessionKey.h"

#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <algorithm>
#include <vector>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Security/SecurityManager.h"
#include "Private_SecurityController/SCServer.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"
#include "Private_Switch/SessionKeyEDcry/SessionKeyEDcry.h"
#include "Private_System/ErrorCode.h"

namespace P2P {
namespace Switch {

using P2P::Network::ProtoAny;

namespace {

void releaseBlock(ACE_Message_Block*& block) {
  if (block != nullptr) block->release();
  block = nullptr;
}

size_t blockSize(const ACE_Message_Block* block) { return block != nullptr ? block->size() : 0; }

}  // namespace

CmdDecrySessionKey::CmdDecrySessionKey()
    : m_rsaPublicKey(nullptr),
      m_sessionKeyByPKI(nullptr),
      m_sessionKeyByTmpPKI(nullptr),
      m_resultSessKey(nullptr),
      m_answeredType(0),
      m_answeredMode(0),
      m_senderImports(false) {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 143);
  setType(TYPE_REQUEST);
}

CmdDecrySessionKey::~CmdDecrySessionKey() {
  releaseBlock(m_rsaPublicKey);
  releaseBlock(m_sessionKeyByPKI);
  releaseBlock(m_sessionKeyByTmpPKI);
  releaseBlock(m_resultSessKey);
}

CmdDecrySessionKey* CmdDecrySessionKey::newRequest(const char* publicKey, int publicKeyLength, const char* wrapped,
                                                   int wrappedLength, uint8_t type, const std::string& uuid) {
  CmdDecrySessionKey* cmd = new CmdDecrySessionKey();
  cmd->setRsaPublicKey(publicKey, publicKeyLength);
  cmd->setSessionKeyByPKI(wrapped, wrappedLength);
  cmd->setKeyMode(2);
  cmd->setKeyType(type);
  cmd->setUUID(uuid.c_str());
  return cmd;
}

std::string CmdDecrySessionKey::comments() { return "CmdDecrySessionKey"; }

int CmdDecrySessionKey::size() {
  return static_cast<int>(sizeof(*this) + blockSize(m_rsaPublicKey) + blockSize(m_sessionKeyByPKI) +
                          blockSize(m_sessionKeyByTmpPKI) + blockSize(m_resultSessKey));
}

void CmdDecrySessionKey::setKeyBlock(uint16_t fieldId, ACE_Message_Block*& member, const char* bytes, int len) {
  const size_t n = bytes != nullptr && len > 0 ? static_cast<size_t>(len) : 0;
  releaseBlock(member);
  member = new ACE_Message_Block(n + 1);
  if (n > 0) member->copy(bytes, n);
  getProtoTable().setField(fieldId, new ProtoAny(member));
}

void CmdDecrySessionKey::setRsaPublicKey(const char* bytes, int len) { setKeyBlock(10010, m_rsaPublicKey, bytes, len); }

int CmdDecrySessionKey::getRsaPublicKey(ACE_Message_Block& out) {
  return SwitchCmdField::getBlock(getProtoTable(), 10010, out);
}

void CmdDecrySessionKey::setSessionKeyByPKI(const char* bytes, int len) {
  setKeyBlock(10013, m_sessionKeyByPKI, bytes, len);
}

int CmdDecrySessionKey::getSessionKeyByPKI(ACE_Message_Block& out) {
  return SwitchCmdField::getBlock(getProtoTable(), 10013, out);
}

void CmdDecrySessionKey::setSessionKeyByTmpPKI(const char* bytes, int len) {
  setKeyBlock(10014, m_sessionKeyByTmpPKI, bytes, len);
}

int CmdDecrySessionKey::getSessionKeyByTmpPKI(ACE_Message_Block& out) {
  return SwitchCmdField::getBlock(getProtoTable(), 10014, out);
}

void CmdDecrySessionKey::setKeyType(uint8_t type) { getProtoTable().setField(10015, new ProtoAny(type)); }

uint8_t CmdDecrySessionKey::getKeyType() { return SwitchCmdField::getU8(getProtoTable(), 10015); }

void CmdDecrySessionKey::setKeyMode(uint8_t mode) { getProtoTable().setField(10016, new ProtoAny(mode)); }

uint8_t CmdDecrySessionKey::getKeyMode() { return SwitchCmdField::getU8(getProtoTable(), 10016); }

void CmdDecrySessionKey::setPKIBlockType(uint8_t type) { getProtoTable().setField(10012, new ProtoAny(type)); }

uint8_t CmdDecrySessionKey::getPKIBlockType() { return SwitchCmdField::getU8(getProtoTable(), 10012); }

void CmdDecrySessionKey::setUUID(const char* uuid) { m_uuid = uuid != nullptr ? uuid : ""; }

namespace {

using P2P::SecurityAPI::PKIKey;
using P2P::SecurityAPI::SecurityManager;
using P2P::SecurityAPI::SessionKey;

// Highest valid values of fields 10015 and 10016 (SK_RC4, KM_CBC).
const unsigned kHighestType = SessionKey::KEY_RC4;
const unsigned kHighestMode = SessionKey::MODE_CBC;

int answerError(uint32_t requestId, unsigned int code, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  const int sent = P2P::Network::NetworkUtil::sendResponseErrorCmd(
      requestId, P2P::System::ErrorCode::TYPE_NETWORK, code, transport, addr, nullptr, nullptr);
  return sent == -1 ? -1 : 1;
}

}  // namespace

int CmdDecrySessionKey::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  const uint32_t requestId = getRequestID();
  ACE_Message_Block publicKey;
  getRsaPublicKey(publicKey);
  if (publicKey.length() == 0) {
    ACE_ERROR((LM_ERROR, "rsaPublicKey length is zero"));
    return answerError(requestId, 4006, transport, addr);
  }
  ACE_Message_Block wrapped;
  getSessionKeyByPKI(wrapped);
  if (wrapped.length() == 0) {
    ACE_ERROR((LM_ERROR, "m_sessionkeybypki length is zero"));
    return answerError(requestId, 4007, transport, addr);
  }
  const unsigned mode = getKeyMode();
  if (mode > kHighestMode) {
    ACE_ERROR((LM_ERROR, "value bigger than KM_CBC,value:%d", static_cast<int>(mode)));
    return answerError(requestId, 4007, transport, addr);
  }
  const unsigned type = getKeyType();
  if (type > kHighestType) {
    ACE_ERROR((LM_ERROR, "value bigger than SK_RC4,value:%d", static_cast<int>(type)));
    return answerError(requestId, 4007, transport, addr);
  }
  PKIKey* serverKey = P2P::SecurityController::SCServer::instance()->getPKIKey();
  if (serverKey == nullptr) {
    ACE_ERROR((LM_ERROR, "cant get serverkey"));
    return answerError(requestId, 4008, transport, addr);
  }
  SecurityManager* security = SecurityManager::instance();
  SessionKey* sessionKey = security->createSessionKey(
      wrapped.rd_ptr(), static_cast<unsigned>(wrapped.length()), static_cast<SessionKey::SESSIONKEYTYPE>(type),
      static_cast<SessionKey::SESSIONKEYMODE>(mode), serverKey, nullptr, 0);
  if (sessionKey == nullptr) {
    ACE_ERROR((LM_ERROR, "decrySessionKey is null"));
    return answerError(requestId, 4009, transport, addr);
  }
  PKIKey* clientKey = security->createPKIKey(publicKey.rd_ptr(), static_cast<int>(publicKey.length()));
  if (clientKey == nullptr) {
    security->destroySessionKey(sessionKey);
    ACE_ERROR((LM_ERROR, "ClientPKIKey is null"));
    return answerError(requestId, 4010, transport, addr);
  }
  int length = 0;
  int rc = 0;
  if (sessionKey->getSessionKey(nullptr, &length, clientKey) != 1 || length <= 0) {
    ACE_ERROR((LM_ERROR, "getsessionkey len return error"));
    rc = answerError(requestId, 4011, transport, addr);
  } else {
    std::vector<char> rewrapped(static_cast<size_t>(length));
    if (sessionKey->getSessionKey(rewrapped.data(), &length, clientKey) != 1) {
      ACE_ERROR((LM_ERROR, "getsessionkey buf return error"));
      rc = answerError(requestId, 4011, transport, addr);
    } else {
      CmdDecrySessionKey* answer = new CmdDecrySessionKey();
      answer->setType(TYPE_RESPONSE);
      answer->setSessionKeyByTmpPKI(rewrapped.data(), length);
      answer->setKeyMode(static_cast<uint8_t>(sessionKey->getKeyMode()));
      answer->setKeyType(static_cast<uint8_t>(sessionKey->getKeyType()));
      rc = P2P::Network::NetworkUtil::sendResponseCmd(answer, requestId, transport, addr) == -1 ? -1 : 1;
    }
    std::fill(rewrapped.begin(), rewrapped.end(), 0);
  }
  security->destroySessionKey(sessionKey);
  security->destroyPKIKey(clientKey);
  return rc;
}

int CmdDecrySessionKey::do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer*, ACE_INET_Addr*) {
  CmdDecrySessionKey* keyAnswer = nullptr;
  if (answer != nullptr && answer->getIDPre() == P2P::Network::CMD_PRE_SWITCH && answer->getCommandID() == 143)
    keyAnswer = dynamic_cast<CmdDecrySessionKey*>(answer);
  if (keyAnswer == nullptr) {
    P2P::Network::CmdResponseError* error = dynamic_cast<P2P::Network::CmdResponseError*>(answer);
    if (error != nullptr) ACE_ERROR((LM_ERROR, "Failed to decry session,error code:%u", error->getErrorCode()));
    // Kept all the same, for a sender that looks at what came back.
    if (answer != nullptr) {
      answer->addref();
      setResponseCommand(answer);
    }
    setResponseState(3);
    return -1;
  }
  m_answeredMode = keyAnswer->getKeyMode();
  m_answeredType = keyAnswer->getKeyType();
  ACE_Message_Block* block = new ACE_Message_Block();
  keyAnswer->getSessionKeyByTmpPKI(*block);
  releaseBlock(m_resultSessKey);
  m_resultSessKey = block;
  if (!m_senderImports) {
    int length = static_cast<int>(block->length());
    SessionKeyEDcry::instance()->DecrySessionUsingPKI(m_uuid, block->rd_ptr(), &length,
                                                      static_cast<SessionKey::SESSIONKEYTYPE>(m_answeredType),
                                                      static_cast<SessionKey::SESSIONKEYMODE>(m_answeredMode));
  }
  answer->addref();
  setResponseCommand(answer);
  setResponseState(2);
  return 1;
}

int CmdDecrySessionKey::do_error(unsigned int error, P2P::Network::TransportLayer*, ACE_INET_Addr*) {
  setResponseState(static_cast<int>(error));
  ACE_ERROR((LM_ERROR, "[ CmdGetPKI::do_error]Send it error : request id %d, error type %d \n",
             static_cast<int>(getRequestID()), static_cast<int>(error)));
  return 1;
}

}  // namespace Switch
}  // namespace P2P
