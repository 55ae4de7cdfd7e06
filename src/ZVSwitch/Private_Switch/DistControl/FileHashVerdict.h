#ifndef ZV_SWITCH_FILEHASHVERDICT_H
#define ZV_SWITCH_FILEHASHVERDICT_H

#include <string>

#include "Private_Network/Source.h"

namespace P2P {
namespace Switch {

// What a finished hash says of the content against its source.
enum FileHashVerdict {
  // The source carries "zvsha", the content gives it and it gives the uuid.
  HASH_VERIFIED = 0,
  // The content or the "zvsha" does not match, or the files could not be read.
  HASH_MISMATCH = 1,
  // The source carries no "zvsha": nothing to compare with.
  HASH_UNVERIFIED = 2
};

// The verdict on content whose SHA-1 text is digest (empty: the hash
// failed). With "zvsha", the content is verified only when digest equals it
// and the SHA-1 of the source's step (4 bytes, little-endian) followed by
// "zvsha" is the original uuid. Pure; any thread.
FileHashVerdict fileHashVerdict(const P2P::Network::Source& source, const std::string& digest);

// The parameter of message MSG_HASH_RESULT; the receiver deletes it.
struct FileHashResult {
  std::string uuid;
  // The SHA-1 text of the files in order; empty when the hash failed.
  std::string digest;
  FileHashVerdict verdict;
  // getFileSha's result: 1, or negative when the hash failed.
  int result;
};

}  // namespace Switch
}  // namespace P2P

#endif
