#ifndef ZV_TESTS_SWITCHLARGEST_H
#define ZV_TESTS_SWITCHLARGEST_H

// The switch family's commands at their largest: every field of the row a
// command's type selects is replaced, by its type, with the biggest value the
// system puts there: a full 1024-byte Source record, 41 40-character ids (all a
// 1024-byte uuid list takes), 15 nodes, 1024 bytes for a byte block (above the
// 100-range piece-index set block, the link-information block and the relay
// report's answer block), lists filling their 1024-byte blocks, 1024-byte
// texts. Shared by the size check and the exchange between two nodes.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdCodedBase.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Network/ProtoTable.h"
#include "Private_Network/ProtoUtil.h"
#include "common/LogCapture.h"
#include "common/SwitchSamples.h"

namespace zvtest {
namespace sw {

using P2P::Network::ProtoAny;
using P2P::Network::ProtoTable;

// Reaches the one table of a command, to read, count and replace fields.
struct TablePeek : P2P::Network::CmdCodedBase {
  static ProtoTable& of(Command* cmd) {
    P2P::Network::CmdCodedBase* coded = dynamic_cast<P2P::Network::CmdCodedBase*>(cmd);
    return (coded->*(&TablePeek::getProtoTable))(P2P::Network::PROTO_PARA_REQUEST);
  }
};

// The field ids of the row the command's type selects, in wire order.
inline std::vector<uint16_t> rowFields(Command* cmd) {
  std::vector<uint16_t> out;
  const P2P::Network::ProtoParaList* list =
      P2P::Network::ProtoUtil::instance()->getProtoPara(3, cmd->getCommandID(), cmd->getType());
  if (list == nullptr || list->empty()) return out;
  for (int i = 0; i < P2P::Network::ProtoPara::MAX_FIELDS && list->front().fieldIDs[i] != 0; ++i) {
    out.push_back(list->front().fieldIDs[i]);
  }
  return out;
}

// The bytes a field's value holds; empty for a missing field.
inline std::string fieldBytes(ProtoTable& table, uint16_t id) {
  ProtoAny* v = table.getField(id);
  if (v == nullptr) return std::string();
  ACE_Message_Block* mb = v->getMB();
  if (mb == nullptr) return std::string();
  std::string out(mb->rd_ptr(), mb->length());
  mb->release();
  return out;
}

// The longest prefix of v a list block takes: the codec's own cut, read back.
template <class T>
std::vector<T> fitted(const std::vector<T>& v, void (ProtoAny::*get)(std::vector<T>&)) {
  LogCapture quiet;  // the cut is logged
  ProtoAny value(v);
  std::vector<T> out;
  (value.*get)(out);
  return out;
}

inline std::vector<std::string> largestIdList() {
  std::vector<std::string> ids;
  for (int i = 0; i < 41; ++i) {
    char id[41];
    snprintf(id, sizeof id, "%08x%032x", i, 0);
    ids.push_back(id);
  }
  return ids;
}

inline std::vector<NodeSmartPt> largestNodeList() {
  std::vector<NodeSmartPt> nodes;
  for (int i = 0; i < 15; ++i) {
    char id[37];
    snprintf(id, sizeof id, "%08x-4a5b-6c7d-8e9f-0a1b2c3d4e5f", i);
    nodes.push_back(node(id));
  }
  return nodes;
}

// The largest value of the field id's type; null for a type the family does not use.
inline ProtoAny* largestValue(uint16_t id) {
  using namespace P2P::Network;
  const std::string text(1024, 't');
  switch (ProtoUtil::instance()->getTID(3, id)) {
    case PROTO_UINT8: return new ProtoAny(std::numeric_limits<uint8_t>::max());
    case PROTO_UINT16: return new ProtoAny(std::numeric_limits<uint16_t>::max());
    case PROTO_UINT32: return new ProtoAny(std::numeric_limits<uint32_t>::max());
    case PROTO_UINT64: return new ProtoAny(std::numeric_limits<uint64_t>::max());
    case PROTO_STR: return new ProtoAny(text.c_str(), false);
    case PROTO_WSTR: return new ProtoAny(std::wstring(341, L'\u57df').c_str());
    case PROTO_ID: return new ProtoAny(kSource, true);
    case PROTO_ADDR: return new ProtoAny(addr("255.255.255.254:65535:65535"));
    case PROTO_UINT16_VEC:
      return new ProtoAny(fitted(std::vector<uint16_t>(1024, 0xFFFF), &ProtoAny::getUINT16Vec));
    case PROTO_UINT32_VEC:
      return new ProtoAny(fitted(std::vector<uint32_t>(1024, 0xFFFFFFFF), &ProtoAny::getUINT32Vec));
    case PROTO_UINT8_VEC: return new ProtoAny(fitted(std::vector<uint8_t>(1024, 0xFF), &ProtoAny::getUINT8Vec));
    case PROTO_NODE: return new ProtoAny(rs(), node(kNodeUUID).node());
    case PROTO_NODE_VEC: return new ProtoAny(rs(), largestNodeList());
    case PROTO_ID_VEC: return new ProtoAny(largestIdList(), SwitchCmdField::UUID_LIST_BLOCK);
    case PROTO_ADDR_VEC:
      return new ProtoAny(fitted(std::vector<Proto_Addr>(1024, addr("255.255.255.254:65535:65535")),
                                 &ProtoAny::getProtoAddrVec));
    case PROTO_INET_ADDR: return new ProtoAny(inet(0x7FFFFFFE, 65535));
    case PROTO_INET_ADDR_VEC:
      return new ProtoAny(
          fitted(std::vector<ACE_INET_Addr>(1024, inet(0x7FFFFFFE, 65535)), &ProtoAny::getInetAddrVec));
    case PROTO_INDEX_TANDEM: return new ProtoAny(IndexTandem(1ull << 40, (1ull << 40) + 16));
    case PROTO_INDEX_TANDEM_VEC:
      return new ProtoAny(fitted(std::vector<IndexTandem>(1024, IndexTandem(1ull << 40, (1ull << 40) + 16)),
                                 &ProtoAny::getIndexTandemVec));
    case PROTO_BYTES: {
      ACE_Message_Block* mb = block(text.data(), text.size());
      ProtoAny* v = new ProtoAny(mb);
      mb->release();
      return v;
    }
    case PROTO_SOURCE: {
      Source s;
      fillFullSource(s);
      return new ProtoAny(&s);
    }
    default: return nullptr;
  }
}

// cmd with every field of its row at its largest.
inline Command* largest(Command* cmd) {
  ProtoTable& table = TablePeek::of(cmd);
  for (uint16_t id : rowFields(cmd)) table.setField(id, largestValue(id));
  return cmd;
}

// True when b holds every field of a's row with the same bytes.
inline bool sameFields(Command* a, Command* b, std::string* which = nullptr) {
  for (uint16_t id : rowFields(a)) {
    ProtoTable& ta = TablePeek::of(a);
    ProtoTable& tb = TablePeek::of(b);
    if (tb.getField(id) == nullptr || fieldBytes(ta, id) != fieldBytes(tb, id)) {
      if (which != nullptr) *which = std::to_string(id);
      return false;
    }
  }
  return true;
}

}  // namespace sw
}  // namespace zvtest

#endif
