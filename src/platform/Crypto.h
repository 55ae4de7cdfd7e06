#ifndef ZV_PLATFORM_CRYPTO_H
#define ZV_PLATFORM_CRYPTO_H

// Our stand-in for the Windows cryptographic provider, over OpenSSL 3 libcrypto
// with its "default" and "legacy" providers. Handles are opaque and created
// here; each is released by the matching function (all of them accept null).
// Functions are thread safe unless the handle's note says otherwise; nothing throws.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zv {
namespace platform {
namespace crypto {

// Status values in the provider's own numbering, so callers compare and log them as before.
constexpr uint32_t kOk = 0;
constexpr uint32_t kErrNoKey = 0x8009000Du;        // the container holds no such key
constexpr uint32_t kErrExists = 0x8009000Fu;       // the container exists already
constexpr uint32_t kErrBadKeyset = 0x80090016u;    // no container of that name
constexpr uint32_t kErrProviderFail = 0x8009001Du; // the algorithm providers could not be loaded
constexpr uint32_t kErrFail = 0x80090020u;         // storage or library failure
constexpr uint32_t kErrRefused = 0x80090010u;      // a key file or folder another user could have planted or changed

// Flags of acquireContext.
constexpr uint32_t kNewKeyset = 0x8;
constexpr uint32_t kVerifyContext = 0xF0000000u;

// Largest key-derivation or MAC iteration count a PKCS#12 file may ask for:
// far above what exporters write (about 2,000), low enough that a hostile file cannot hang a load.
constexpr long kMaxPfxIterations = 1000000;

enum HashAlg { kSha1, kMd5 };
enum CipherAlg { kTripleDes, kRc4 };
enum CipherMode { kModeCbc, kModeEcb };

struct Provider;
struct Key;
struct Hash;
struct Cipher;
struct CertStore;

// Overwrites length bytes in a way the compiler keeps: for key material.
void cleanse(void* data, size_t length);

// length bytes from the library's cryptographic random generator; false when it has none.
bool randomBytes(void* out, size_t length);

// Sets the lowest bit of each byte so that the byte has odd parity (the DES key form).
void setOddParity(unsigned char* key, size_t length);

// ---- Providers (key containers) -------------------------------------------

// Loads "default" and "legacy" into the process's library context, once. True
// when both are available; later calls give the first answer.
bool loadProviders();

// Folder of the key containers: $ZV_KEY_DIR when set, else <user config>/zv/keys.
std::string keyContainerDir();

// Why the last kErrRefused on this thread was given: the path and what is wrong with it.
const std::string& refusalReason();

// flags 0: opens the named container, whose folder must be the user's own and
// neither writable nor readable by group or others (else kErrRefused), and removes what an
// interrupted key creation left there; kNewKeyset: creates it (folder readable
// by the user only); kVerifyContext: a context with no container (name ignored)
// whose keys live in memory only. Returns a provider holding one reference, or
// null with *status set (kErrBadKeyset, kErrExists, kErrRefused, kErrProviderFail, kErrFail).
Provider* acquireContext(const char* container, uint32_t flags, uint32_t* status);
// A context with no container whose exchange key pair is key (a reference is
// added): how a key pair read from a PKCS#12 file is held.
Provider* providerForKey(Key* key);
Provider* providerAddRef(Provider* provider);
void providerRelease(Provider* provider);
// The exchange key pair with an added reference; null (*status kErrNoKey) when
// the container has none, kErrRefused when the key file is a link, not a
// regular file, not the user's own, or writable or readable by group or others (opened
// without following links and without blocking), or kErrFail when the stored
// key cannot be read.
Key* getExchangeKey(Provider* provider, uint32_t* status);
// Generates an RSA exchange key pair of bits (exponent 65537) and stores it in
// the container as a file readable by the user only. When another process stored
// one first, that one is returned. The result holds a reference; null on failure.
Key* generateExchangeKey(Provider* provider, int bits, uint32_t* status);

// ---- RSA keys ----------------------------------------------------------------

// A public key from the DER of a PKCS#1 RSAPublicKey that takes exactly
// [der, der+length); null for anything else. Reads nothing outside that range.
Key* keyFromPublicDer(const unsigned char* der, size_t length);
// The DER of the key's PKCS#1 RSAPublicKey.
bool keyPublicDer(const Key* key, std::vector<unsigned char>* out);
// Modulus length in bits; 0 when it cannot be read.
int keyBits(const Key* key);
bool keyHasPrivate(const Key* key);
Key* keyAddRef(Key* key);
void keyRelease(Key* key);

// RSA PKCS#1 v1.5 encryption with the public key: *outLen = modulus bytes,
// big-endian. False when in is too long for the modulus or cap is below the modulus length.
bool rsaEncrypt(const Key* key, const unsigned char* in, size_t length, unsigned char* out, size_t cap,
                size_t* outLen);
// RSA PKCS#1 v1.5 decryption with the private key of a big-endian ciphertext.
// False without a private key, on bad padding, or when the plaintext exceeds cap.
bool rsaDecrypt(const Key* key, const unsigned char* in, size_t length, unsigned char* out, size_t cap,
                size_t* outLen);
// RSA PKCS#1 v1.5 signature of digest (with the algorithm's identifier), big-endian,
// as long as the modulus. False without a private key or when cap is too small.
bool rsaSign(const Key* key, HashAlg alg, const unsigned char* digest, size_t digestLen, unsigned char* out,
             size_t cap, size_t* outLen);
// True when sig is a valid signature of digest under the key.
bool rsaVerify(const Key* key, HashAlg alg, const unsigned char* digest, size_t digestLen,
               const unsigned char* sig, size_t sigLen);

// ---- Digests (one thread at a time per handle) --------------------------------

size_t hashLength(HashAlg alg);
// A started digest; null on failure.
Hash* hashCreate(HashAlg alg);
bool hashUpdate(Hash* hash, const void* data, size_t length);
// The digest of the bytes so far into out (cap bytes); the digest can go on.
bool hashValue(const Hash* hash, unsigned char* out, size_t cap, size_t* outLen);
HashAlg hashAlg(const Hash* hash);
void hashDestroy(Hash* hash);

// One-shot MD4 (RFC 1320, legacy provider) of [data, data+length) into out[0..15].
bool md4(const void* data, size_t length, unsigned char out[16]);

// ---- Single DES -------------------------------------------------------------------

// One block of single DES (legacy provider) in ECB: out = DES(key, in). The key's
// parity bits are not checked. in and out may be the same 8 bytes.
bool desEncryptBlock(const unsigned char key[8], const unsigned char in[8], unsigned char out[8]);

// ---- Session ciphers (one thread at a time per handle) -------------------------

// A random key: Triple DES of 192 bits (with DES parity), or RC4 of bits (40-128, whole bytes).
Cipher* cipherGenerate(CipherAlg alg, int bits);
// A key from its raw bytes: Triple DES exactly 24 bytes, RC4 5 to 16 bytes. CBC, zero IV.
Cipher* cipherImport(CipherAlg alg, const unsigned char* key, size_t length);
void cipherDestroy(Cipher* cipher);
CipherAlg cipherAlg(const Cipher* cipher);
int cipherKeyBits(const Cipher* cipher);
// Block length in bits; 0 for the stream cipher.
int cipherBlockBits(const Cipher* cipher);
// Block ciphers only; restarts the message.
bool cipherSetMode(Cipher* cipher, CipherMode mode);
// Exactly one block; block ciphers only; restarts the message.
bool cipherSetIv(Cipher* cipher, const unsigned char* iv, size_t length);
// The IV as set (zero by default); empty for the stream cipher.
std::vector<unsigned char> cipherIv(const Cipher* cipher);
std::vector<unsigned char> cipherKeyBytes(const Cipher* cipher);
// Encrypts [buf, buf+length) in place. Without final a block cipher takes whole
// blocks only; final adds PKCS#5 padding (within cap) and ends the message, so
// the next call starts a new one. *outLen = bytes written.
bool cipherEncrypt(Cipher* cipher, bool final, unsigned char* buf, size_t length, size_t cap, size_t* outLen);
// Decrypts [buf, buf+length) in place; final checks and removes the padding and
// ends the message. *outLen = plaintext bytes.
bool cipherDecrypt(Cipher* cipher, bool final, unsigned char* buf, size_t length, size_t* outLen);

// ---- PKCS#12 --------------------------------------------------------------------

// True when [data, data+length) is exactly one DER PKCS#12 (PFX) structure.
bool isPfx(const unsigned char* data, size_t length);
// Opens a PFX with a UTF-8 password (null or empty: no password, then the empty
// one). Null when the MAC or a decryption fails, the structure is malformed, or an
// iteration count is outside 1..kMaxPfxIterations.
CertStore* importPfx(const unsigned char* data, size_t length, const char* password);
size_t certCount(const CertStore* store);
// The RSA key pair of certificate index (matched by local key id, else by public
// key), with an added reference; null when that certificate has none.
Key* certPrivateKey(const CertStore* store, size_t index);
void closeStore(CertStore* store);

}  // namespace crypto
}  // namespace platform
}  // namespace zv

#endif
