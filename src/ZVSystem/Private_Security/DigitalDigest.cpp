#include "Private_Security/DigitalDigest.h"

namespace P2P {
namespace SecurityAPI {

DigitalDigest::~DigitalDigest() {}

}  // namespace SecurityAPI
}  // namespace P2P
