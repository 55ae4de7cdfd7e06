/*
 * Holds one protocol value as a type id and a message block of wire bytes, and converts between
 * those bytes and C++ values. The set() overloads build the block as codec nodes, as a raw record
 * or list, or as a zlib-packed source record, and pass it to adopt(), which keeps the one
 * reference in block_. Copies share the bytes through ACE's reference count. encoded() and
 * decoded() move the bytes to and from the codec. Node-form getters and getIndexTandem() use up
 * the unread bytes; list getters leave a fully read list where it was, so it can be read again.
 */
#include "Private_Network/ProtoAny.h"

#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "Private_Network/LeafNode.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/Source.h"
#include "Private_Network/XMLProtocolInput.h"
#include "Private_Network/XMLProtocolOutput.h"
#include "Private_System/ErrorCode.h"
#include "Private_Util/ByteReader.h"
#include "Private_Util/ByteWriter.h"
#include "Private_Util/TextHelpers.h"
#include "platform/Utf.h"

namespace P2P {
namespace Network {

using P2P::System::ErrorCode;

// One mutex for the whole class guards the reference counts of the data blocks. Copies of a
// ProtoAny share such a block, so two threads may change its count at the same time.
ACE_Lock_Adapter<ACE_Thread_Mutex> ProtoAny::lock_protoany_mb_adapter_;

namespace {

// Blocks the raw lists are written into, and the fill marks that end them.
const size_t kListBlock = 1024;
// Both marks stop a list once it holds 960 bytes: this one is tested with >=, kListFull with >.
// The last element starts below the mark and may run past it; the longest, a node record of 52
// bytes, starts at 959 at the latest and ends by 1011, inside the 1024.
const size_t kUint8ListFull = 960;
const size_t kListFull = 959;
// Room kept at the end of an id list. An id takes at most 21 bytes, so one started just below the
// mark still fits.
const size_t kIdListReserve = 164;
const size_t kNodeBlock = 512;
// One flag byte and two 8-byte numbers need 17 bytes at most.
const size_t kRangeBlock = 18;
// The plain and the compressed source record both fit this buffer.
const size_t kSourceRecord = 1024;

// Logs the text and records the error code. The text is an argument of %C and not the format
// itself, so a percent sign in it prints as it is; it must bring its own line end.
void fail(const char* text) {
  ACE_ERROR((LM_ERROR, "%C", text));
  ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 10);
}

using P2P::Util::ByteReader;
using P2P::Util::ByteWriter;

// The binary form of an id text: 'U' and 16 bytes for a UUID, 'S' and 20 bytes
// for a 40-digit hex id. Anything else gets a lone zero marker, which every
// reader skips as "no id" instead of taking the next bytes for one.
bool putId(ByteWriter& put, const std::string& id) {
  ACE_Message_Block bin(32);
  // A text of 36 characters need not be a UUID, so the helper's result and the 16 bytes are both
  // checked. If either is wrong, the text ends at the zero marker below, as its size is not 40.
  if (id.size() == 36 && uuidToBytes(id.c_str(), &bin) == 1 && bin.length() == 16)
    return put.u8('U') && put.bytes(bin.rd_ptr(), 16);
  if (id.size() == 40) {
    hexToBytes(id.c_str(), &bin);
    if (bin.length() == 20) return put.u8('S') && put.bytes(bin.rd_ptr(), 20);
  }
  return put.u8(0);
}

// Writes a flag byte, then both ends, each in 4 bytes or in 8 if it exceeds 32 bits. Flag 2 marks
// a wide first, flag 1 a wide second. For first 5 and second 0x100000000 the flag is 1, followed
// by 5 in four bytes and then the halves 1 and 0, which makes 13 bytes. Writing stops at the first
// part that does not fit.
bool putRange(ByteWriter& put, const IndexTandem& r) {
  const bool bigFirst = r.first > 0xFFFFFFFFull;
  const bool bigSecond = r.second > 0xFFFFFFFFull;
  if (!put.u8(static_cast<uint8_t>((bigFirst ? 2 : 0) | (bigSecond ? 1 : 0)))) return false;
  if (bigFirst && !put.be32(static_cast<uint32_t>(r.first >> 32))) return false;
  if (!put.be32(static_cast<uint32_t>(r.first))) return false;
  if (bigSecond && !put.be32(static_cast<uint32_t>(r.second >> 32))) return false;
  return put.be32(static_cast<uint32_t>(r.second));
}

// A 64-bit or a 32-bit number; callers see that its bytes are there.
uint64_t takeNumber(ByteReader& c, bool wide) {
  uint64_t v64 = 0;
  uint32_t v32 = 0;
  if (wide) return c.be64(v64) ? v64 : 0;
  return c.be32(v32) ? v32 : 0;
}

// One element of a range list: the parts its flags announce, all present, or nothing.
bool takeRange(ByteReader& c, IndexTandem& out) {
  // The copy lets a range that is cut short put the reader back on its flag byte.
  const ByteReader start = c;
  uint8_t flags = 0;
  if (!c.u8(flags)) return false;
  // The lowest bit widens second, any other bit widens first. Flags 1 needs 4 + 8 = 12 more bytes,
  // flags 3 needs 16. Checking the sum here lets takeNumber() run without a missing byte turning
  // into a zero.
  const size_t need = ((flags & 0xFE) != 0 ? 8 : 4) + ((flags & 0x01) != 0 ? 8 : 4);
  if (c.remaining() < need) {
    c = start;
    return false;
  }
  out.first = takeNumber(c, (flags & 0xFE) != 0);
  out.second = takeNumber(c, (flags & 0x01) != 0);
  return true;
}

// Eight bytes: IP, TCP port, UDP port. takeAddr() reads them in this order.
bool putAddr(ByteWriter& put, const Proto_Addr& a) {
  return put.be32(a.getIntIP()) && put.be16(a.getTCPPort()) && put.be16(a.getUDPPort());
}

// Callers see that the eight bytes are there.
Proto_Addr takeAddr(ByteReader& c) {
  uint32_t ip = 0;
  uint16_t tcp = 0, udp = 0;
  c.be32(ip);
  c.be16(tcp);
  c.be16(udp);
  Proto_Addr a;
  a.setIP(ip);
  a.setTCPPort(tcp);
  a.setUDPPort(udp);
  return a;
}

// One node record of node for rs. Tags are exactly three bytes on the wire:
// shorter ones are zero-padded (readers stop at the zero), longer ones cut.
bool putNode(ByteWriter& put, const ProtoAny::RSVec& rs, NodeInformation* node) {
  if (!putId(put, node->getUUID())) return false;
  std::string tag = node->getMtnBy(rs);
  // A node without a tag under rs is changed here, not just written differently: it carries UNK
  // from now on.
  if (tag.empty()) {
    node->setMtnBy(rs, "UNK");
    tag = "UNK";
  }
  char tag3[3] = {0, 0, 0};
  std::memcpy(tag3, tag.data(), tag.size() < 3 ? tag.size() : 3);
  // After the id come 31 fixed bytes: 1 + 1 + 3 + 4 + 8 + 8 + 1 + 1 + 4. With an id part of 1, 17
  // or 21 bytes a record is 32, 48 or 52 bytes long. takeNode() depends on this order, and the
  // chain ends at the first write that fails.
  return put.u8(node->getFirewallValue(rs)) && put.u8(node->getNATType(rs)) && put.bytes(tag3, 3) &&
         put.be32(node->getRegionCode(rs)) && putAddr(put, node->getRemoteAddr(rs)) &&
         putAddr(put, node->getLocalAddr()) && put.u8(3) && put.u8(node->getType()) &&
         put.be32(node->getCoreVer());
}

// Reads one node record into node. False when it is refused: bytes missing
// (logged) or an outside address that cannot be filed (silent).
bool takeNode(ByteReader& c, const ProtoAny::RSVec& rs, NodeInformation* node) {
  static const char* kEnded = "[ProtoAny::decodeNode]Unexpected ended \n";
  uint8_t marker = 0;
  if (!c.u8(marker)) {
    fail(kEnded);
    return false;
  }
  // Any other marker means no id: the record goes on right after that one byte and the node's UUID
  // is not set.
  if (marker == 'U' || marker == 'S') {
    const size_t n = marker == 'U' ? 16 : 20;
    const unsigned char* bytes = nullptr;
    if (!c.view(bytes, n)) {
      fail(kEnded);
      return false;
    }
    std::string id;
    if (marker == 'U')
      bytesToUuid(bytes, id);
    else
      id = bytesToHex(bytes, 20);
    node->setUUID(id);
  }
  // Firewall, NAT, tag, region, outside and local addresses.
  if (c.remaining() < 1 + 1 + 3 + 4 + 8 + 8) {
    fail(kEnded);
    return false;
  }
  uint8_t firewall = 0, nat = 0;
  const unsigned char* tagBytes = nullptr;
  uint32_t region = 0;
  // The check above covers these 25 bytes, so the single reads down to the local address are not
  // tested one by one.
  c.u8(firewall);
  c.u8(nat);
  c.view(tagBytes, 3);
  // The tag has no terminator when all three bytes are used, so its length is bounded by 3. The
  // bytes C, N, 0 give "CN".
  const std::string tag(reinterpret_cast<const char*>(tagBytes), strnlen(reinterpret_cast<const char*>(tagBytes), 3));
  c.be32(region);
  // The outside address comes first on the wire, so it has to be read before the local one, though
  // it is filed after it.
  Proto_Addr remote = takeAddr(c);
  node->setLocalAddr(takeAddr(c));

  node->setRemoteAddr(rs, remote);
  // The values below are filed under rs as well, so they wait until the outside address has been
  // accepted. On a refusal the id and the local address have already been set in node.
  if (!node->isRemoteAddrSaved(rs)) return false;
  node->setFirewallValue(rs, firewall);
  node->setNATType(rs, nat);
  node->setMtnBy(rs, tag.c_str());
  node->setRegionCode(rs, region);

  // Only the skipped byte and the type are required from here on.
  if (c.remaining() < 2) {
    fail(kEnded);
    return false;
  }
  uint8_t type = 0;
  // putNode() writes a fixed 3 here; its value is not looked at.
  c.skip(1);
  c.u8(type);
  node->setType(type);
  uint32_t coreVer = 0;
  // The core version is not required: a record that ends right after the type is still accepted.
  c.be32(coreVer);
  node->setCoreVer(coreVer);
  return true;
}

// Writes a count and then the elements until `full` says the block is full;
// the count states how many were written. A cut is reported to the caller.
template <class T, class Full, class Write>
ACE_Message_Block* putList(ACE_Message_Block* mb, const std::vector<T>& v, Full full, Write write) {
  ByteWriter put(*mb);
  // Holds the place of the count, which is known only after the loop.
  put.be16(0);
  size_t written = 0;
  size_t considered = 0;
  for (; considered < v.size() && written < 0xFFFF; ++considered) {
    // Tested before each element, so the element that crosses the mark is still written whole.
    if (full(mb->length())) break;
    // A writer that returns 0, as for a null node, leaves its element out of the count. The
    // element still counts as considered, so skipping it is not reported as a cut.
    int r = write(put, v[considered]);
    if (r > 0) ++written;
  }
  unsigned char count[2] = {static_cast<unsigned char>(written >> 8), static_cast<unsigned char>(written)};
  // The count is patched in at base(), high byte first. That is where the placeholder stands only
  // because mb comes fresh from newBlock() with nothing written before it.
  std::memcpy(mb->base(), count, 2);
  // Elements left unconsidered mean that the block or the 16-bit count was full. The shortened
  // list is still returned, with a count that matches it.
  if (considered < v.size()) {
    ACE_ERROR((LM_ERROR, "[ProtoAny::set]list of %d elements cut to %d to fit its block\n",
               static_cast<int>(v.size()), static_cast<int>(written)));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 10);
  }
  return mb;
}

bool listFull(size_t len) { return len > kListFull; }

// A limited length-prefixed text of the source record.
enum TextRead { TEXT_OK, TEXT_MISSING, TEXT_TOO_LONG };

// Reads a length byte and that many bytes. A limit of 0 means no limit beyond the 255 a length
// byte can state. The two failures are kept apart because getSource() logs a missing text but not
// one that is too long.
TextRead takeText(ByteReader& c, size_t limit, std::string& out) {
  const ByteReader start = c;
  uint8_t n = 0;
  if (!c.u8(n)) return TEXT_MISSING;
  if (limit != 0 && n > limit) return TEXT_TOO_LONG;
  const unsigned char* text = nullptr;
  if (!c.view(text, n)) {
    c = start;
    return TEXT_MISSING;
  }
  out.assign(reinterpret_cast<const char*>(text), n);
  return TEXT_OK;
}

// 4-byte length and that many bytes.
bool takeBlob(ByteReader& c, std::string& out) {
  const ByteReader start = c;
  uint32_t n = 0;
  const unsigned char* blob = nullptr;
  // The announced length is checked against the bytes at hand before anything is copied, so a huge
  // number alone causes no allocation. On failure out keeps its old text.
  if (!c.be32(n) || !c.view(blob, n)) {
    c = start;
    return false;
  }
  out.assign(reinterpret_cast<const char*>(blob), n);
  return true;
}

}  // namespace

