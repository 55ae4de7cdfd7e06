#include "Private_Switch/DistControl/FileHashVerdict.h"

#include "Private_Security/SecurityManager.h"

namespace P2P {
namespace Switch {

namespace {

// The lower-case SHA-1 text of bytes; empty when the security layer fails.
std::string sha1Text(const std::string& bytes) {
  P2P::SecurityAPI::SecurityManager* security = P2P::SecurityAPI::SecurityManager::instance();
  if (security == nullptr) return std::string();
  P2P::SecurityAPI::DigitalDigest* digest = security->createDigitalDigest(P2P::SecurityAPI::HASH_SHA1);
  if (digest == nullptr) return std::string();
  unsigned char raw[64];
  unsigned length = sizeof raw;
  const bool ok = digest->init() == 1 && digest->update(bytes.data(), static_cast<unsigned>(bytes.size())) == 1 &&
                  digest->final(reinterpret_cast<char*>(raw), &length) == 1;
  security->destroyDigitalDigest(digest);
  if (!ok) return std::string();
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out.push_back(digits[raw[i] >> 4]);
    out.push_back(digits[raw[i] & 0x0F]);
  }
  return out;
}

}  // namespace

FileHashVerdict fileHashVerdict(const P2P::Network::Source& source, const std::string& digest) {
  const std::string stored = source.getAttrEx("zvsha");
  if (stored.empty()) return HASH_UNVERIFIED;
  if (digest.empty() || digest != stored) return HASH_MISMATCH;
  const uint32_t step = source.getStep();
  const char stepBytes[4] = {static_cast<char>(step & 0xFF), static_cast<char>((step >> 8) & 0xFF),
                             static_cast<char>((step >> 16) & 0xFF), static_cast<char>((step >> 24) & 0xFF)};
  const std::string uuid = sha1Text(std::string(stepBytes, 4) + stored);
  if (uuid.empty() || uuid != source.getOriginalUUID()) return HASH_MISMATCH;
  return HASH_VERIFIED;
}

}  // namespace Switch
}  // namespace P2P
