/*
 * Encodes and decodes data-link messages as short runs of typed nodes. A writer checks its
 * arguments, puts its leaf nodes into an encoder in a fixed order and has the encoder's block
 * chain flattened into one block. A reader finds the same nodes again by position and type, with
 * node 0 also matched by name, and checks their values before using them. Writer and reader of a
 * message therefore depend on the same node order and types and must change together. No state is
 * kept between calls.
 */
#include "Private_Switch/SourceController/DataLinkMessage.h"

#include <ace/Log_Msg.h>

#include <cstring>
#include <new>

#include "Private_Network/LeafNode.h"
#include "Private_Network/XMLNode.h"
#include "Private_Network/XMLProtocolOutput.h"
#include "Private_Switch/Ground/PackedIndex.h"

namespace P2P {
namespace Switch {

using P2P::Network::LeafNode;
using P2P::Network::XMLNode;
using P2P::Network::XMLProtocol;
using P2P::Network::XMLProtocolOutput;

namespace {

// The encoder chains blocks for large values; a data frame is one block.
ACE_Message_Block* joined(XMLProtocolOutput& out) {
  size_t total = 0;
  for (ACE_Message_Block* b = out.getMB(); b != nullptr; b = b->cont()) total += b->length();
  // An empty encoding still asks for one byte, so the allocation size is never zero.
  ACE_Message_Block* block = new (std::nothrow) ACE_Message_Block(total == 0 ? 1 : total);
  // The object can exist while its data block could not be had, so both are checked, and a
  // half-built block is released before null is returned.
  if (block == nullptr || block->data_block() == nullptr) {
    if (block != nullptr) block->release();
    return nullptr;
  }
  // Each copy appends at the write pointer and moves it on, so the parts land in chain order and
  // exactly fill the total measured above.
  for (ACE_Message_Block* b = out.getMB(); b != nullptr; b = b->cont()) block->copy(b->rd_ptr(), b->length());
  return block;
}

// Node at position i of [first, last) when it has type; else null.
XMLNode* nodeAt(DataLinkMessage::NodeIterator first, DataLinkMessage::NodeIterator last, size_t i, int type) {
  // The count is checked before the iterator is advanced, so a message with too few nodes gives
  // null instead of a read past last.
  if (static_cast<size_t>(last - first) <= i) return nullptr;
  XMLNode* node = *(first + static_cast<std::ptrdiff_t>(i));
  if (node == nullptr || node->getType() != type) return nullptr;
  return node;
}

// Node 0 named name, of type.
XMLNode* namedNode(DataLinkMessage::NodeIterator first, DataLinkMessage::NodeIterator last, const char* name,
                   int type) {
  XMLNode* node = nodeAt(first, last, 0, type);
  // An unnamed node is turned away before its name reaches strcmp.
  if (node == nullptr || node->isNoName() || std::strcmp(node->getName(), name) != 0) return nullptr;
  return node;
}

// Gives 0 for a missing value as well as for a zero or negative length, so callers need only one
// test for "no bytes".
size_t valueLength(XMLNode* node) {
  const int len = node->getValueLen();
  return node->getCharValue() != nullptr && len > 0 ? static_cast<size_t>(len) : 0;
}

// Bytes node over (bytes, length) without copying: the encoder copies.
void setBytes(LeafNode& node, const char* bytes, size_t length) {
  node.setValue_Byte(const_cast<char*>(bytes), static_cast<int>(length), false);
}

// Encoded size of one node: its head, whose length the codec works out from type, naming and value
// length, plus the value. Integer types add their fixed width whatever valueLen says; other types
// with a value add valueLen.
size_t nodeSize(bool named, int type, uint32_t valueLen) {
  const size_t head = static_cast<size_t>(XMLProtocol::analysisHeadLenth(false, !named, static_cast<uint16_t>(type),
                                                                          valueLen));
  switch (type) {
    case XMLNode::TYPE_NONE:
      return head;
    case XMLNode::TYPE_UINT16:
      return head + 2;
    case XMLNode::TYPE_UINT32:
      return head + 4;
    case XMLNode::TYPE_UINT64:
      return head + 8;
    default:
      return head + valueLen;
  }
}

}  // namespace

// Reads through unsigned char so that a byte of 0x80 or more is not sign-extended. Bytes 0x34 0x12
// give 0x1234. The index is not checked here.
uint16_t DataLinkMessage::SendData::divideAt(size_t i) const {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(divides) + 2 * i;
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

ACE_Message_Block* DataLinkMessage::wrapDataRequest(uint32_t sequence, const std::vector<uint64_t>& indexes) {
  if (indexes.size() > MAX_REQUEST_INDEXES) {
    ACE_ERROR((LM_ERROR, "[DataLinkMessage::wrapDataRequest]%u indexes, at most %u\n",
               static_cast<unsigned>(indexes.size()), static_cast<unsigned>(MAX_REQUEST_INDEXES)));
    return nullptr;
  }
  // Room for 8 bytes per index plus 7 more: three indexes make 31.
  ACE_Message_Block list(7 + indexes.size() * 8);
  if (wrapPackedIndexList(0, sequence, indexes, list) != 0) return nullptr;
  XMLProtocolOutput out;
  LeafNode node("DR", list.rd_ptr(), static_cast<int>(list.length()), false);
  out.setLeaf(node);
  return joined(out);
}

int DataLinkMessage::parseDataRequest(NodeIterator first, NodeIterator last, uint32_t& sequence,
                                      std::vector<uint64_t>& indexes) {
  XMLNode* node = namedNode(first, last, "DR", XMLNode::TYPE_BYTE);
  if (node == nullptr) return -1;
  const size_t length = valueLength(node);
  if (length == 0) return -1;
  ACE_Message_Block list(node->getCharValue(), length);
  // A block built over existing bytes starts out with nothing readable; moving the write pointer
  // exposes them to the unpacker.
  list.wr_ptr(length);
  // Unpacked into a local list first, so a refused message leaves the caller's sequence and
  // indexes as they were.
  std::vector<uint64_t> read;
  const int64_t value = unpackIndexList(list, read);
  if (value < 0 || read.size() > MAX_REQUEST_INDEXES) return -1;
  sequence = static_cast<uint32_t>(value);
  indexes.swap(read);
  return 0;
}

ACE_Message_Block* DataLinkMessage::wrapSendData(uint64_t index, uint32_t sequence,
                                                 const std::vector<uint16_t>* divides, const char* bytes,
                                                 size_t length) {
  // The length limit also keeps the piece within the int that the node's length is cast to.
  if (index == 0 || (length > 0 && bytes == nullptr) || length > MAX_FRAME_BODY) return nullptr;
  XMLProtocolOutput out;
  LeafNode head("SD", XMLNode::TYPE_UINT64);
  head.setValue_64(index);
  out.setLeaf(head);
  LeafNode seq(nullptr, XMLNode::TYPE_UINT32);
  seq.setValue_32(sequence);
  out.setLeaf(seq);
  std::vector<char> divideBytes;
  if (divides != nullptr && !divides->empty()) {
    divideBytes.reserve(divides->size() * 2);
    for (uint16_t d : *divides) {
      divideBytes.push_back(static_cast<char>(d & 0xFF));
      divideBytes.push_back(static_cast<char>(d >> 8));
    }
    LeafNode div(nullptr, XMLNode::TYPE_BYTE);
    setBytes(div, divideBytes.data(), divideBytes.size());
    out.setLeaf(div);
  } else {
    // The placeholder keeps the piece at position 3, where parseSendData looks for it, when there
    // are no divides.
    LeafNode none(nullptr, XMLNode::TYPE_NONE);
    out.setLeaf(none);
  }
  LeafNode piece(nullptr, XMLNode::TYPE_BYTE);
  setBytes(piece, bytes, length);
  out.setLeaf(piece);
  return joined(out);
}

int DataLinkMessage::parseSendData(NodeIterator first, NodeIterator last, uint32_t step, SendData& out) {
  XMLNode* head = namedNode(first, last, "SD", XMLNode::TYPE_UINT64);
  XMLNode* seq = nodeAt(first, last, 1, XMLNode::TYPE_UINT32);
  XMLNode* divides = nodeAt(first, last, 2, XMLNode::TYPE_BYTE);
  // nodeAt matches one type per call, so the second form allowed at this position needs its own
  // lookup.
  if (divides == nullptr) divides = nodeAt(first, last, 2, XMLNode::TYPE_NONE);
  XMLNode* piece = nodeAt(first, last, 3, XMLNode::TYPE_BYTE);
  if (head == nullptr || seq == nullptr || divides == nullptr || piece == nullptr) return -1;
  const uint64_t index = head->getUINT64();
  const size_t length = valueLength(piece);
  if (index == 0 || length == 0 || length > step) return -1;
  const size_t divideLength = divides->getType() == XMLNode::TYPE_BYTE ? valueLength(divides) : 0;
  // Each position takes two bytes: 6 bytes are three positions, 5 are refused.
  if (divideLength % 2 != 0) return -1;
  // Filled in only after all checks have passed, so a refusal leaves out untouched.
  out.index = index;
  out.sequence = seq->getUINT32();
  out.divides = divideLength != 0 ? divides->getCharValue() : nullptr;
  out.divideCount = divideLength / 2;
  out.bytes = piece->getCharValue();
  out.length = length;
  return 0;
}

ACE_Message_Block* DataLinkMessage::wrapMetaData(const std::string& name, const char* part, size_t length,
                                                 uint16_t parts) {
  if (name.empty() || (length > 0 && part == nullptr) || length > MAX_FRAME_BODY) return nullptr;
  XMLProtocolOutput out;
  // A writable, null-terminated copy of the name for the text node; it has to live until setLeaf
  // has run.
  std::vector<char> text(name.begin(), name.end());
  text.push_back('\0');
  LeafNode head("MD", text.data(), false);
  out.setLeaf(head);
  LeafNode bytes(nullptr, XMLNode::TYPE_BYTE);
  setBytes(bytes, part, length);
  out.setLeaf(bytes);
  LeafNode count(nullptr, XMLNode::TYPE_UINT16);
  count.setValue_16(parts);
  out.setLeaf(count);
  return joined(out);
}

int DataLinkMessage::parseMetaData(NodeIterator first, NodeIterator last, MetaPart& out) {
  XMLNode* head = namedNode(first, last, "MD", XMLNode::TYPE_CHAR);
  XMLNode* part = nodeAt(first, last, 1, XMLNode::TYPE_BYTE);
  XMLNode* count = nodeAt(first, last, 2, XMLNode::TYPE_UINT16);
  if (head == nullptr || part == nullptr || count == nullptr) return -1;
  std::string name = head->getString();
  if (name.empty()) return -1;
  out.name.swap(name);
  out.length = valueLength(part);
  // An empty part is accepted and given as null with length 0. The name above is the caller's own
  // string, while part still points into the node.
  out.part = out.length != 0 ? part->getCharValue() : nullptr;
  out.parts = count->getUINT16();
  return 0;
}

ACE_Message_Block* DataLinkMessage::wrapBlockMessage(const char* name, const ACE_Message_Block& body) {
  if (name == nullptr || body.length() > MAX_FRAME_BODY) return nullptr;
  XMLProtocolOutput out;
  LeafNode node(name, XMLNode::TYPE_BYTE);
  // Takes the readable bytes of body itself; blocks chained behind it are not included.
  setBytes(node, body.rd_ptr(), body.length());
  out.setLeaf(node);
  return joined(out);
}

int DataLinkMessage::parseBlockMessage(NodeIterator first, NodeIterator last, const char* name,
                                       ACE_Message_Block& body) {
  XMLNode* node = namedNode(first, last, name, XMLNode::TYPE_BYTE);
  if (node == nullptr) return -1;
  const size_t length = valueLength(node);
  // The length is tested first, so an empty block is refused before body is re-initialised.
  if (length == 0 || body.init(length) != 0) return -1;
  body.copy(node->getCharValue(), length);
  return 0;
}

// Adds up the four nodes in wrapSendData's order and must follow any change there. For a step of
// 65536 the values take 8 + 4 + 0 + 65536 = 65548 bytes, and the four heads come on top.
size_t DataLinkMessage::sendDataSize(uint32_t step) {
  return nodeSize(true, XMLNode::TYPE_UINT64, 8) + nodeSize(false, XMLNode::TYPE_UINT32, 4) +
         nodeSize(false, XMLNode::TYPE_NONE, 0) + nodeSize(false, XMLNode::TYPE_BYTE, step);
}

}  // namespace Switch
}  // namespace P2P