// ---- construction and raw access

ProtoAny::ProtoAny() { init(); }
// init() has to run before set() in these constructors: set() ends in adopt(), which releases
// whatever block_ points to and would otherwise act on an uninitialized pointer.
ProtoAny::ProtoAny(uint8_t v) { init(); set(v); }
ProtoAny::ProtoAny(uint16_t v) { init(); set(v); }
ProtoAny::ProtoAny(uint32_t v) { init(); set(v); }
ProtoAny::ProtoAny(uint64_t v) { init(); set(v); }
ProtoAny::ProtoAny(const char* text, bool isId) { init(); set(text, isId); }
ProtoAny::ProtoAny(const wchar_t* text) { init(); set(text); }
ProtoAny::ProtoAny(const Proto_Addr& addr) { init(); set(addr); }
ProtoAny::ProtoAny(const std::vector<uint16_t>& v) { init(); set(v); }
ProtoAny::ProtoAny(const std::vector<uint32_t>& v) { init(); set(v); }
ProtoAny::ProtoAny(const RSVec& rs, NodeInformation* node) { init(); set(rs, node); }
ProtoAny::ProtoAny(const RSVec& rs, const std::vector<NodeSmartPt>& nodes) { init(); set(rs, nodes); }
// With a size below 1024 set() returns at once, and the object stays at type 0 without a block.
ProtoAny::ProtoAny(const std::vector<std::string>& ids, uint32_t size) { init(); set(ids, size); }
ProtoAny::ProtoAny(const std::vector<Proto_Addr>& addrs) { init(); set(addrs); }
ProtoAny::ProtoAny(const ACE_INET_Addr& addr) { init(); set(addr); }
ProtoAny::ProtoAny(const std::vector<ACE_INET_Addr>& addrs) { init(); set(addrs); }
ProtoAny::ProtoAny(const IndexTandem& range) { init(); set(range); }
ProtoAny::ProtoAny(const std::vector<IndexTandem>& ranges) { init(); set(ranges); }
ProtoAny::ProtoAny(ACE_Message_Block* mb) { init(); set(mb); }
ProtoAny::ProtoAny(Source* source) { init(); set(source); }
ProtoAny::ProtoAny(const std::vector<uint8_t>& v) { init(); set(v); }

