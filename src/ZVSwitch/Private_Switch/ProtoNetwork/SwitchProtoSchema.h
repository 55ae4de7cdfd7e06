#ifndef ZV_SWITCH_SWITCHPROTOSCHEMA_H
#define ZV_SWITCH_SWITCHPROTOSCHEMA_H

// The parameter schema of the switch family (prefix 3): the types of its own
// fields (10000 to 10023) and, per command id, the fields of its request row
// and its answer row in wire order, with the version each row exists from.
// The common fields 60000 to 60088 keep the types the registry files for every
// family. Plain constant data; CommandSwitchFactory::registerToFactory hands it
// to the command layer.

#include <cstdint>

#include "Private_Network/ProtoUtil.h"

namespace P2P {
namespace Switch {

extern const P2P::Network::ProtoField PROTO_FIELDS_SWITCH[];
extern const uint32_t PROTO_FIELDS_SWITCH_COUNT;
extern const P2P::Network::ProtoPara PROTO_PARAS_SWITCH[];
extern const uint32_t PROTO_PARAS_SWITCH_COUNT;

}  // namespace Switch
}  // namespace P2P

#endif
