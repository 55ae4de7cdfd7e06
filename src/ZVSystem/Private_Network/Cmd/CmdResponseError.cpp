#include "Private_Network/Cmd/CmdResponseError.h"

#include <ace/Log_Msg.h>

#include <cstring>

#include "Private_Network/LeafNode.h"
#include "Private_Network/XMLNode.h"
#include "Private_Network/XMLProtocolOutput.h"
#include "Private_System/ErrorCode.h"

namespace P2P {
namespace Network {

CmdResponseError::CmdResponseError() : m_errorType(0), m_errorCode(0), m_hasCN(false), m_hasEN(false) {
  setCommandID(CMD_PRE_NETWORK, 1);
  setType(TYPE_ERROR_RESPONSE);
}

CmdResponseError::CmdResponseError(const CmdResponseError& other)
    : Command(other),
      m_errorType(other.m_errorType),
      m_errorCode(other.m_errorCode),
      m_hasCN(other.m_hasCN),
      m_cn(other.m_cn),
      m_hasEN(other.m_hasEN),
      m_en(other.m_en) {}

CmdResponseError::~CmdResponseError() {}

std::string CmdResponseError::comments() { return "Error Response"; }

void CmdResponseError::setMessage_CN(const std::wstring& text) {
  m_hasCN = !text.empty();
  m_cn = text;
}

void CmdResponseError::setMessage_EN(const std::wstring& text) {
  m_hasEN = !text.empty();
  m_en = text;
}

void CmdResponseError::encoded_subclass(XMLProtocolOutput& out) {
  LeafNode type(nullptr, XMLNode::TYPE_UINT16);
  type.setValue_16(m_errorType);
  out.setLeaf(type);
  LeafNode code(nullptr, XMLNode::TYPE_UINT32);
  code.setValue_32(m_errorCode);
  out.setLeaf(code);
  if (m_hasCN) {
    LeafNode cn("CmdMC", const_cast<wchar_t*>(m_cn.c_str()), false);
    out.setLeaf(cn);
  }
  if (m_hasEN) {
    LeafNode en("CmdME", const_cast<wchar_t*>(m_en.c_str()), false);
    out.setLeaf(en);
  }
}

bool CmdResponseError::decoded_subclass(NodeIterator& first, NodeIterator& last) {
  if (last - first < 2) {
    ACE_ERROR((LM_ERROR,
               "[CmdResponseError::dencoded_subclass] wrong command package , no more package for error code"));
    P2P::System::ErrorCode::setLastErrorCode(P2P::System::ErrorCode::TYPE_NETWORK, 10);
    return false;
  }
  m_errorType = (*first)->getUINT16();
  ++first;
  m_errorCode = (*first)->getUINT32();
  ++first;
  for (; first != last; ++first) {
    XMLNode* node = *first;
    // Only wide text is taken: another buffer read as wide text would be read past its end.
    if (node->isNoName() || node->getType() != XMLNode::TYPE_WCHAR || node->getWCharValue() == nullptr) continue;
    if (std::strcmp(node->getName(), "CmdMC") == 0) {
      setMessage_CN(node->getWCharValue());
    } else if (std::strcmp(node->getName(), "CmdME") == 0) {
      setMessage_EN(node->getWCharValue());
    }
  }
  return true;
}

}  // namespace Network
}  // namespace P2P
