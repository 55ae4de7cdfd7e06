#ifndef ZV_NETWORK_PROTOANY_H
#define ZV_NETWORK_PROTOANY_H

// One typed field value of a coded command: a type id and the value already
// encoded in a message block. Setting a value encodes it at once; the getters
// decode that block. Integers inside node forms are little-endian (the node
// codec's default); the raw forms (lists, node and range records, the source
// record) are plain big-endian bytes.
//
// Sharing: copies, getMB() and the blocks given to setMB() are duplicates of
// one reference-counted data block. Every data block a value holds gets the one
// process-wide lock lock_protoany_mb_adapter_ as its locking strategy, so that
// duplicating and releasing shared blocks is safe from any thread.
//
// NOT thread safe: a ProtoAny is used by one thread at a time. The node-form
// getters consume the block (a second call answers the empty result), so each
// received field is read once.

#include <ace/INET_Addr.h>
#include <ace/Lock_Adapter_T.h>
#include <ace/Thread_Mutex.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Private_Network/IndexTandem.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Network/Proto_Addr.h"

class ACE_Message_Block;

namespace P2P {
namespace Network {

class NodeInformation;
class Source;
class XMLNode;
class XMLProtocolOutput;

// Wire type codes of a value; the schema of each command names one per field.
enum PROTO_TID {
  PROTO_NONE = 0,
  PROTO_UINT8 = 1,
  PROTO_UINT16 = 2,
  PROTO_UINT32 = 3,
  PROTO_UINT64 = 4,
  PROTO_STR = 5,
  PROTO_WSTR = 6,
  PROTO_ID = 7,
  PROTO_ADDR = 8,
  PROTO_UINT16_VEC = 9,
  PROTO_UINT32_VEC = 10,
  PROTO_NODE = 11,
  PROTO_NODE_VEC = 12,
  PROTO_ID_VEC = 13,
  PROTO_ADDR_VEC = 14,
  PROTO_INET_ADDR = 15,
  PROTO_INET_ADDR_VEC = 16,
  PROTO_INDEX_TANDEM = 17,
  PROTO_INDEX_TANDEM_VEC = 18,
  PROTO_BYTES = 19,
  PROTO_SOURCE = 20,
  PROTO_UINT8_VEC = 21
};

class ProtoAny {
 public:
  typedef std::vector<Proto_Addr> RSVec;
  typedef std::vector<XMLNode*>::iterator NodeIterator;

  // Guards the reference counts of every data block any value holds.
  static ACE_Lock_Adapter<ACE_Thread_Mutex> lock_protoany_mb_adapter_;

  // Type id 0, no block.
  ProtoAny();
  // Each: type id 0 and no block, then the set() of the same arguments.
  explicit ProtoAny(uint8_t v);
  explicit ProtoAny(uint16_t v);
  explicit ProtoAny(uint32_t v);
  explicit ProtoAny(uint64_t v);
  ProtoAny(const char* text, bool isId);
  explicit ProtoAny(const wchar_t* text);
  explicit ProtoAny(const Proto_Addr& addr);
  explicit ProtoAny(const std::vector<uint16_t>& v);
  explicit ProtoAny(const std::vector<uint32_t>& v);
  ProtoAny(const RSVec& rs, NodeInformation* node);
  ProtoAny(const RSVec& rs, const std::vector<NodeSmartPt>& nodes);
  ProtoAny(const std::vector<std::string>& ids, uint32_t size);
  explicit ProtoAny(const std::vector<Proto_Addr>& addrs);
  explicit ProtoAny(const ACE_INET_Addr& addr);
  explicit ProtoAny(const std::vector<ACE_INET_Addr>& addrs);
  explicit ProtoAny(const IndexTandem& range);
  explicit ProtoAny(const std::vector<IndexTandem>& ranges);
  explicit ProtoAny(ACE_Message_Block* mb);
  explicit ProtoAny(Source* source);
  explicit ProtoAny(const std::vector<uint8_t>& v);

  // Same type id, a duplicate of other's block.
  ProtoAny(const ProtoAny& other);
  // Releases the own block, then takes other's type id and a duplicate of its block.
  ProtoAny& operator=(const ProtoAny& other);
  ~ProtoAny();

  // Type id 0 and no block, releasing nothing: only for raw storage.
  void init();
  PROTO_TID getTid() const { return static_cast<PROTO_TID>(tid_); }
  // Compare the type ids only, never the values.
  bool operator==(const ProtoAny& other) const { return tid_ == other.tid_; }
  bool operator<(const ProtoAny& other) const { return tid_ < other.tid_; }

  // Type id := id and the value shares mb's bytes (a chain is first copied
  // into one block); null holds no block. The caller keeps mb.
  void setMB(PROTO_TID id, ACE_Message_Block* mb);
  // A new duplicate of the block, which the caller releases; null without one.
  ACE_Message_Block* getMB() const;
  // When the block holds unread bytes: out gets a new data block of that
  // length + 1 holding a copy of them. Otherwise out is left alone.
  void getMB(ACE_Message_Block& out) const;

