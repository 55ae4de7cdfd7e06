/*
 * Judges a content digest against what its source claims, in two links: the digest must equal the
 * source's "zvsha", and step plus "zvsha" must hash to the original uuid. A failed digest ends in
 * a mismatch, unless the source has no "zvsha" at all.
 */
#include "Private_Switch/DistControl/FileHashVerdict.h"

#include <ace/Message_Block.h>

#include "Private_Switch/DistControl/DistController.h"
#include "Private_Util/TextHelpers.h"

namespace P2P {
namespace Switch {

namespace {

// The lower-case SHA-1 text of bytes; empty when it cannot be had.
std::string sha1Text(const std::string& bytes) {
  DistController* dist = DistController::instance();
  ACE_Message_Block raw(1);
  if (dist == nullptr || dist->getSHA(bytes.data(), static_cast<int>(bytes.size()), &raw) != 0) return std::string();
  return bytesToHex(reinterpret_cast<const unsigned char*>(raw.rd_ptr()), static_cast<unsigned>(raw.length()));
}

}  // namespace

FileHashVerdict fileHashVerdict(const P2P::Network::Source& source, const std::string& digest) {
  const std::string stored = source.getAttrEx("zvsha");
  if (stored.empty()) return HASH_UNVERIFIED;
  if (digest.empty() || digest != stored) return HASH_MISMATCH;
  const uint32_t step = source.getStep();
  // The bytes are laid out by shifts, so the result does not depend on the machine: step 4096
  // (0x1000) gives 00 10 00 00, the same order SeedFile::makeSeed uses when it makes the uuid.
  const char stepBytes[4] = {static_cast<char>(step & 0xFF), static_cast<char>((step >> 8) & 0xFF),
                             static_cast<char>((step >> 16) & 0xFF), static_cast<char>((step >> 24) & 0xFF)};
  const std::string uuid = sha1Text(std::string(stepBytes, 4) + stored);
  if (uuid.empty() || uuid != source.getOriginalUUID()) return HASH_MISMATCH;
  return HASH_VERIFIED;
}

}  // namespace Switch
}  // namespace P2P
