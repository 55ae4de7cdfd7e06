/*
 * Loads a PKCS#12 file into memory, opens it as a certificate store and wraps the first usable key
 * pair in a PKIKey_CSP. The new store and key replace the held ones only once the key is set up,
 * so a failed load leaves the earlier result in place. getKey then lends out that key without
 * giving up ownership.
 */
#include "Private_Security/PKCS12File_CSP.h"

#include <sys/stat.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "Private_Security/PKIKey_CSP.h"
#include "Private_System/ErrorCode.h"
#include "platform/Utf.h"

namespace crypto = zv::platform::crypto;
using P2P::System::ErrorCode;

namespace P2P {
namespace SecurityAPI {
namespace CSP {

namespace {

int fail(int code) {
  ErrorCode::setLastErrorCode(ErrorCode::TYPE_SECURITYAPI, code);
  return -1;
}

// The whole file when it is a regular file of 1 byte to MAX_FILE_SIZE - 1 bytes.
bool readWholeFile(const std::string& path, std::vector<unsigned char>* data) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  struct stat st;
  // The size is taken from the open file, not from the path, so it describes the same file that is
  // read. With the limit 0x200000, a file of 2097151 bytes passes and one of 2097152 is refused.
  bool ok = ::fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            st.st_size < PKCS12File_CSP::MAX_FILE_SIZE;
  if (ok) {
    data->resize(static_cast<size_t>(st.st_size));
    ok = std::fread(data->data(), 1, data->size(), f) == data->size();
  }
  std::fclose(f);
  return ok;
}

}  // namespace

PKCS12File_CSP::PKCS12File_CSP() : m_key(nullptr), m_store(nullptr) {}

PKCS12File_CSP::~PKCS12File_CSP() {
  delete m_key;
  crypto::closeStore(m_store);
}

int PKCS12File_CSP::loadPKCS12File(const std::wstring& path, const wchar_t* password, int) {
  std::vector<unsigned char> data;
  if (!readWholeFile(zv::platform::toUtf8(path), &data)) return fail(10);
  if (!crypto::isPfx(data.data(), data.size())) return fail(11);

  std::string pass;
  if (password != nullptr) pass = zv::platform::toUtf8(password, std::wcslen(password));
  crypto::CertStore* store = crypto::importPfx(data.data(), data.size(), password != nullptr ? pass.c_str() : nullptr);
  // Wipes the UTF-8 copy of the password before the result is tested, so it happens on the failure
  // path too.
  crypto::cleanse(&pass[0], pass.size());
  if (store == nullptr) return fail(11);

  // The first certificate whose key pair can be had wins.
  for (size_t i = 0; i < crypto::certCount(store); ++i) {
    crypto::Key* pair = crypto::certPrivateKey(store, i);
    if (pair == nullptr) continue;
    crypto::Provider* provider = crypto::providerForKey(pair);
    PKIKey_CSP* key = new PKIKey_CSP;
    int set = key->setKeyPair(provider, pair);
    // setKeyPair adds references of its own, so the local ones are released whether it succeeded
    // or not.
    crypto::providerRelease(provider);
    crypto::keyRelease(pair);
    if (set != 1) {
      delete key;
      continue;
    }
    delete m_key;
    crypto::closeStore(m_store);
    m_key = key;
    m_store = store;
    return 1;
  }
  // No certificate gave a key: only the newly read store is closed, and m_key and m_store keep
  // their earlier values.
  crypto::closeStore(store);
  return -1;
}

PKIKey* PKCS12File_CSP::getKey() { return m_key; }

}  // namespace CSP
}  // namespace SecurityAPI
}  // namespace P2P
