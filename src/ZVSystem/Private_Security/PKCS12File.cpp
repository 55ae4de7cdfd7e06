#include "Private_Security/PKCS12File.h"

namespace P2P {
namespace SecurityAPI {

PKCS12File::~PKCS12File() {}

}  // namespace SecurityAPI
}  // namespace P2P
