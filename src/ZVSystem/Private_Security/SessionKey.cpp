#include "Private_Security/SessionKey.h"

namespace P2P {
namespace SecurityAPI {

SessionKey::~SessionKey() {}

}  // namespace SecurityAPI
}  // namespace P2P