// Shares the data and copies no bytes. The duplicate has its own read and write positions, so
// reading one object does not use up the other.
ProtoAny::ProtoAny(const ProtoAny& other) {
  init();
  tid_ = other.tid_;
  if (other.block_ != nullptr) block_ = other.block_->duplicate();
}

ProtoAny& ProtoAny::operator=(const ProtoAny& other) {
  if (this == &other) return *this;
  ACE_Message_Block* dup = nullptr;
  if (other.block_ != nullptr) {
    // The lock is put in place before duplicate(), so that raising the reference count is already
    // guarded by it.
    other.block_->locking_strategy(&lock_protoany_mb_adapter_);
    dup = other.block_->duplicate();
  }
  adopt(dup);
  tid_ = other.tid_;
  return *this;
}

// Gives up this object's reference only; the bytes live on while a copy or a caller of getMB()
// still holds one.
ProtoAny::~ProtoAny() {
  if (block_ != nullptr) block_->release();
}

void ProtoAny::init() {
  tid_ = 0;
  block_ = nullptr;
}

// Takes over the caller's reference to mb without adding one, and drops the old block. To keep a
// block that someone else owns, pass a duplicate. Null leaves the object without a value.
void ProtoAny::adopt(ACE_Message_Block* mb) {
  if (block_ != nullptr) block_->release();
  block_ = mb;
}

// The new block has one reference, meant for adopt(), and carries the shared lock from the start.
ACE_Message_Block* ProtoAny::newBlock(size_t size) {
  return new ACE_Message_Block(size, ACE_Message_Block::MB_DATA, nullptr, nullptr, nullptr,
                               &lock_protoany_mb_adapter_);
}

// False for a missing block, an empty one and one already read to its end. Getters then return
// their default or leave their output alone, without logging an error.
bool ProtoAny::hasUnread() const { return block_ != nullptr && block_->length() > 0; }

// The caller keeps its own reference to mb in every case. A single block is shared, while a chain
// is copied into one new block. Null sets the type and drops the value.
void ProtoAny::setMB(PROTO_TID id, ACE_Message_Block* mb) {
  tid_ = id;
  if (mb == nullptr) {
    adopt(nullptr);
    return;
  }
  if (mb->cont() != nullptr) {
    // Every reader looks at one block; a chain would lose its tail.
    ACE_Message_Block* joined = newBlock(mb->total_length() + 1);
    for (ACE_Message_Block* b = mb; b != nullptr; b = b->cont()) joined->copy(b->rd_ptr(), b->length());
    adopt(joined);
    return;
  }
  // As in the assignment, the lock comes before the duplicate.
  mb->locking_strategy(&lock_protoany_mb_adapter_);
  adopt(mb->duplicate());
}

// The caller gets a reference of its own and must release it. The result is null when no block is
// held.
ACE_Message_Block* ProtoAny::getMB() const { return block_ != nullptr ? block_->duplicate() : nullptr; }

// Copies the unread bytes, so out is independent of this object. Without unread bytes out is not
// touched.
void ProtoAny::getMB(ACE_Message_Block& out) const {
  if (!hasUnread()) return;
  const size_t n = block_->length();
  out.init(n + 1);
  out.copy(block_->rd_ptr(), n);
}

// Writes the unread bytes as one unnamed leaf that borrows them, hence the false. A value already
// used up by a getter would go out empty, so encode before reading. A missing block writes
// nothing, whereas an empty one still writes a leaf.
void ProtoAny::encoded(XMLProtocolOutput& out) const {
  if (block_ == nullptr) return;
  LeafNode leaf(nullptr, block_->rd_ptr(), static_cast<int>(block_->length()), false);
  out.setLeaf(leaf);
}

// Uses up one node and advances first past it, whatever the node holds. Only an exhausted sequence
// returns false; the type is set even then, and the old block stays.
bool ProtoAny::decoded(PROTO_TID id, NodeIterator& first, NodeIterator& last) {
  tid_ = id;
  if (first == last) {
    fail("[ProtoAny::decoded]Unexpected data \n");
    return false;
  }
  XMLNode* node = *first;
  ++first;
  const int type = node->getType();
  char* buf = node->getCharValue();
  const int len = node->getValueLen();
  if ((type == XMLNode::TYPE_BYTE || type == XMLNode::TYPE_CHAR) && buf == nullptr && len == 0) {
    // An empty value on the wire is a value all the same: it reads back empty
    // and is written again as it came.
    adopt(newBlock(1));
    return true;
  }
  if ((type != XMLNode::TYPE_BYTE && type != XMLNode::TYPE_CHAR) || buf == nullptr || len <= 0 ||
      !node->getDeleteFlag()) {
    // Numbers, wide text and borrowed buffers carry no bytes to take over.
    adopt(nullptr);
    return true;
  }
  // The buffer changes owner here. If the node kept its flag, both it and the data block would
  // free the same memory.
  node->setDeleteFlag(false);
  ACE_Message_Block* mb = new ACE_Message_Block(static_cast<size_t>(len), ACE_Message_Block::MB_DATA, nullptr, buf,
                                                nullptr, &lock_protoany_mb_adapter_);
  // From now on the data block frees the buffer (the default allocator uses
  // array delete, as the node would have).
  mb->data_block()->clr_flags(ACE_Message_Block::DONT_DELETE);
  // A block built over an existing buffer starts with length 0, so the write position has to be
  // moved past the bytes before they count as unread.
  mb->wr_ptr(static_cast<size_t>(len));
  adopt(mb);
  return true;
}

