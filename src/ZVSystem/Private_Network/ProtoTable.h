#ifndef ZV_NETWORK_PROTOTABLE_H
#define ZV_NETWORK_PROTOTABLE_H

// One coded command's parameter table: typed values filed by 16-bit field id,
// with the command's family prefix, id and protocol version. It writes and
// reads one parameter group at a time through the schema of ProtoUtil.
//
// Ownership: the table owns every value filed in it and deletes it when the
// value is replaced, the table is cleared or destroyed. A copy holds copies of
// the values (each sharing its source's data block), never the same objects.
//
// NOT thread safe: a table lives inside its command, which one thread at a
// time builds, sends or reads.

#include <cstdint>
#include <map>
#include <vector>

#include "Private_Network/ProtoAny.h"

namespace P2P {
namespace Network {

class XMLNode;
class XMLProtocolOutput;

class ProtoTable {
 public:
  typedef std::vector<XMLNode*>::iterator NodeIterator;

  // Empty, with version, prefix and command id 0.
  ProtoTable();
  ProtoTable(const ProtoTable& other);
  ProtoTable& operator=(const ProtoTable& other);
  ~ProtoTable();

  void setProtoVer(uint16_t protoVer) { m_protoVer = protoVer; }
  void setIdPre(uint8_t idPre) { m_idPre = idPre; }
  void setCmdID(uint16_t cmdID) { m_cmdID = cmdID; }
  uint16_t getProtoVer() const { return m_protoVer; }
  uint8_t getIdPre() const { return m_idPre; }
  uint16_t getCmdID() const { return m_cmdID; }

  // Files value under fieldId, deleting the value filed there before. The
  // table owns value from now on (null files nothing and only removes).
  void setField(uint16_t fieldId, ProtoAny* value);
  // The value filed under fieldId, or null; the table keeps it.
  ProtoAny* getField(uint16_t fieldId);
  uint32_t getFieldSize() const { return static_cast<uint32_t>(m_fields.size()); }
  // Deletes every value.
  void clear();

  // Writes one group: an 8-bit node with the number of ids, then each field's
  // value. A field of the group that is not set (no value, or a value without
  // a block) writes nothing more and clears out's good bit (logged): the
  // command is not sent. An empty value (an empty byte block or text) is set.
  void encoded(XMLProtocolOutput& out, std::vector<uint16_t>& ids);
  // Reads one group from [first, last), advancing first past what it used,
  // after clearing the table. Tolerates a shorter group from a sender older
  // than the local version of the command; never consumes nodes beyond the
  // group. false (logged) rejects the whole command.
  bool decoded(NodeIterator& first, NodeIterator& last, std::vector<uint16_t>& ids);

 private:
  void copyFrom(const ProtoTable& other);

  std::map<uint16_t, ProtoAny*> m_fields;
  uint16_t m_protoVer;
  uint8_t m_idPre;
  uint16_t m_cmdID;
};

}  // namespace Network
}  // namespace P2P

#endif
