#ifndef ZV_NETSERVER_SERVERPROTOSCHEMA_H
#define ZV_NETSERVER_SERVERPROTOSCHEMA_H

// The parameter schema of the server-role family (prefix 4): the type of its
// one own field (20000) and, per command id, the fields of its request row and
// its answer row in wire order, with the version each row exists from. The
// common fields 60000 to 60088 keep the types the registry files for every
// family. Plain constant data; CommandServerFactory::registerToFactory hands
// it to the command layer.

#include <cstdint>

#include "Private_Network/ProtoUtil.h"

namespace P2P {
namespace NetServer {

extern const P2P::Network::ProtoField PROTO_FIELDS_SERVER[];
extern const uint32_t PROTO_FIELDS_SERVER_COUNT;
extern const P2P::Network::ProtoPara PROTO_PARAS_SERVER[];
extern const uint32_t PROTO_PARAS_SERVER_COUNT;

}  // namespace NetServer
}  // namespace P2P

#endif
