/*
 * Holds one RSA key with its provider and does the public and private key operations on it. A key
 * arrives by one of three ways: createPKIKey (container), initKey (imported public blob) or
 * setKeyPair (pair from elsewhere). Each also fills m_publicKeyBlob, which getRSAPublicKey copies
 * out. Public operations lock m_mutex, while exportPublicKey relies on its caller to hold it.
 */
#include "Private_Security/PKIKey_CSP.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

#include <cstdio>
#include <cstring>

#include "Private_System/ErrorCode.h"

namespace crypto = zv::platform::crypto;
using P2P::System::ErrorCode;

namespace P2P {
namespace SecurityAPI {
namespace CSP {

namespace {
void setError(int code) { ErrorCode::setLastErrorCode(ErrorCode::TYPE_SECURITYAPI, code); }
}  // namespace

PKIKey_CSP::PKIKey_CSP() : m_key(nullptr), m_keyType(KEY_PUBLIC) {}

// The key reference goes first; the provider reference is released afterwards by the CryptProvider
// destructor.
PKIKey_CSP::~PKIKey_CSP() {
  // The container keeps its stored key; only this object's reference goes.
  crypto::keyRelease(m_key);
}

PKIKey_CSP* PKIKey_CSP::createPKIKey(int bits) {
  PKIKey_CSP* key = new PKIKey_CSP;
  {
    // The inner block ends this guard before the delete below, because the mutex is a member of
    // the object being deleted.
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(key->m_mutex);
    key->initProvider();
    KeyHandle handle = nullptr;
    if (key->m_provider != nullptr) {
      uint32_t status = crypto::kOk;
      // Only the status kErrNoKey leads to generation. A bits value of 2048 gives 2048, while any
      // other, such as 4096, gives 1024; a stored key is used whatever its size.
      handle = crypto::getExchangeKey(key->m_provider, &status);
      // A stored key that cannot be read is never replaced.
      if (handle == nullptr && status == crypto::kErrNoKey)
        handle = crypto::generateExchangeKey(key->m_provider, bits == 2048 ? 2048 : 1024, &status);
      if (handle == nullptr && status == crypto::kErrRefused)
        ACE_ERROR((LM_ERROR, "[PKIKey_CSP::createPKIKey]The stored key is refused: %C\n",
                   crypto::refusalReason().c_str()));
    }
    if (handle != nullptr) {
      // The handle is stored before the export, which reads m_key. If the export fails, deleting
      // the object releases the handle.
      key->m_key = handle;
      key->m_keyType = KEY_PAIR;
      if (key->exportPublicKey() == 1) return key;
    }
  }
  delete key;
  return nullptr;
}

int PKIKey_CSP::exportPublicKey() {
  // Exports into a local vector and swaps it in on success, so a failure leaves the present blob
  // as it was.
  std::vector<unsigned char> der;
  if (!crypto::keyPublicDer(m_key, &der)) return -1;
  m_publicKeyBlob.swap(der);
  return 1;
}

int PKIKey_CSP::initKey(const char* blob, int length) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(m_mutex);
  if (m_key != nullptr) return -1;
  initProvider();
  KeyHandle handle = nullptr;
  if (m_provider != nullptr && blob != nullptr && length > 0)
    handle = crypto::keyFromPublicDer(reinterpret_cast<const unsigned char*>(blob), static_cast<size_t>(length));
  if (handle == nullptr) {
    setError(40);
    return -1;
  }
  m_key = handle;
  m_keyType = KEY_PUBLIC;
  // Keeps the bytes exactly as given, so getRSAPublicKey returns the same blob that was imported.
  m_publicKeyBlob.assign(blob, blob + length);
  return 1;
}

int PKIKey_CSP::setKeyPair(ProviderHandle provider, KeyHandle key) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(m_mutex);
  if (m_key != nullptr || m_provider != nullptr || provider == nullptr || key == nullptr) {
    setError(40);
    return -1;
  }
  setProvider(provider);
  m_key = crypto::keyAddRef(key);
  m_keyType = KEY_PAIR;
  return exportPublicKey();
}

PKIKey::KEYTYPE PKIKey_CSP::getKeyType() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(m_mutex);
  // An object without a key also answers KEY_PUBLIC, the constructor's value; getKeySize returning
  // -1 shows that no key is held.
  return m_keyType;
}

int PKIKey_CSP::getKeySize() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(m_mutex);
  if (m_key == nullptr) return -1;
  int bits = crypto::keyBits(m_key);
  if (bits <= 0) {
    std::printf("Error %x during CryptGetKeyParam!\n", crypto::kErrFail);
    std::fflush(stdout);
    return -1;
  }
  return bits;
}

int PKIKey_CSP::getRSAPublicKey(char* out, int* length) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(m_mutex);
  if (length == nullptr) return -1;
  // Callers ask for the size with a null out, then call again with a buffer. The size query
  // succeeds without a blob too, giving length 0; error 60 comes only when a buffer is passed.
  if (out == nullptr) {
    *length = static_cast<int>(m_publicKeyBlob.size());
    return 1;
  }
  if (m_publicKeyBlob.empty()) {
    setError(60);
    return -1;
  }
  if (*length < static_cast<int>(m_publicKeyBlob.size())) {
    setError(50);
    return -1;
  }
  std::memcpy(out, m_publicKeyBlob.data(), m_publicKeyBlob.size());
  return 1;
}

int PKIKey_CSP::encrypt(const char* in, int length, char* out, int& outLength) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(m_mutex);
  // Null pointers return -1 without setting an error code, here and in decrypt.
  if (in == nullptr || out == nullptr) return -1;
  size_t written = 0;
  // The input is copied into the output buffer first, so it must fit there.
  bool ok = m_key != nullptr && length >= 0 && outLength >= 0 && length <= outLength &&
            crypto::rsaEncrypt(m_key, reinterpret_cast<const unsigned char*>(in), static_cast<size_t>(length),
                               reinterpret_cast<unsigned char*>(out), static_cast<size_t>(outLength), &written);
  if (!ok) {
    setError(20);
    return -1;
  }
  // Written only on success, so after a failure outLength still holds the buffer size. With a
  // 1024-bit key it becomes 128.
  outLength = static_cast<int>(written);
  return 1;
}

int PKIKey_CSP::decrypt(const char* in, int length, char* out, int& outLength) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(m_mutex);
  if (in == nullptr || out == nullptr) return -1;
  // The modulus length is rounded up to whole bytes: 1024 bits give (1024 + 7) / 8 = 128, so 129
  // input bytes are refused. Unlike encrypt, an empty input fails as well.
  size_t written = 0;
  // Peer input: never longer than the modulus nor than the buffer it is copied to.
  bool ok = m_key != nullptr && length > 0 && outLength >= 0 && length <= outLength &&
            length <= (crypto::keyBits(m_key) + 7) / 8 &&
            crypto::rsaDecrypt(m_key, reinterpret_cast<const unsigned char*>(in), static_cast<size_t>(length),
                               reinterpret_cast<unsigned char*>(out), static_cast<size_t>(outLength), &written);
  if (!ok) {
    setError(30);
    return -1;
  }
  outLength = static_cast<int>(written);
  return 1;
}

KeyHandle PKIKey_CSP::getKeyHandle() {
  // The lock covers only reading the pointer. No reference is added, so the handle must not be
  // used after this object is destroyed.
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(m_mutex);
  return m_key;
}

}  // namespace CSP
}  // namespace SecurityAPI
}  // namespace P2P
