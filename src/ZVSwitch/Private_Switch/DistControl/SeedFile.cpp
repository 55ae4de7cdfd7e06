#include "Private_Switch/DistControl/SeedFile.h"

namespace P2P {
namespace Switch {

int SeedFile::load(const std::wstring& path, P2P::Network::Source& out, bool rename) { return -1; }

}  // namespace Switch
}  // namespace P2P
