#include "Private_Switch/Cmd/CmdDecrySessionKey.h"

#include <ace/Message_Block.h>

#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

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
      m_resultSessKey(nullptr) {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, 143);
  setType(TYPE_REQUEST);
}

CmdDecrySessionKey::~CmdDecrySessionKey() {
  releaseBlock(m_rsaPublicKey);
  releaseBlock(m_sessionKeyByPKI);
  releaseBlock(m_sessionKeyByTmpPKI);
  releaseBlock(m_resultSessKey);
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

}  // namespace Switch
}  // namespace P2P
