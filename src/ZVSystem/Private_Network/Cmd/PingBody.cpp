/*
 * Turns single body values into leaf nodes on an XML output and back again. Each write function
 * builds a node on the stack and hands it to the output. The read functions parse the node at
 * first and step over it only on success, so a caller has to read the fields in the order they
 * were written. An RS list is the exception: it may be missing or empty, and then the network
 * controller's latest list takes its place.
 */
#include "Private_Network/Cmd/PingBody.h"

#include <ace/Log_Msg.h>

#include <memory>

#include "Private_Network/LeafNode.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Network/XMLNode.h"
#include "Private_Network/XMLProtocolOutput.h"
#include "Private_System/ErrorCode.h"
#include "platform/Utf.h"

namespace P2P {
namespace Network {

void PingBody::writeUINT8(XMLProtocolOutput& out, const char* name, uint8_t value) {
  LeafNode node(name, XMLNode::TYPE_UINT8);
  node.setValue_8(value);
  out.setLeaf(node);
}

void PingBody::writeUINT32(XMLProtocolOutput& out, uint32_t value) {
  LeafNode node(nullptr, XMLNode::TYPE_UINT32);
  node.setValue_32(value);
  out.setLeaf(node);
}

void PingBody::writeAddr(XMLProtocolOutput& out, const char* name, const ACE_INET_Addr& addr) {
  // An address never set (not IPv4) is the empty address.
  ACE_INET_Addr v4;
  v4.set(static_cast<u_short>(0), static_cast<ACE_UINT32>(INADDR_ANY));
  // The converted text is a heap array owned here; it is freed at the end of the function, after
  // setLeaf has used the node.
  std::unique_ptr<wchar_t[]> text(NetworkUtil::INET_To_Char(addr.get_type() == AF_INET ? addr : v4));
  LeafNode node(name, text.get(), false);
  out.setLeaf(node);
}

void PingBody::writeRSList(XMLProtocolOutput& out, const std::vector<Proto_Addr>& rs) {
  // Kept in a named string because the node is built from a pointer to its characters. For an
  // empty list that pointer still points at a valid terminator.
  std::string text = rsVecToText(rs);
  LeafNode node(nullptr, &text[0], false);
  out.setLeaf(node);
}

bool PingBody::readUINT8(const char* name, Command::NodeIterator& first, Command::NodeIterator& last,
                         uint8_t& out) {
  // On failure first stays on the node that did not match, so the caller's position is not lost.
  if (!NetworkUtil::parseValue(name, first, last, out)) return false;
  ++first;
  return true;
}

bool PingBody::readUINT32(Command::NodeIterator& first, Command::NodeIterator& last, uint32_t& out) {
  unsigned int value = 0;
  if (!NetworkUtil::parseValue(nullptr, first, last, value)) return false;
  // Copied only after a successful parse, so a failed read leaves the caller's value as it was.
  out = value;
  ++first;
  return true;
}

bool PingBody::readAddr(const char* name, Command::NodeIterator& first, Command::NodeIterator& last,
                        ACE_INET_Addr& out) {
  wchar_t* text = nullptr;
  if (!NetworkUtil::parseValue(name, first, last, text)) return false;
  NetworkUtil::Char_To_INET(text, out);
  ++first;
  return true;
}

bool PingBody::readRSList(Command::NodeIterator& first, Command::NodeIterator& last, std::vector<Proto_Addr>& out) {
  if (first != last) {
    // An empty text travels without a buffer: read by length, not as a C string.
    char* text = nullptr;
    unsigned int length = 0;
    if (!NetworkUtil::parseValue(nullptr, first, last, text, length)) return false;
    if ((*first)->getType() != XMLNode::TYPE_CHAR) {
      ACE_ERROR((LM_ERROR, "[NetworkUtil::parseValue]Not an expected XML node, node is %C \n", (*first)->getName()));
      P2P::System::ErrorCode::setLastErrorCode(P2P::System::ErrorCode::TYPE_NETWORK, 10);
      return false;
    }
    if (text != nullptr) rsTextToVec(std::string(text, length).c_str(), out);
    ++first;
  }
  // Reached when no node was left and also when the node held no address, so both cases get the
  // same default. Without a controller the list stays empty and the read still succeeds.
  fillEmptyRS(out);
  return true;
}

void PingBody::fillEmptyRS(std::vector<Proto_Addr>& rs) {
  if (!rs.empty()) return;
  NetworkController* controller = NetworkController::instance();
  if (controller != nullptr) controller->getLatestRS(rs);
}

bool PingBody::requester(TransportLayer* transport, ACE_INET_Addr* addr, ACE_INET_Addr& out) {
  if (addr != nullptr) {
    // A given address wins and the transport is not asked, so it may be null in this case.
    out = *addr;
    return true;
  }
  return transport != nullptr && transport->getRemoteAddress_tl(out) != -1;
}

}  // namespace Network
}  // namespace P2P
