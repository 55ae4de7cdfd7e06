#ifndef ZV_SWITCH_SEEDFILE_H
#define ZV_SWITCH_SEEDFILE_H

#include <string>

namespace P2P {
namespace Network {
class Source;
}

namespace Switch {

// The seed file of one distributed file (a self-checking binary record of
// its descriptor, named after its uuid). No state; static members only.
// For now only the shell of load is here: the reader and the writers come
// with the seed files themselves.
class SeedFile {
 public:
  SeedFile() = delete;

  // Fills out from the seed file at path: -1 without a message when path
  // does not exist; until the reader is here, -1 for every file. rename is
  // passed on to the reader. Any thread.
  static int load(const std::wstring& path, P2P::Network::Source& out, bool rename);
};

}  // namespace Switch
}  // namespace P2P

#endif