// ---- node forms

void ProtoAny::adoptNodes(XMLNode** nodes, int count) {
  // Encodes the nodes in array order and keeps the result. Each pointer must be a LeafNode, as the
  // cast is unchecked. The nodes may borrow the caller's buffers, which have to live until this
  // returns.
  XMLProtocolOutput out;
  for (int i = 0; i < count; ++i) out.setLeaf(*static_cast<LeafNode*>(nodes[i]));
  ACE_Message_Block* head = out.getMB();
  if (head->cont() != nullptr) {
    // A value longer than one codec block: held as one block like every other.
    ACE_Message_Block* joined = newBlock(head->total_length());
    for (ACE_Message_Block* b = head; b != nullptr; b = b->cont()) joined->copy(b->rd_ptr(), b->length());
    adopt(joined);
    return;
  }
  head->locking_strategy(&lock_protoany_mb_adapter_);
  // The duplicate is a reference of this object's own, apart from the one the local encoder works
  // with.
  adopt(head->duplicate());
}

// Each number goes out as one unnamed leaf of its own width. The getter of the same width reads it
// back from the first node.
void ProtoAny::set(uint8_t v) {
  tid_ = PROTO_UINT8;
  LeafNode n(nullptr, XMLNode::TYPE_UINT8);
  n.setValue_8(v);
  XMLNode* nodes[] = {&n};
  adoptNodes(nodes, 1);
}

void ProtoAny::set(uint16_t v) {
  tid_ = PROTO_UINT16;
  LeafNode n(nullptr, XMLNode::TYPE_UINT16);
  n.setValue_16(v);
  XMLNode* nodes[] = {&n};
  adoptNodes(nodes, 1);
}

void ProtoAny::set(uint32_t v) {
  tid_ = PROTO_UINT32;
  LeafNode n(nullptr, XMLNode::TYPE_UINT32);
  n.setValue_32(v);
  XMLNode* nodes[] = {&n};
  adoptNodes(nodes, 1);
}

void ProtoAny::set(uint64_t v) {
  tid_ = PROTO_UINT64;
  LeafNode n(nullptr, XMLNode::TYPE_UINT64);
  n.setValue_64(v);
  XMLNode* nodes[] = {&n};
  adoptNodes(nodes, 1);
}

void ProtoAny::set(const char* text, bool isId) {
  // A null text becomes an empty one. The leaf below only borrows the characters, so this copy
  // must outlive adoptNodes().
  const std::string s = text != nullptr ? text : "";
  if (!isId) {
    tid_ = PROTO_STR;
    LeafNode n(nullptr, const_cast<char*>(s.c_str()), false);
    XMLNode* nodes[] = {&n};
    adoptNodes(nodes, 1);
    return;
  }
  tid_ = PROTO_ID;
  ACE_Message_Block bin(32);
  // The leaf's name tells getSTR() which form the id has: "U" for 16 UUID bytes, "S" for 20 bytes
  // of hex. It stays null when the text is neither.
  const char* name = nullptr;
  if (s.size() == 36 && uuidToBytes(s.c_str(), &bin) == 1 && bin.length() == 16) {
    name = "U";
  } else if (s.size() == 40) {
    hexToBytes(s.c_str(), &bin);
    if (bin.length() == 20) name = "S";
  }
  if (name == nullptr) {
    // A text that is no id is held as an empty block: getSTR() returns an empty string for it, and
    // encoded() still writes a leaf.
    adopt(newBlock(1));
    return;
  }
  LeafNode n(name, bin.rd_ptr(), static_cast<int>(bin.length()), false);
  XMLNode* nodes[] = {&n};
  adoptNodes(nodes, 1);
}

void ProtoAny::set(const wchar_t* text) {
  tid_ = PROTO_WSTR;
  std::wstring w = text != nullptr ? text : L"";
  LeafNode n(nullptr, const_cast<wchar_t*>(w.c_str()), false);
  XMLNode* nodes[] = {&n};
  adoptNodes(nodes, 1);
}

// Three leaves in a fixed order, IP, TCP port, UDP port; getProtoAddr() picks them by position.
void ProtoAny::set(const Proto_Addr& addr) {
  tid_ = PROTO_ADDR;
  LeafNode ip(nullptr, XMLNode::TYPE_UINT32);
  ip.setValue_32(addr.getIntIP());
  LeafNode tcp(nullptr, XMLNode::TYPE_UINT16);
  tcp.setValue_16(addr.getTCPPort());
  LeafNode udp(nullptr, XMLNode::TYPE_UINT16);
  udp.setValue_16(addr.getUDPPort());
  XMLNode* nodes[] = {&ip, &tcp, &udp};
  adoptNodes(nodes, 3);
}

// Two leaves, IP and then port. ACE returns both in host byte order, and getInetAddr() hands them
// back in that order.
void ProtoAny::set(const ACE_INET_Addr& addr) {
  tid_ = PROTO_INET_ADDR;
  LeafNode ip(nullptr, XMLNode::TYPE_UINT32);
  ip.setValue_32(addr.get_ip_address());
  LeafNode port(nullptr, XMLNode::TYPE_UINT16);
  port.setValue_16(addr.get_port_number());
  XMLNode* nodes[] = {&ip, &port};
  adoptNodes(nodes, 2);
}

// ---- raw forms

void ProtoAny::set(const std::vector<uint8_t>& v) {
  tid_ = PROTO_UINT8_VEC;
  // Two count bytes and 958 elements reach the mark of 960, so longer lists are cut to 958.
  adopt(putList(newBlock(kListBlock), v, [](size_t len) { return len >= kUint8ListFull; },
                [](ByteWriter& p, uint8_t x) { return p.u8(x) ? 1 : 0; }));
}

void ProtoAny::set(const std::vector<uint16_t>& v) {
  tid_ = PROTO_UINT16_VEC;
  // The list reaches 2 + 2 * 479 = 960 bytes, so at most 479 elements go in.
  adopt(putList(newBlock(kListBlock), v, listFull, [](ByteWriter& p, uint16_t x) { return p.be16(x) ? 1 : 0; }));
}

