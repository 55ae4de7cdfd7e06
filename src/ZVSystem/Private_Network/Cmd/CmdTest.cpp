#include "Private_Network/Cmd/CmdTest.h"

#include <ace/Log_Msg.h>

#include <cstring>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/LeafNode.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Network/XMLNode.h"
#include "Private_Network/XMLProtocolOutput.h"
#include "Private_System/ErrorCode.h"

namespace P2P {
namespace Network {

CmdTest::CmdTest() : m_purpose(PURPOSE_ERROR) {
  setCommandID(CMD_PRE_NETWORK, 4);
  setType(TYPE_REQUEST);
}

CmdTest::CmdTest(const CmdTest& other) : Command(other), m_purpose(other.m_purpose) {}

CmdTest::~CmdTest() {}

std::string CmdTest::comments() { return "CmdTest"; }

void CmdTest::encoded_subclass(XMLProtocolOutput& out) {
  LeafNode purpose("CmdTS", XMLNode::TYPE_UINT16);
  purpose.setValue_16(m_purpose);
  out.setLeaf(purpose);
}

bool CmdTest::decoded_subclass(NodeIterator& first, NodeIterator& last) {
  XMLNode* node = first != last ? *first : nullptr;
  if (node == nullptr || node->isNoName() || std::strcmp(node->getName(), "CmdTS") != 0) {
    ACE_ERROR((LM_ERROR, "[CmdTest::dencoded_subclass] wrong command package , the error name %C ,but need error type",
               node != nullptr ? node->getName() : ""));
    P2P::System::ErrorCode::setLastErrorCode(P2P::System::ErrorCode::TYPE_NETWORK, 10);
    return false;
  }
  m_purpose = node->getUINT16();
  ++first;
  return true;
}

int CmdTest::do_request(TransportLayer* transport, ACE_INET_Addr* addr) {
  if (getType() != TYPE_REQUEST) return 1;
  Command* answer = nullptr;
  switch (m_purpose) {
    case PURPOSE_ECHO: {
      CmdTest* echo = new CmdTest(*this);
      echo->setType(TYPE_RESPONSE);
      answer = echo;
      break;
    }
    case PURPOSE_ERROR: {
      CmdResponseError* error = new CmdResponseError();
      error->setType(TYPE_ERROR_RESPONSE);
      error->setRequestID(getRequestID());
      error->setErrorType(P2P::System::ErrorCode::TYPE_NETWORK);
      error->setErrorCode(35);
      error->setMessage_EN(L"Testing command error");
      answer = error;
      break;
    }
    case PURPOSE_SILENT:
      return 1;
    default:
      return -1;
  }
  const int rc = transport != nullptr ? transport->sendData_tl(answer, addr) : -1;
  answer->release();
  return rc;
}

int CmdTest::do_response(Command* answer, TransportLayer*, ACE_INET_Addr*) {
  if (answer == nullptr) return -1;
  answer->addref();
  setResponseCommand(answer);
  // The final state only: a sender polling from its own thread never sees a passing state in between.
  const bool isFamily1 = answer->getIDPre() == CMD_PRE_NETWORK;
  CmdTest* echo = isFamily1 && answer->getCommandID() == 4 ? dynamic_cast<CmdTest*>(answer) : nullptr;
  const bool passed = (echo != nullptr && echo->getPurpose() == m_purpose) ||
                      (isFamily1 && answer->getCommandID() == 1);
  setResponseState(passed ? 2 : 3);
  return passed ? 1 : -1;
}

int CmdTest::do_error(unsigned int error, TransportLayer*, ACE_INET_Addr*) {
  setResponseState(static_cast<int>(error));
  return 1;
}

}  // namespace Network
}  // namespace P2P
