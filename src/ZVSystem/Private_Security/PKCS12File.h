#ifndef ZV_SECURITY_PKCS12FILE_H
#define ZV_SECURITY_PKCS12FILE_H

#include <string>

namespace P2P {
namespace SecurityAPI {

class PKIKey;

// A key pair read from a PKCS#12 file.
class PKCS12File {
 public:
  virtual ~PKCS12File();
  // Opens the file and takes the key pair of its first certificate that has one.
  // 1; -1 with error 10 (cannot be read, empty, 2 MiB or more) or 11 (not PKCS#12,
  // wrong password, import failed); -1 without a code when no certificate has a key.
  // password may be null. The last argument is not used.
  virtual int loadPKCS12File(const std::wstring& path, const wchar_t* password, int flags) = 0;
  // The key found, owned by this object (valid until it is destroyed or loads
  // again), or null.
  virtual PKIKey* getKey() = 0;
};

}  // namespace SecurityAPI
}  // namespace P2P

#endif
