#ifndef ZV_SECURITY_DIGITALDIGEST_H
#define ZV_SECURITY_DIGITALDIGEST_H

namespace P2P {
namespace SecurityAPI {

// Digest algorithms, by the values that travel and are stored. Based on int so
// that any value read from outside is a valid object: operations refuse unknown ones.
enum HASHTYPE : int {
  HASH_SHA1 = 0,  // 20-byte digest
  HASH_MD5 = 1    // 16-byte digest
};

// A message digest: idle -> running (init) -> idle (final). Created and destroyed
// through SecurityManager; one thread at a time per object.
class DigitalDigest {
 public:
  virtual ~DigitalDigest();
  // Starts a new digest, discarding an unfinished one. 1, or -1.
  virtual int init() = 0;
  // Adds length bytes of data to a running digest. 1, or -1.
  virtual int update(const char* data, unsigned length) = 0;
  // Writes the digest; *length is the buffer size in and the digest length out.
  // 1, or -1 (not running, or buffer too short). init may start it again.
  virtual int final(char* out, unsigned* length) = 0;
  // Length of the result in bytes, -1 for an unknown type.
  virtual int lenForDigest() = 0;
  virtual HASHTYPE type() = 0;
};

}  // namespace SecurityAPI
}  // namespace P2P

#endif