void ProtoAny::set(const std::vector<uint32_t>& v) {
  tid_ = PROTO_UINT32_VEC;
  // After 239 elements the list has 958 bytes and is not yet full, so a 240th still goes in and
  // ends it at 962.
  adopt(putList(newBlock(kListBlock), v, listFull, [](ByteWriter& p, uint32_t x) { return p.be32(x) ? 1 : 0; }));
}

void ProtoAny::set(const std::vector<Proto_Addr>& addrs) {
  tid_ = PROTO_ADDR_VEC;
  // At 8 bytes each, 120 addresses bring the list to 962 bytes and end it.
  adopt(putList(newBlock(kListBlock), addrs, listFull,
                [](ByteWriter& p, const Proto_Addr& a) { return putAddr(p, a) ? 1 : 0; }));
}

void ProtoAny::set(const std::vector<ACE_INET_Addr>& addrs) {
  tid_ = PROTO_INET_ADDR_VEC;
  // At 6 bytes each, 160 addresses bring the list to 962 bytes and end it.
  adopt(putList(newBlock(kListBlock), addrs, listFull, [](ByteWriter& p, const ACE_INET_Addr& a) {
    return p.be32(a.get_ip_address()) && p.be16(a.get_port_number()) ? 1 : 0;
  }));
}

void ProtoAny::set(const std::vector<IndexTandem>& ranges) {
  tid_ = PROTO_INDEX_TANDEM_VEC;
  adopt(putList(newBlock(kListBlock), ranges, listFull,
                [](ByteWriter& p, const IndexTandem& r) { return putRange(p, r) ? 1 : 0; }));
}

void ProtoAny::set(const std::vector<std::string>& ids, uint32_t size) {
  // A smaller size changes nothing, not even the type. It also keeps the subtraction below from
  // wrapping around.
  if (size < kListBlock) return;
  tid_ = PROTO_ID_VEC;
  // For a size of 1024 the mark is 860. UUIDs take 17 bytes each, so 50 of them make 852 bytes and
  // a 51st still goes in.
  const size_t mark = size - kIdListReserve;
  adopt(putList(newBlock(size), ids, [mark](size_t len) { return len >= mark; },
                [](ByteWriter& p, const std::string& id) { return putId(p, id) ? 1 : 0; }));
}

void ProtoAny::set(const RSVec& rs, const std::vector<NodeSmartPt>& nodes) {
  tid_ = PROTO_NODE_VEC;
  adopt(putList(newBlock(kListBlock), nodes, listFull, [&rs](ByteWriter& p, const NodeSmartPt& n) {
    // A holder without a node is left out before any byte is written, so the list on the wire can
    // be shorter than the vector.
    if (n.node() == nullptr) return 0;
    return putNode(p, rs, n.node()) ? 1 : 0;
  }));
}

void ProtoAny::set(const RSVec& rs, NodeInformation* node) {
  tid_ = PROTO_NODE;
  ACE_Message_Block* mb = newBlock(kNodeBlock);
  // A null node gives an empty block, for which getNode() returns without creating a node.
  if (node != nullptr) {
    ByteWriter put(*mb);
    putNode(put, rs, node);
  }
  adopt(mb);
}

void ProtoAny::set(const IndexTandem& range) {
  tid_ = PROTO_INDEX_TANDEM;
  ACE_Message_Block* mb = newBlock(kRangeBlock);
  ByteWriter put(*mb);
  putRange(put, range);
  adopt(mb);
}

void ProtoAny::set(ACE_Message_Block* mb) {
  if (mb == nullptr) {
    tid_ = PROTO_BYTES;
    return;
  }
  setMB(PROTO_BYTES, mb);
}

// Builds the record in plain, compresses it, and adopts it only when every step has worked. The
// items have no tags, so their order and widths must match getSource() exactly; a new item can
// only go at the end. On each early return the type is already set but no new block is adopted.
void ProtoAny::set(Source* source) {
  tid_ = PROTO_SOURCE;
  if (source == nullptr) return;

  std::string plain;
  plain.reserve(kSourceRecord);
  bool overLimit = false;
  ByteWriter w(plain);
  // A text over its limit abandons the whole record.
  auto text = [&](const std::string& s, size_t limit) {
    // No limit used here exceeds 200, so the length fits its single byte. Over the limit nothing
    // is appended, and the flag makes the finished record be dropped below.
    if (s.size() > limit) {
      ACE_ERROR((LM_ERROR, "[ProtoAny::set]source text of %d bytes over its limit of %d, uuid:%C\n",
                 static_cast<int>(s.size()), static_cast<int>(limit), source->getUUID().c_str()));
      overLimit = true;
      return;
    }
    w.u8(static_cast<uint32_t>(s.size()));
    plain += s;
  };
  // For texts without a limit: the length is reduced to its low byte and the text cut to match, so
  // the record stays readable. A text of 300 bytes goes out as its first 300 & 0xFF = 44.
  auto lowByteText = [&](const std::string& s) {
    const size_t n = s.size() & 0xFF;
    w.u8(static_cast<uint32_t>(n));
    plain.append(s, 0, n);
  };
  auto blob = [&](const char* p, size_t n) {
    w.be32(static_cast<uint32_t>(n));
    plain.append(p, n);
  };
  auto utf8 = [](const std::wstring& w) { return zv::platform::toUtf8(w); };

  w.be32(source->getBitRate());                                           // 1
  text(utf8(source->getURL()), 200);                                      // 2
  // A fixed byte that getSource() skips.
  w.u8(1);                                                                // 3
  w.u8(source->getCfgNum());                                              // 4
  w.u8(source->getSourceType());                                          // 5
  text(utf8(source->getName()), 100);                                     // 6
  lowByteText(source->getMtnBy());                                        // 7
  // Only the low 16 bits fit here. Item 31 repeats the region in full, and a reader that finds it
  // there replaces this one: 0x12345 goes out here as 0x2345.
  w.be16(source->getRegionCode() & 0xFFFF);                               // 8
  // Eight zero bytes that getSource() skips; they keep the later items in their places.
  w.be64(0);                                                              // 9
  text(source->getStrAttrEx(), 100);                                      // 10
  text(utf8(source->getStrOtherURL()), 200);                              // 11
  // A negative time is sent as 0 instead of wrapping to a large unsigned number.
  w.be32(source->getCreateSec() < 0 ? 0 : static_cast<uint32_t>(source->getCreateSec()));  // 12
  w.be32(source->getExpireSec() < 0 ? 0 : static_cast<uint32_t>(source->getExpireSec()));  // 13
  text(utf8(source->getFileName()), 200);                                 // 14
  text(utf8(source->getCreatedBy()), 100);                                // 15
  w.be64(source->getOriginalLen());                                       // 16
  w.u8(source->getWriteDisc() ? 1 : 0);                                   // 17
  // Values above 255 are sent as 255, which getSource() turns into 300.
  w.u8(source->getPISec() >= 255 ? 255 : source->getPISec());             // 18
  // A zero byte, which the reader takes as the length of an empty text.
  w.u8(0);                                                                // 19
  lowByteText(source->getDistTag());                                      // 20
  w.be32(source->getStep());                                              // 21
  w.u8(source->getBEncry() ? 1 : 0);                                      // 22
  w.u8(source->getBPasswordProtected() ? 1 : 0);                          // 23
  w.be64(source->getSRCEncryFileLen());                                   // 24
  w.u8(static_cast<uint32_t>(source->getEncryMode()));                    // 25
  w.u8(static_cast<uint32_t>(source->getEncryType()));                    // 26
  {
    ACE_Message_Block& key = source->getEncryBLK();                       // 27
    blob(key.rd_ptr(), key.length());
  }
  {
    const std::string encry = source->getEncryUUID();                     // 28
    blob(encry.data(), encry.size());
    const std::string original = source->getOriginalUUID();               // 29
    blob(original.data(), original.size());
  }
  w.u8(source->getBMulfile() ? 1 : 0);                                    // 30
  w.be32(source->getRegionCode());                                        // 31

  if (overLimit) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 10);
    return;
  }
  if (plain.size() > kSourceRecord) {
    // Leaving items out would give a record no reader can parse.
    ACE_ERROR((LM_ERROR, "[ProtoAny::set]source record of %d bytes over its limit of %d, uuid:%C\n",
               static_cast<int>(plain.size()), static_cast<int>(kSourceRecord), source->getUUID().c_str()));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 10);
    return;
  }
  // zlib adds a header and a checksum, so a plain record near 1024 bytes that hardly shrinks can
  // fail to fit here. compress2 then returns an error and the record is dropped.
  unsigned char packed[kSourceRecord];
  // Passes the room available to compress2 and comes back as the number of bytes written.
  uLongf packedLen = sizeof packed;
  const int rc = compress2(packed, &packedLen, reinterpret_cast<const Bytef*>(plain.data()),
                           static_cast<uLong>(plain.size()), 9);
  if (rc != Z_OK) {
    ACE_ERROR((LM_ERROR, "[ProtoAny::set]source record does not compress into %d bytes (zlib %d), uuid:%C\n",
               static_cast<int>(kSourceRecord), rc, source->getUUID().c_str()));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 10);
    return;
  }
  ACE_Message_Block* mb = newBlock(packedLen + 1);
  mb->copy(reinterpret_cast<const char*>(packed), packedLen);
  adopt(mb);
}