  // Appends the unread bytes as one unnamed byte-string leaf; nothing without a block.
  void encoded(XMLProtocolOutput& out) const;
  // Type id := id; takes the node at first (advancing first) and adopts its
  // byte or text buffer as the value block (clearing the node's delete flag).
  // A node of another kind leaves the value without a block. false, logged,
  // when first == last.
  bool decoded(PROTO_TID id, NodeIterator& first, NodeIterator& last);

  // Setters: each sets the type id, releases the old block and holds the new
  // encoding. Lists are written into fixed blocks and cut when the block
  // fills; a cut list states the count actually written and reports the cut
  // through the thread's last error {TYPE_NETWORK, 10} and a log line.
  void set(uint8_t v);
  void set(uint16_t v);
  void set(uint32_t v);
  void set(uint64_t v);
  // isId: a 36-character UUID or a 40-digit hex id, sent in binary; any other
  // text gives an empty value. Otherwise narrow text. Null counts as empty.
  void set(const char* text, bool isId);
  void set(const wchar_t* text);
  void set(const Proto_Addr& addr);
  void set(const std::vector<uint16_t>& v);
  void set(const std::vector<uint32_t>& v);
  // One node record of node for rs; null gives an empty value. A node whose
  // tag for rs is empty is first given "UNK" for rs.
  void set(const RSVec& rs, NodeInformation* node);
  // Holders without a node are left out (and not counted).
  void set(const RSVec& rs, const std::vector<NodeSmartPt>& nodes);
  // size is the block size (callers pass 1024); below 1024 nothing at all happens.
  void set(const std::vector<std::string>& ids, uint32_t size);
  void set(const std::vector<Proto_Addr>& addrs);
  void set(const ACE_INET_Addr& addr);
  void set(const std::vector<ACE_INET_Addr>& addrs);
  void set(const IndexTandem& range);
  void set(const std::vector<IndexTandem>& ranges);
  // mb not null: the value shares mb's bytes (a chain is copied into one block).
  void set(ACE_Message_Block* mb);
  // source not null: its compressed record. A record over its limits (a text
  // too long, more than 1024 bytes plain or compressed) keeps the old block,
  // with type id 20 all the same.
  void set(Source* source);
  void set(const std::vector<uint8_t>& v);

  // Getters: the empty result, without error, when there is no block or no
  // unread byte. Errors log a line and set the thread's last error
  // {TYPE_NETWORK, 10}. The node-form getters and getIndexTandem consume the
  // block; the list getters leave it unread when they complete and where they
  // stopped when they fail.
  uint8_t getUINT8();
  uint16_t getUINT16();
  uint32_t getUINT32();
  uint64_t getUINT64();
  std::string getSTR();
  std::wstring getWSTR();
  Proto_Addr getProtoAddr();
  void getInetAddr(ACE_INET_Addr& out);
  // out := {0, 0}, then the record's parts; a record that announces more
  // parts than it holds stops at the missing one (logged).
  void getIndexTandem(IndexTandem& out);
  // Elements are appended to out; those read before an error stay.
  void getUINT8Vec(std::vector<uint8_t>& out);
  void getUINT16Vec(std::vector<uint16_t>& out);
  void getUINT32Vec(std::vector<uint32_t>& out);
  void getProtoAddrVec(std::vector<Proto_Addr>& out);
  void getInetAddrVec(std::vector<ACE_INET_Addr>& out);
  void getIndexTandemVec(std::vector<IndexTandem>& out);
  void getUUIDVec(std::vector<std::string>& out);
  // A new NodeInformation, handed to out, filled from one node record for rs;
  // out keeps it even when the record is refused.
  void getNode(const RSVec& rs, NodeSmartPt& out);
  // Appends one new node per record; stops at (and drops) a refused one.
  void getNodeVec(const RSVec& rs, std::vector<NodeSmartPt>& out);
  // Inflates (at most 1024 bytes) and applies the record's items to out in
  // order; a stream that does not inflate leaves out unchanged.
  void getSource(Source& out);

  void dump() const {}

 private:
  // Releases the old block and holds mb (whose reference the caller hands over).
  void adopt(ACE_Message_Block* mb);
  // Writes nodes through a node encoder and adopts the result.
  void adoptNodes(XMLNode** nodes, int count);
  // A new block of size bytes under the shared lock.
  static ACE_Message_Block* newBlock(size_t size);
  bool hasUnread() const;
  // Decodes the block in place; the caller deletes nothing (the decoder owns the nodes).
  template <class Fn>
  void readNodes(Fn fn);

  int32_t tid_;
  ACE_Message_Block* block_;
};

}  // namespace Network
}  // namespace P2P

#endif
