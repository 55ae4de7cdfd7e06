/*
 * Writes a link type and then a live type as 8-bit nodes and reads them back in the same order,
 * since the nodes carry no names and position tells them apart.
 */
#include "Private_Network/Cmd/CmdCreateLink.h"

#include "Private_Network/LeafNode.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/XMLNode.h"
#include "Private_Network/XMLProtocolOutput.h"

namespace P2P {
namespace Network {

CmdCreateLink::CmdCreateLink() : m_linkType(0), m_liveType(0) {
  setCommandID(CMD_PRE_NETWORK, 3);
  setType(TYPE_REQUEST);
}

CmdCreateLink::CmdCreateLink(const CmdCreateLink& other)
    : Command(other), m_linkType(other.m_linkType), m_liveType(other.m_liveType) {}

CmdCreateLink::~CmdCreateLink() {}

std::string CmdCreateLink::comments() { return "CmdCreateLink"; }

void CmdCreateLink::encoded_subclass(XMLProtocolOutput& out) {
  LeafNode linkType(nullptr, XMLNode::TYPE_UINT8);
  linkType.setValue_8(m_linkType);
  out.setLeaf(linkType);
  LeafNode liveType(nullptr, XMLNode::TYPE_UINT8);
  liveType.setValue_8(m_liveType);
  out.setLeaf(liveType);
}

bool CmdCreateLink::decoded_subclass(NodeIterator& first, NodeIterator& last) {
  if (!NetworkUtil::parseValue("CmdLT", first, last, m_linkType)) return false;
  // The step is made only after a successful parse, so first cannot run past last on a short body.
  ++first;
  // If this read fails, m_linkType has already taken its new value.
  if (!NetworkUtil::parseValue(nullptr, first, last, m_liveType)) return false;
  ++first;
  return true;
}

}  // namespace Network
}  // namespace P2P
