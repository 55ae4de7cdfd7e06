#include "Private_Security/PKIKey.h"

namespace P2P {
namespace SecurityAPI {

PKIKey::~PKIKey() {}

}  // namespace SecurityAPI
}  // namespace P2P