// ---- node-form getters

template <class Fn>
void ProtoAny::readNodes(Fn fn) {
  {
    // The decoder reads block_ in place, so it is given its own scope and ends before the read
    // position moves. The callback must copy out what it needs.
    XMLProtocolInput in(block_);
    fn(in.getNodeList());
  }
  // Read in place: whatever the decoder made of it, the bytes are spent.
  block_->rd_ptr(block_->wr_ptr());
}

// A one-time read, as in the other node-form getters: readNodes() spends the bytes even when the
// list is empty, so a second call returns 0.
uint8_t ProtoAny::getUINT8() {
  uint8_t v = 0;
  if (!hasUnread()) return v;
  readNodes([&v](std::vector<XMLNode*>& nodes) {
    if (nodes.empty())
      fail("[ProtoAny::getUINT8]Unexpected ended \n");
    else
      v = nodes[0]->getUINT8();
  });
  return v;
}

uint16_t ProtoAny::getUINT16() {
  uint16_t v = 0;
  if (!hasUnread()) return v;
  readNodes([&v](std::vector<XMLNode*>& nodes) {
    if (nodes.empty())
      fail("[ProtoAny::getUINT16]Unexpected ended \n");
    else
      v = nodes[0]->getUINT16();
  });
  return v;
}

uint32_t ProtoAny::getUINT32() {
  uint32_t v = 0;
  if (!hasUnread()) return v;
  readNodes([&v](std::vector<XMLNode*>& nodes) {
    if (nodes.empty())
      fail("[ProtoAny::getUINT32]Unexpected ended \n");
    else
      v = nodes[0]->getUINT32();
  });
  return v;
}

uint64_t ProtoAny::getUINT64() {
  uint64_t v = 0;
  if (!hasUnread()) return v;
  readNodes([&v](std::vector<XMLNode*>& nodes) {
    if (nodes.empty())
      fail("[ProtoAny::getUINT64]Unexpected ended \n");
    else
      v = nodes[0]->getUINT64();
  });
  return v;
}

std::string ProtoAny::getSTR() {
  std::string s;
  // The type matters here because ids and plain texts are read differently. With any other type
  // the call returns an empty string and spends nothing.
  if (!hasUnread() || (tid_ != PROTO_STR && tid_ != PROTO_ID)) return s;
  const bool isId = tid_ == PROTO_ID;
  readNodes([&s, isId](std::vector<XMLNode*>& nodes) {
    if (nodes.empty()) {
      fail("[ProtoAny::getSTR]Unexpected ended \n");
      return;
    }
    XMLNode* n = nodes[0];
    if (!isId) {
      s = n->getString();
      return;
    }
    // Only byte and narrow buffers hold the id's bytes.
    if ((n->getType() != XMLNode::TYPE_BYTE && n->getType() != XMLNode::TYPE_CHAR) || n->getCharValue() == nullptr)
      return;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(n->getCharValue());
    const int len = n->getValueLen();
    // The name written by set() selects the form. Under "S", 20 bytes give 40 hex digits and are
    // returned as hex, while 16 bytes give 32 digits and are turned into UUID text. Other lengths
    // give an empty string.
    if (std::strcmp(n->getName(), "S") == 0) {
      std::string hex = bytesToHex(bytes, static_cast<unsigned>(len));
      if (hex.size() == 40)
        s = hex;
      else if (hex.size() == 32)
        bytesToUuid(bytes, s);
    } else if (std::strcmp(n->getName(), "U") == 0 && len == 16) {
      bytesToUuid(bytes, s);
    }
  });
  return s;
}

std::wstring ProtoAny::getWSTR() {
  std::wstring s;
  if (!hasUnread()) return s;
  readNodes([&s](std::vector<XMLNode*>& nodes) {
    if (nodes.empty())
      fail("[ProtoAny::getWSTR]Unexpected ended \n");
    else
      s = nodes[0]->getWString();
  });
  return s;
}

Proto_Addr ProtoAny::getProtoAddr() {
  Proto_Addr a;
  if (!hasUnread()) return a;
  readNodes([&a](std::vector<XMLNode*>& nodes) {
    // All three leaves must be there; otherwise the address keeps its default state and an error
    // is recorded.
    if (nodes.size() < 3) {
      fail("[ProtoAny::getProtoAddr]Unexpected ended \n");
      return;
    }
    a.setIP(nodes[0]->getUINT32());
    a.setTCPPort(nodes[1]->getUINT16());
    a.setUDPPort(nodes[2]->getUINT16());
  });
  return a;
}

