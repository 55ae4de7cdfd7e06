/*
 * Declares PKIKey by name only, so headers can hold pointers to it without its definition.
 */
#ifndef ZV_SECURITYCONTROLLER_SECURITYAPI_FWD_H
#define ZV_SECURITYCONTROLLER_SECURITYAPI_FWD_H

namespace P2P {
namespace SecurityAPI {
class PKIKey;
}
}  // namespace P2P

#endif
