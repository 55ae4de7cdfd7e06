// Arbitrary bytes as received typed values: through the node decoder into
// ProtoAny::decoded, then read with the getter of the value's type code. The
// first byte picks the road: a whole body of nodes, one raw value of a chosen
// type, or a plain source record (compressed here, so the fuzzer reaches the
// record reader instead of stopping at zlib).
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Private_Network/LeafNode.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Network/Source.h"
#include "Private_Network/XMLProtocolInput.h"
#include "Private_Network/XMLProtocolOutput.h"

using namespace P2P::Network;

namespace {

const std::vector<Proto_Addr> kRs(1);

void readAs(ProtoAny& v) {
  switch (v.getTid()) {
    case PROTO_UINT8: v.getUINT8(); break;
    case PROTO_UINT16: v.getUINT16(); break;
    case PROTO_UINT32: v.getUINT32(); break;
    case PROTO_UINT64: v.getUINT64(); break;
    case PROTO_STR:
    case PROTO_ID: v.getSTR(); break;
    case PROTO_WSTR: v.getWSTR(); break;
    case PROTO_ADDR: v.getProtoAddr(); break;
    case PROTO_UINT16_VEC: { std::vector<uint16_t> o; v.getUINT16Vec(o); break; }
    case PROTO_UINT32_VEC: { std::vector<uint32_t> o; v.getUINT32Vec(o); break; }
    case PROTO_NODE: { NodeSmartPt o; v.getNode(kRs, o); break; }
    case PROTO_NODE_VEC: { std::vector<NodeSmartPt> o; v.getNodeVec(kRs, o); break; }
    case PROTO_ID_VEC: { std::vector<std::string> o; v.getUUIDVec(o); break; }
    case PROTO_ADDR_VEC: { std::vector<Proto_Addr> o; v.getProtoAddrVec(o); break; }
    case PROTO_INET_ADDR: { ACE_INET_Addr o; v.getInetAddr(o); break; }
    case PROTO_INET_ADDR_VEC: { std::vector<ACE_INET_Addr> o; v.getInetAddrVec(o); break; }
    case PROTO_INDEX_TANDEM: { IndexTandem o; v.getIndexTandem(o); break; }
    case PROTO_INDEX_TANDEM_VEC: { std::vector<IndexTandem> o; v.getIndexTandemVec(o); break; }
    case PROTO_SOURCE: {
      Source o;
      v.getSource(o);
      // Whatever was read must write again (or be refused) without harm.
      ProtoAny again(&o);
      break;
    }
    case PROTO_UINT8_VEC: { std::vector<uint8_t> o; v.getUINT8Vec(o); break; }
    default: { ACE_Message_Block* mb = v.getMB(); if (mb) mb->release(); break; }
  }
}

// Every node of a body becomes one value, its type code taken in turn from 1 to 21.
void decodeBody(const char* data, size_t size, unsigned start) {
  ACE_Message_Block mb(size + 1);
  mb.copy(data, size);
  XMLProtocolInput in(&mb);
  std::vector<XMLNode*>::iterator first = in.getNodeList().begin();
  std::vector<XMLNode*>::iterator last = in.getNodeList().end();
  unsigned i = start;
  while (first != last) {
    ProtoAny v;
    v.decoded(static_cast<PROTO_TID>(1 + i++ % 21), first, last);
    ProtoAny copy(v);
    readAs(v);
    readAs(copy);
  }
}

// The bytes as the value of one byte-string node, the way a command body carries it.
void decodeValue(const char* data, size_t size, unsigned tid) {
  XMLProtocolOutput out;
  LeafNode leaf(nullptr, const_cast<char*>(data), static_cast<int>(size), false);
  out.setLeaf(leaf);
  std::string body;
  for (ACE_Message_Block* b = out.getMB(); b != nullptr; b = b->cont()) body.append(b->rd_ptr(), b->length());
  decodeBody(body.data(), body.size(), tid);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned mode = data[0];
  const char* rest = reinterpret_cast<const char*>(data + 1);
  const size_t n = size - 1;
  switch (mode % 3) {
    case 0:
      decodeBody(rest, n, mode / 3);
      break;
    case 1:
      if (n > 0) decodeValue(rest, n, (mode / 3) % 21);
      break;
    default: {
      std::string packed(compressBound(n), '\0');
      uLongf len = packed.size();
      if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &len, reinterpret_cast<const Bytef*>(rest), n, 9) != Z_OK)
        break;
      decodeValue(packed.data(), len, PROTO_SOURCE - 1);
      break;
    }
  }
  return 0;
}