void ProtoAny::getInetAddr(ACE_INET_Addr& out) {
  if (!hasUnread()) return;
  readNodes([&out](std::vector<XMLNode*>& nodes) {
    if (nodes.size() < 2) {
      fail("[ProtoAny::getInetAddr]Unexpected ended \n");
      return;
    }
    // The 1 tells ACE that port and IP are in host byte order and need converting. The port comes
    // first in this call but second on the wire.
    out.set(nodes[1]->getUINT16(), nodes[0]->getUINT32(), 1, 0);
  });
}

// Clears out first, so an empty value or one that fails at once leaves the default range. A
// failure at second leaves first already filled in.
void ProtoAny::getIndexTandem(IndexTandem& out) {
  out = IndexTandem();
  if (!hasUnread()) return;
  static const char* kEnded = "[ProtoAny::getIndexTandem]Unexpected ended \n";
  ByteReader c(block_->rd_ptr(), block_->length());
  // The bytes are marked as spent before parsing, so a broken range is not read again. The reader
  // c keeps its own view of them.
  block_->rd_ptr(block_->wr_ptr());
  uint8_t flags = 0;
  // One flag byte plus numbers of 4 or 8 bytes gives a length of 5, 9, 13 or 17, each with
  // remainder 1 when divided by 4. Other remainders cannot be a range.
  if (c.remaining() % 4 != 1 || !c.u8(flags)) {
    fail(kEnded);
    return;
  }
  const bool bigFirst = (flags & 0xFE) != 0;
  const bool bigSecond = (flags & 0x01) != 0;
  if (c.remaining() < (bigFirst ? 8u : 4u)) {
    fail(kEnded);
    return;
  }
  out.first = takeNumber(c, bigFirst);
  // Five bytes with flags 0, or nine with flags 2, end right after first. The result then has
  // second equal to first.
  if (c.remaining() == 0) {
    // The short form of older senders: a range of one piece.
    if (bigSecond)
      fail(kEnded);
    else
      out.second = out.first;
    return;
  }
  if (c.remaining() < (bigSecond ? 8u : 4u)) {
    fail(kEnded);
    return;
  }
  out.second = takeNumber(c, bigSecond);
}

// ---- raw-list getters

namespace {

// The count, then the elements; read stops at the first element take() refuses.
// Complete: the block's read position stays; stopped: it is left at the stop.
template <class T, class Take>
void takeList(ACE_Message_Block* b, std::vector<T>& out, const char* ended, bool silentStop, Take take) {
  ByteReader c(b->rd_ptr(), b->length());
  uint16_t count = 0;
  if (!c.be16(count)) {
    fail(ended);
    return;
  }
  for (uint16_t i = 0; i < count; ++i) {
    // The offset is noted before the element is tried, so a stop leaves the block at the start of
    // the refused element and not in the middle of it.
    const size_t at = b->length() - c.remaining();
    if (!take(c, out)) {
      if (!silentStop) fail(ended);
      b->rd_ptr(at);
      return;
    }
  }
}

}  // namespace

// Like the other list getters, this one appends to out without clearing it, and keeps the elements
// read before a stop.
void ProtoAny::getUINT8Vec(std::vector<uint8_t>& out) {
  if (!hasUnread()) return;
  takeList(block_, out, "[ProtoAny::getUINT8Vec]Unexpected ended \n", false, [](ByteReader& c, std::vector<uint8_t>& o) {
    uint8_t v = 0;
    if (!c.u8(v)) return false;
    o.push_back(v);
    return true;
  });
}

void ProtoAny::getUINT16Vec(std::vector<uint16_t>& out) {
  if (!hasUnread()) return;
  takeList(block_, out, "[ProtoAny::getUINT16Vec]Unexpected ended \n", false,
           [](ByteReader& c, std::vector<uint16_t>& o) {
             uint16_t v = 0;
             if (!c.be16(v)) return false;
             o.push_back(v);
             return true;
           });
}

void ProtoAny::getUINT32Vec(std::vector<uint32_t>& out) {
  if (!hasUnread()) return;
  takeList(block_, out, "[ProtoAny::getUINT32Vec]Unexpected ended \n", false,
           [](ByteReader& c, std::vector<uint32_t>& o) {
             uint32_t v = 0;
             if (!c.be32(v)) return false;
             o.push_back(v);
             return true;
           });
}

void ProtoAny::getProtoAddrVec(std::vector<Proto_Addr>& out) {
  if (!hasUnread()) return;
  takeList(block_, out, "[ProtoAny::getProtoAddrVec]Unexpected ended \n", false,
           [](ByteReader& c, std::vector<Proto_Addr>& o) {
             // takeAddr() does not report missing bytes, so all eight are checked first.
             if (c.remaining() < 8) return false;
             o.push_back(takeAddr(c));
             return true;
           });
}

void ProtoAny::getInetAddrVec(std::vector<ACE_INET_Addr>& out) {
  if (!hasUnread()) return;
  takeList(block_, out, "[ProtoAny::getInetAddrVec]Unexpected ended \n", false,
           [](ByteReader& c, std::vector<ACE_INET_Addr>& o) {
             uint32_t ip = 0;
             uint16_t port = 0;
             if (c.remaining() < 6 || !c.be32(ip) || !c.be16(port)) return false;
             o.push_back(ACE_INET_Addr(port, ip));
             return true;
           });
}

void ProtoAny::getIndexTandemVec(std::vector<IndexTandem>& out) {
  if (!hasUnread()) return;
  // The true makes a range cut short end the list without a log entry or an error code. A missing
  // count is still reported.
  takeList(block_, out, "[ProtoAny::getIndexTandemVec]Unexpected ended \n", true,
           [](ByteReader& c, std::vector<IndexTandem>& o) {
             IndexTandem r;
             if (!takeRange(c, r)) return false;
             o.push_back(r);
             return true;
           });
}

void ProtoAny::getUUIDVec(std::vector<std::string>& out) {
  if (!hasUnread()) return;
  takeList(block_, out, "[ProtoAny::getUUIDVec]Unexpected ended \n", false,
           [](ByteReader& c, std::vector<std::string>& o) {
             uint8_t marker = 0;
             if (!c.u8(marker)) return false;
             // An entry without an id counts as an element but adds nothing, so out can grow by
             // less than the count on the wire.
             if (marker != 'U' && marker != 'S') return true;
             const size_t n = marker == 'U' ? 16 : 20;
             const unsigned char* bytes = nullptr;
             if (!c.view(bytes, n)) return false;
             std::string id;
             if (marker == 'U')
               bytesToUuid(bytes, id);
             else
               id = bytesToHex(bytes, 20);
             o.push_back(id);
             return true;
           });
}

