#ifndef ZV_TESTS_FAMILY1VALUES_H
#define ZV_TESTS_FAMILY1VALUES_H

#include <cstdint>
#include <memory>
#include <vector>

#include "Private_Network/LeafNode.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Network/XMLProtocolOutput.h"

namespace zvtest {

// The field ids of the one family-1 group (command 9), in wire order.
inline std::vector<uint16_t> family1Group() { return {60042, 60025, 60020, 60017, 60043, 60081}; }

// A value of the right type for the i-th field of that group; the caller owns it.
inline P2P::Network::ProtoAny* family1Value(size_t i) {
  using P2P::Network::ProtoAny;
  switch (i) {
    case 0:
      return new ProtoAny(static_cast<uint8_t>(2));
    case 1:
      return new ProtoAny(static_cast<uint32_t>(0xA1B2C3D4));
    case 2:
      return new ProtoAny(static_cast<uint8_t>(0x11));
    case 3:
      return new ProtoAny(static_cast<uint8_t>(3));
    case 4:
      return new ProtoAny(static_cast<uint16_t>(4321));
    case 5:
      return new ProtoAny("127.0.0.1:80:81", false);
    default:
      return new ProtoAny(static_cast<uint8_t>(99));
  }
}

// Appends a group as a peer writes it: a count node announcing `announced`
// fields (none when negative), then the first `written` values.
inline void writeFamily1Group(P2P::Network::XMLProtocolOutput& out, int announced, size_t written) {
  using P2P::Network::LeafNode;
  using P2P::Network::XMLNode;
  if (announced >= 0) {
    LeafNode count(nullptr, XMLNode::TYPE_UINT8);
    count.setValue_8(static_cast<uint8_t>(announced));
    out.setLeaf(count);
  }
  for (size_t i = 0; i < written; ++i) {
    std::unique_ptr<P2P::Network::ProtoAny> value(family1Value(i));
    value->encoded(out);
  }
}

}  // namespace zvtest

#endif
