#ifndef ZV_SECURITY_PKCS12FILE_CSP_H
#define ZV_SECURITY_PKCS12FILE_CSP_H

#include "Private_Security/PKCS12File.h"
#include "platform/Crypto.h"

namespace P2P {
namespace SecurityAPI {
namespace CSP {

class PKIKey_CSP;

// A PKCS#12 file's key pair, held on a provider of its own. The certificates
// read stay open until the object is destroyed or loads again. One thread at a time.
class PKCS12File_CSP : public PKCS12File {
 public:
  // Files of this size or larger are refused.
  static const long MAX_FILE_SIZE = 0x200000;

  PKCS12File_CSP();
  ~PKCS12File_CSP() override;

  // The path and password are wide text, passed on as UTF-8. A successful load
  // replaces the key and certificates of an earlier one.
  int loadPKCS12File(const std::wstring& path, const wchar_t* password, int flags) override;
  PKIKey* getKey() override;

 private:
  PKCS12File_CSP(const PKCS12File_CSP&) = delete;
  PKCS12File_CSP& operator=(const PKCS12File_CSP&) = delete;

  PKIKey_CSP* m_key;
  zv::platform::crypto::CertStore* m_store;
};

}  // namespace CSP
}  // namespace SecurityAPI
}  // namespace P2P

#endif
