#include "Private_Network/Cmd/CmdSmartPt.h"

namespace P2P {
namespace Network {

CmdSmartPt& CmdSmartPt::operator=(const CmdSmartPt& other) {
  m_cmd = other.m_cmd;
  return *this;
}

CmdSmartPt::~CmdSmartPt() {
  if (m_cmd != nullptr) m_cmd->release();
}

}  // namespace Network
}  // namespace P2P