// The new node goes into out before parsing and stays there if the record is refused, holding
// whatever was read up to that point. The block's read position does not move.
void ProtoAny::getNode(const RSVec& rs, NodeSmartPt& out) {
  if (!hasUnread()) return;
  NodeInformation* node = new NodeInformation();
  out.setNode(node, false);
  ByteReader c(block_->rd_ptr(), block_->length());
  takeNode(c, rs, node);
}

void ProtoAny::getNodeVec(const RSVec& rs, std::vector<NodeSmartPt>& out) {
  if (!hasUnread()) return;
  ByteReader c(block_->rd_ptr(), block_->length());
  uint16_t count = 0;
  if (!c.be16(count)) {
    fail("[ProtoAny::getNodeVec]Unexpected ended \n");
    return;
  }
  for (uint16_t i = 0; i < count; ++i) {
    // Only complete nodes reach out. At the first refused one the block is left at that record's
    // start and the rest of the list is not read.
    const size_t at = block_->length() - c.remaining();
    NodeSmartPt holder;
    holder.setNode(new NodeInformation(), false);
    if (!takeNode(c, rs, holder.node())) {
      block_->rd_ptr(at);
      return;
    }
    out.push_back(holder);
  }
}

// ---- source record

void ProtoAny::getSource(Source& out) {
  if (!hasUnread()) return;
  // The record never inflates past its buffer, whatever the stream announces.
  unsigned char plain[kSourceRecord];
  // Holds the buffer's size going in and the record's length coming out. If the data is damaged or
  // would need more than 1024 bytes, the call ends here silently and out is unchanged.
  uLongf plainLen = sizeof plain;
  if (uncompress(plain, &plainLen, reinterpret_cast<const Bytef*>(block_->rd_ptr()),
                 static_cast<uLong>(block_->length())) != Z_OK)
    return;

  // Items go into out as they are read, so a record that ends early leaves the earlier ones set.
  // Whether setOK() was reached tells a usable record from a broken one.
  ByteReader c(plain, plainLen);
  static const char* kEnded = "[ProtoAny::getSource]Unexpected ended \n";
  std::string t;
  uint8_t v8 = 0;
  uint16_t v16 = 0;
  uint32_t v32 = 0;
  uint64_t v64 = 0;
  // Items 1 to 18 are in every record; a missing one is an error, a text over its limit ends silently.
  auto text = [&](size_t limit) -> bool {
    switch (takeText(c, limit, t)) {
      case TEXT_OK: return true;
      case TEXT_MISSING: fail(kEnded); return false;
      default: return false;
    }
  };
  auto wide = [&t]() { return zv::platform::fromUtf8(t); };

  if (!c.be32(v32)) return fail(kEnded);
  out.setBitRate(v32);                                        // 1
  if (!text(200)) return;                                     // 2
  out.setURL(wide().c_str());
  if (!c.skip(1)) return fail(kEnded);                        // 3
  if (!c.u8(v8)) return fail(kEnded);
  out.setCfgNum(v8);                                          // 4
  if (!c.u8(v8)) return fail(kEnded);
  out.setSourceType(v8);                                      // 5
  if (!text(100)) return;                                     // 6
  out.setName(wide().c_str());
  if (!text(0)) return;                                       // 7
  out.setMtnBy(t.c_str());
  if (!c.be16(v16)) return fail(kEnded);
  // Provisional: the 16-bit region stands only if item 31 is absent.
  out.setRegionCode(v16);                                     // 8
  if (!c.skip(8)) return fail(kEnded);                        // 9
  if (!text(100)) return;                                     // 10
  out.setStrAttrEx(t.c_str());
  if (!text(200)) return;                                     // 11
  out.setStrOtherURL(wide().c_str());
  if (!c.be32(v32)) return fail(kEnded);
  out.setCreateSec(static_cast<long>(v32));                   // 12
  if (!c.be32(v32)) return fail(kEnded);
  out.setExpireSec(static_cast<long>(v32));                   // 13
  if (!text(200)) return;                                     // 14
  out.setFileName(wide().c_str(), false);
  if (c.remaining() < 1) return fail(kEnded);                 // 15: a text cut short ends silently
  if (takeText(c, 100, t) != TEXT_OK) return;
  out.setCreatedBy(wide().c_str());
  if (!c.be64(v64)) return fail(kEnded);
  out.setOriginalLen(v64);                                    // 16
  if (!c.u8(v8)) return fail(kEnded);
  out.setWriteDisc(v8 != 0);                                  // 17
  if (!c.u8(v8)) return fail(kEnded);
  const uint8_t piSec = v8;                                   // 18
  // Values up to 200 are kept and larger ones all become 300. A sender's 300 arrives as 255 and is
  // restored to 300; a 220 also becomes 300.
  out.setPISec(piSec > 200 ? 300 : piSec);

  // Older senders end early from here on: stop at the first item not complete.
  if (takeText(c, 0, t) != TEXT_OK) return;                   // 19, reserved
  // A record may end cleanly after item 19, 20 or 21 and still reach setOK(). A record that ends
  // before item 19 does not.
  if (c.remaining() == 0) return out.setOK();
  if (takeText(c, 0, t) != TEXT_OK) return;                   // 20
  out.setDistTag(t.c_str());
  if (!c.be32(v32)) return out.setOK();
  out.setStep(v32);                                           // 21
  if (!c.u8(v8)) return out.setOK();
  out.setBEncry(v8 != 0);                                     // 22
  // Once item 22 is there, items 23 to 30 must all follow; if one is missing, the call returns
  // without setOK().
  if (!c.u8(v8)) return;
  out.setBPasswordProtected(v8 != 0);                         // 23
  if (!c.be64(v64)) return;
  out.setSRCEncryFileLen(v64);                                // 24
  if (!c.u8(v8)) return;
  out.setEncryMode(static_cast<P2P::SecurityAPI::SessionKey::SESSIONKEYMODE>(v8));  // 25
  if (!c.u8(v8)) return;
  out.setEncryType(static_cast<P2P::SecurityAPI::SessionKey::SESSIONKEYTYPE>(v8));  // 26
  if (!takeBlob(c, t)) return;                                // 27
  // A key larger than the key block is refused (logged) and ends the record.
  if (out.setEncryBLK(const_cast<char*>(t.data()), static_cast<int>(t.size())) < 0) return;
  if (!takeBlob(c, t)) return;                                // 28
  // Passing c_str() ends the text at its first zero byte, whatever length the blob had. The same
  // holds for item 29.
  out.setEncryUUID(t.c_str());
  if (!takeBlob(c, t)) return;                                // 29
  out.setOriginalUUID(std::string(t.c_str()));
  if (!c.u8(v8)) return;
  out.setBMulfile(v8 != 0);                                   // 30
  // Comes before item 31, so a record without the full region still counts as complete.
  out.setOK();
  if (c.be32(v32)) out.setRegionCode(v32);                    // 31
}

}  // namespace Network
}  // namespace P2P
