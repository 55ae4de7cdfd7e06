/*
 * Makes symmetric session keys, moves them in and out under RSA, and runs data through them. A key
 * arrives by one of three routes: generate creates one for createSessionKey, the wrapped initKey
 * decrypts and imports one, and the password initKey derives bytes, wraps them and passes them to
 * the wrapped form. generate and the wrapped form finish the new cipher before swapping it into
 * m_key with its size, type and mode, so a failed call leaves the previous key in force. encrypt
 * and decrypt then work on m_key, whose message state carries over between calls until isFinal.
 */
#include "Private_Security/SessionKey_CSP.h"

#include <ace/Guard_T.h>

#include <cstring>
#include <vector>

#include "Private_Security/PKIKey_CSP.h"

namespace crypto = zv::platform::crypto;

namespace P2P {
namespace SecurityAPI {
namespace CSP {

namespace {

// Recursive because the password initKey calls the wrapped form while still holding the mutex; a
// plain mutex would deadlock there.
typedef ACE_Guard<ACE_Recursive_Thread_Mutex> Guard;

// Key lengths a provider gives by default; both ends of an exchange must agree.
const int TRIPLE_DES_BITS = 192;
const int RC4_BITS = 128;

// Returns false and leaves *out unset for a value outside the enum, so callers must test the
// result before using *out.
bool cipherModeOf(SessionKey::SESSIONKEYMODE mode, crypto::CipherMode* out) {
  if (mode == SessionKey::MODE_ECB) {
    *out = crypto::kModeEcb;
    return true;
  }
  if (mode == SessionKey::MODE_CBC) {
    *out = crypto::kModeCbc;
    return true;
  }
  return false;
}

// Wipes the derived key material whichever way the call leaves.
struct Wipe {
  // A reference, not a copy: declare the Wipe after its vector, so that it is destroyed first and
  // the bytes still exist when they are cleared.
  std::vector<unsigned char>& bytes;
  ~Wipe() { crypto::cleanse(bytes.data(), bytes.size()); }
};

}  // namespace

SessionKey_CSP::SessionKey_CSP() : m_keyType(KEY_RC4), m_keyMode(MODE_CBC), m_keySize(0), m_key(nullptr) {}

SessionKey_CSP::~SessionKey_CSP() { crypto::cipherDestroy(m_key); }

SessionKey_CSP* SessionKey_CSP::createSessionKey(SESSIONKEYTYPE type, SESSIONKEYMODE mode) {
  SessionKey_CSP* key = new SessionKey_CSP;
  // The constructor cannot report failure, so the fallible work sits in generate and a half-made
  // object never reaches the caller.
  if (key->generate(type, mode) == 1) return key;
  delete key;
  return nullptr;
}

int SessionKey_CSP::generate(SESSIONKEYTYPE type, SESSIONKEYMODE mode) {
  Guard guard(m_mutex);
  initProvider();
  if (m_provider == nullptr) return -1;
  // Any type other than KEY_3DES takes the RC4 branch here, whereas the wrapped initKey refuses
  // unknown types.
  CipherHandle cipher = type == KEY_3DES ? crypto::cipherGenerate(crypto::kTripleDes, TRIPLE_DES_BITS)
                                         : crypto::cipherGenerate(crypto::kRc4, RC4_BITS);
  if (cipher == nullptr) return -1;
  if (type == KEY_3DES) {
    crypto::CipherMode cmode;
    // The short circuit matters: cmode has a value only once cipherModeOf has succeeded. RC4 skips
    // this block, so its mode is stored below without being checked.
    if (!cipherModeOf(mode, &cmode) || !crypto::cipherSetMode(cipher, cmode)) {
      crypto::cipherDestroy(cipher);
      return -1;
    }
  }
  // The old cipher goes only now, after the last step that can fail.
  crypto::cipherDestroy(m_key);
  m_key = cipher;
  m_keySize = crypto::cipherKeyBits(cipher);
  m_keyType = type;
  m_keyMode = mode;
  return 1;
}

int SessionKey_CSP::initKey(const char* wrapped, unsigned length, SESSIONKEYTYPE type, SESSIONKEYMODE mode,
                            PKIKey* keyPair, const char* iv, int ivLength) {
  Guard guard(m_mutex);
  crypto::CipherAlg alg;
  // Stays unused for RC4; for Triple DES cipherModeOf overwrites it.
  crypto::CipherMode cmode = crypto::kModeCbc;
  if (type == KEY_3DES) {
    if (!cipherModeOf(mode, &cmode)) return -1;
    alg = crypto::kTripleDes;
  } else if (type == KEY_RC4) {
    alg = crypto::kRc4;
  } else {
    return -1;
  }
  // The cast yields null both for a null keyPair and for a key of another class, so one test
  // covers the two.
  PKIKey_CSP* pair = dynamic_cast<PKIKey_CSP*>(keyPair);
  if (pair == nullptr || wrapped == nullptr) return -1;
  KeyHandle rsa = pair->getKeyHandle();
  int bits = crypto::keyBits(rsa);
  // Rounds the modulus up to whole bytes: 1024 bits give 1031 / 8 = 128, and 1023 bits give 1030 /
  // 8 = 128 as well.
  if (rsa == nullptr || bits <= 0 || length != static_cast<unsigned>((bits + 7) / 8)) return -1;

  std::vector<unsigned char> raw(length);
  Wipe wipe{raw};
  size_t rawLength = 0;
  if (!crypto::rsaDecrypt(rsa, reinterpret_cast<const unsigned char*>(wrapped), length, raw.data(), raw.size(),
                          &rawLength))
    return -1;
  // Imports rawLength bytes, not raw.size(): a Triple DES key fills 24 bytes of a buffer that is
  // as long as the modulus.
  CipherHandle cipher = crypto::cipherImport(alg, raw.data(), rawLength);
  if (cipher == nullptr) return -1;
  if (type == KEY_3DES && !crypto::cipherSetMode(cipher, cmode)) {
    crypto::cipherDestroy(cipher);
    return -1;
  }
  setProvider(pair->getCryptProvider());
  crypto::cipherDestroy(m_key);
  m_key = cipher;
  m_keySize = crypto::cipherKeyBits(cipher);
  m_keyType = type;
  m_keyMode = mode;
  // With 64-bit blocks only ivLength 8 passes (8 * 8 = 64). Any other length skips the IV and the
  // call still returns 1.
  if (iv != nullptr && type == KEY_3DES && ivLength > 0 && ivLength * 8 == crypto::cipherBlockBits(cipher))
    crypto::cipherSetIv(cipher, reinterpret_cast<const unsigned char*>(iv), static_cast<size_t>(ivLength));
  return 1;
}

int SessionKey_CSP::initKey(const char* password, int length, PKIKey* keyPair, SESSIONKEYTYPE type,
                            SESSIONKEYMODE mode) {
  Guard guard(m_mutex);
  PKIKey_CSP* pair = dynamic_cast<PKIKey_CSP*>(keyPair);
  if (pair == nullptr || pair->getCryptProvider() == nullptr || length < 0 || (password == nullptr && length > 0))
    return -1;
  int bits = type == KEY_3DES ? TRIPLE_DES_BITS : RC4_BITS;
  std::vector<unsigned char> keyBytes(static_cast<size_t>(bits / 8));
  Wipe wipeKey{keyBytes};
  // Filled only because deriveKeyAndIV is asked for an IV, then wiped unused. The key bytes are
  // written first, so asking for an IV does not alter them.
  unsigned char ivBytes[8];
  int keyLength = deriveKeyAndIV(bits, sizeof ivBytes, HASH_SHA1, nullptr,
                                 reinterpret_cast<const unsigned char*>(password), length, 2, keyBytes.data(), ivBytes);
  crypto::cleanse(ivBytes, sizeof ivBytes);
  // Also catches the -1 of a failed derivation.
  if (keyLength != bits / 8) return -1;

  int modulusBytes = pair->getKeySize();
  if (modulusBytes <= 0) return -1;
  // getKeySize gives bits; the buffer must hold one full RSA block, the length the wrapped form
  // insists on.
  modulusBytes = (modulusBytes + 7) / 8;
  std::vector<char> wrapped(static_cast<size_t>(modulusBytes));
  int wrappedLength = modulusBytes;
  if (pair->encrypt(reinterpret_cast<const char*>(keyBytes.data()), keyLength, wrapped.data(), wrappedLength) != 1)
    return -1;
  return initKey(wrapped.data(), static_cast<unsigned>(wrappedLength), type, mode, keyPair, nullptr, 0);
}

// Hashes block after block, each seeded with the one before, until key and IV are full. For 192
// key bits and an 8-byte IV with SHA-1, D1 gives 20 key bytes, and D2 gives the last 4 key bytes
// and then the 8 IV bytes. On failure the outputs may be partly filled.
int SessionKey_CSP::deriveKeyAndIV(int keyBits, int ivLength, HASHTYPE hashType, const unsigned char* salt,
                                   const unsigned char* data, int dataLength, int count, unsigned char* keyOut,
                                   unsigned char* ivOut) {
  if (hashType != HASH_SHA1 && hashType != HASH_MD5) return -1;
  if (keyBits < 0 || ivLength < 0 || dataLength < 0 || (data == nullptr && dataLength > 0)) return -1;
  size_t keyLength = static_cast<size_t>(keyBits) / 8;
  size_t ivLen = static_cast<size_t>(ivLength);
  if ((keyOut == nullptr && keyLength > 0) || (ivOut == nullptr && ivLen > 0)) return -1;
  crypto::HashAlg alg = hashType == HASH_MD5 ? crypto::kMd5 : crypto::kSha1;

  // Sized for SHA-1's 20 bytes; MD5 uses 16. It needs no initial value, because blockLength 0
  // makes the first round hash none of it.
  unsigned char block[20];
  size_t blockLength = 0;
  size_t keyDone = 0, ivDone = 0;
  bool ok = true;
  while (ok && (keyDone < keyLength || ivDone < ivLen)) {
    crypto::Hash* h = crypto::hashCreate(alg);
    ok = h != nullptr && crypto::hashUpdate(h, block, blockLength) && crypto::hashUpdate(h, data, dataLength) &&
         (salt == nullptr || crypto::hashUpdate(h, salt, 8)) &&
         crypto::hashValue(h, block, sizeof block, &blockLength);
    crypto::hashDestroy(h);
    // Starts at 1 since the hash above is the first of count; a count of 1 or less therefore means
    // one hash.
    for (int i = 1; ok && i < count; ++i) {
      h = crypto::hashCreate(alg);
      ok = h != nullptr && crypto::hashUpdate(h, block, blockLength) &&
           crypto::hashValue(h, block, sizeof block, &blockLength);
      crypto::hashDestroy(h);
    }
    // Shared by both copy loops, so the IV continues at the byte where the key stopped.
    size_t used = 0;
    while (ok && keyDone < keyLength && used < blockLength) keyOut[keyDone++] = block[used++];
    while (ok && ivDone < ivLen && used < blockLength) ivOut[ivDone++] = block[used++];
  }
  crypto::cleanse(block, sizeof block);
  return ok ? static_cast<int>(keyLength) : -1;
}

SessionKey::SESSIONKEYTYPE SessionKey_CSP::getKeyType() {
  // Even a plain read takes the lock, as a key change on another thread updates handle, size, type
  // and mode one after another.
  Guard guard(m_mutex);
  return m_keyType;
}

SessionKey::SESSIONKEYMODE SessionKey_CSP::getKeyMode() {
  Guard guard(m_mutex);
  return m_keyMode;
}

int SessionKey_CSP::getKeySize() {
  Guard guard(m_mutex);
  return m_keySize;
}

int SessionKey_CSP::getBlockSize() {
  Guard guard(m_mutex);
  return crypto::cipherBlockBits(m_key);
}

int SessionKey_CSP::getSessionKey(char* out, int* length, PKIKey* publicKey) {
  Guard guard(m_mutex);
  if (length == nullptr || publicKey == nullptr) return -1;
  // The size query comes before the m_key test, so it works without a session key.
  if (out == nullptr) {
    int bits = publicKey->getKeySize();
    if (bits <= 0) return -1;
    *length = (bits + 7) / 8;
    return 1;
  }
  if (m_key == nullptr) return -1;
  // Wrapping is RSA encryption of the raw key bytes under the receiver's public key.
  std::vector<unsigned char> raw = crypto::cipherKeyBytes(m_key);
  Wipe wipe{raw};
  // A copy carries the buffer size in and the wrapped length out, leaving the caller's *length
  // untouched on failure.
  int written = *length;
  if (publicKey->encrypt(reinterpret_cast<const char*>(raw.data()), static_cast<int>(raw.size()), out, written) != 1)
    return -1;
  *length = written;
  return 1;
}

int SessionKey_CSP::getIV(char* out, int* length) {
  Guard guard(m_mutex);
  if (length == nullptr || m_key == nullptr) return -1;
  std::vector<unsigned char> iv = crypto::cipherIv(m_key);
  if (out != nullptr) {
    // Too small a buffer fails without reporting the needed size; call with out null to get it.
    if (*length < static_cast<int>(iv.size())) return -1;
    if (!iv.empty()) std::memcpy(out, iv.data(), iv.size());
  }
  *length = static_cast<int>(iv.size());
  return 1;
}

int SessionKey_CSP::encrypt(bool isFinal, char* buffer, int* length, const char* in, int inLength) {
  Guard guard(m_mutex);
  // Lets a caller end a message without more data; inLength is then ignored.
  if (isFinal && in == nullptr) inLength = 0;
  if (m_key == nullptr || length == nullptr || *length < 0 || inLength < 0 || inLength > *length ||
      (in == nullptr && inLength > 0) || (buffer == nullptr && *length > 0))
    return -1;
  // memmove, since in may overlap buffer. The input is copied before encryption, so buffer has
  // changed even if the cipher call fails.
  if (inLength > 0 && buffer != in) std::memmove(buffer, in, static_cast<size_t>(inLength));
  size_t written = 0;
  // Needs the full buffer size because padding lengthens the data: a final Triple DES call with 16
  // bytes writes 24.
  if (!crypto::cipherEncrypt(m_key, isFinal, reinterpret_cast<unsigned char*>(buffer), static_cast<size_t>(inLength),
                             static_cast<size_t>(*length), &written))
    return -1;
  *length = static_cast<int>(written);
  return 1;
}

int SessionKey_CSP::decrypt(bool isFinal, char* buffer, int* length, const char* in, int inLength) {
  Guard guard(m_mutex);
  if (isFinal && in == nullptr) inLength = 0;
  // Unlike encrypt, *length is not read here, so no check against the buffer size takes place.
  if (m_key == nullptr || length == nullptr || inLength < 0 || (in == nullptr && inLength > 0) ||
      (buffer == nullptr && inLength > 0))
    return -1;
  if (inLength > 0 && buffer != in) std::memmove(buffer, in, static_cast<size_t>(inLength));
  size_t written = 0;
  if (!crypto::cipherDecrypt(m_key, isFinal, reinterpret_cast<unsigned char*>(buffer), static_cast<size_t>(inLength),
                             &written))
    return -1;
  *length = static_cast<int>(written);
  return 1;
}

}  // namespace CSP
}  // namespace SecurityAPI
}  // namespace P2P
