/*
 * Implements key containers on disk, RSA operations, digests, RC4 and triple-DES session ciphers
 * and PKCS#12 import on top of OpenSSL's EVP interface. A context either has a container folder,
 * whose key is read on first use and then cached, or has none and keeps its key in memory. Keys
 * and contexts are reference counted, and a function that returns a key hands the caller a
 * reference to give back with keyRelease. MD4, single DES and RC4 live in OpenSSL's legacy
 * provider, so loadProviders must succeed before they can be fetched.
 */
#include "platform/Crypto.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/AtomicFile.h"
#include "platform/UserDirs.h"

namespace zv {
namespace platform {
namespace crypto {

// Owns one reference to pkey, dropped when refs reaches zero. hasPrivate is set by whoever wraps
// the key and is not derived from pkey; rsaDecrypt and rsaSign test it before they call OpenSSL.
struct Key {
  EVP_PKEY* pkey = nullptr;
  bool hasPrivate = false;
  std::atomic<int> refs{1};
};

// Holds its own reference to exchange until the last providerRelease. The mutex covers loading and
// generating, so two threads sharing a context end up with the same key.
struct Provider {
  std::atomic<int> refs{1};
  std::string dir;  // container folder; empty for a context without container
  std::mutex mutex;
  Key* exchange = nullptr;
};

// ctx stays open for more data for the whole life of the object; hashValue finishes a copy of it.
struct Hash {
  HashAlg alg = kSha1;
  EVP_MD_CTX* ctx = nullptr;
};

// Encryption and decryption have separate contexts, so the two directions chain independently. A
// running flag that is false makes the next call in that direction start again from key and iv.
struct Cipher {
  CipherAlg alg = kRc4;
  CipherMode mode = kModeCbc;
  std::vector<unsigned char> key;
  // The starting vector as configured. Chaining happens inside the OpenSSL contexts and does not
  // change it.
  unsigned char iv[8] = {0};
  EVP_CIPHER_CTX* enc = nullptr;
  EVP_CIPHER_CTX* dec = nullptr;
  bool encRunning = false;
  bool decRunning = false;
};

// Owns the certificates and keys collected from a PKCS#12 file. They are stored unpaired;
// certPrivateKey matches them on request.
struct CertStore {
  struct KeyEntry {
    EVP_PKEY* pkey;
    std::vector<unsigned char> id;
  };
  std::vector<X509*> certs;
  // Parallel to certs: certIds[i] belongs to certs[i] and is empty when the file gave no id, so
  // both vectors must grow together.
  std::vector<std::vector<unsigned char>> certIds;
  std::vector<KeyEntry> keys;
};

namespace {

const char* const kExchangeFile = "exchange.key";

// Leaves no stale entries on the calling thread's OpenSSL error queue.
struct ErrClear {
  ~ErrClear() { ERR_clear_error(); }
};

// Takes over the caller's reference to pkey and returns a Key with a count of 1. Null in gives
// null out.
Key* wrapKey(EVP_PKEY* pkey, bool hasPrivate) {
  if (pkey == nullptr) return nullptr;
  Key* k = new Key;
  k->pkey = pkey;
  k->hasPrivate = hasPrivate;
  return k;
}

bool isRsa(const EVP_PKEY* pkey) { return pkey != nullptr && EVP_PKEY_is_a(pkey, "RSA"); }

const EVP_MD* mdOf(HashAlg alg) { return alg == kMd5 ? EVP_md5() : EVP_sha1(); }

// Kept per thread so that a refusal on one thread does not overwrite the text another is about to
// read. A later success does not clear it.
thread_local std::string t_refusal;

// Refuses what another user could have planted, changed or read: anything but
// a regular file or folder of the calling user that group and others can
// neither write nor read.
bool ownedAndPrivate(const struct stat& st, bool folder, const std::string& path) {
  const char* what = folder ? "folder" : "file";
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
    t_refusal = path + " is not a regular " + what;
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    t_refusal = path + " belongs to uid " + std::to_string(st.st_uid) + ", not to this user";
    return false;
  }
  // Write and read bits are tested separately to give a precise reason: 0660 stops here, 0640
  // stops at the next test, and 0600 passes both. Execute bits are not looked at, so a folder with
  // 0711 passes.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    t_refusal = path + " is writable by group or others";
    return false;
  }
  // The private key is stored in the clear: one that others could read may
  // have been copied, so it is not used (as ssh refuses a key that is too open).
  if ((st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    t_refusal = path + " is readable by group or others";
    return false;
  }
  return true;
}

// Returns a new key, or null with the reason in status: kErrNoKey when the file does not exist,
// kErrRefused for a link or a file that fails the ownership checks, and kErrFail for other errors,
// including content that is not an RSA key.
Key* readKeyFile(const std::string& path, uint32_t* status) {
  // No link is followed and nothing can block the open (a FIFO would wait for a writer).
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) {
      *status = kErrNoKey;
    } else if (errno == ELOOP) {
      t_refusal = path + " is a symbolic link";
      *status = kErrRefused;
    } else {
      *status = kErrFail;
    }
    return nullptr;
  }
  // The checks run on the open descriptor, not on the path, so the file examined is the file read
  // even if the name is replaced in between.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !ownedAndPrivate(st, false, path)) {
    ::close(fd);
    *status = kErrRefused;
    return nullptr;
  }
  // Non-blocking mode was wanted for the open alone; it is switched off before stdio reads from
  // the descriptor.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, "rb");
  if (f == nullptr) {
    ::close(fd);
    *status = kErrFail;
    return nullptr;
  }
  EVP_PKEY* pkey = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  // Closes fd as well, since the stream took it over at fdopen.
  std::fclose(f);
  // Also catches a failed parse: isRsa is false for null, and EVP_PKEY_free ignores null.
  if (!isRsa(pkey)) {
    EVP_PKEY_free(pkey);
    *status = kErrFail;
    return nullptr;
  }
  *status = kOk;
  return wrapKey(pkey, true);
}

// Stores the key so that no reader, and no crash, ever sees half a key or a
// stray copy of it, and a key stored by another process is never replaced.
// 1 stored, 0 another key is there already, -1 failure.
int storeKeyFile(const std::string& dir, EVP_PKEY* pkey) {
  BIO* bio = BIO_new(BIO_s_secmem());  // wiped when freed
  if (bio == nullptr) return -1;
  if (PEM_write_bio_PrivateKey(bio, pkey, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    BIO_free(bio);
    return -1;
  }
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  // data points into the BIO's own memory, so the BIO may be freed only after the file has been
  // written.
  int result = createFileExclusive(dir + "/" + kExchangeFile, data, static_cast<size_t>(length), 0600);
  BIO_free(bio);
  return result;
}

// Temporaries of a key creation that a crash interrupted: the fixed one, and
// the randomly named ones earlier versions wrote (".exchange." and six characters).
void removeStaleKeyFiles(const std::string& dir) {
  removeStaleTemporary(dir + "/" + kExchangeFile);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (struct dirent* entry = ::readdir(d)) {
    const char* name = entry->d_name;
    // The prefix has 10 characters and the random part 6, hence the length of 16. The key file
    // itself has no leading dot and cannot match.
    if (std::strncmp(name, ".exchange.", 10) == 0 && std::strlen(name) == 16) ::unlinkat(::dirfd(d), name, 0);
  }
  ::closedir(d);
}

// The name becomes one path component below keyContainerDir, so an empty name, a slash, "." and
// ".." are refused; otherwise a container could lie outside that folder.
bool validContainerName(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strchr(name, '/') == nullptr;
}

// ---- PKCS#12 walking ----

bool iterationCountOk(const ASN1_INTEGER* iter) {
  if (iter == nullptr) return true;  // absent: the default of 1
  // ASN1_INTEGER_get answers -1 for a number that does not fit a long, so oversized counts fail
  // the lower bound. The upper bound limits how long a file can keep the key derivation busy.
  long n = ASN1_INTEGER_get(iter);
  return n >= 1 && n <= kMaxPfxIterations;
}

// The iteration count of a password-based encryption algorithm, checked before
// any key is derived from it. Unknown algorithms pass: their decryption fails anyway.
bool pbeIterationsOk(const X509_ALGOR* alg) {
  if (alg == nullptr) return false;
  const ASN1_OBJECT* obj = nullptr;
  int ptype = 0;
  const void* pval = nullptr;
  X509_ALGOR_get0(&obj, &ptype, &pval, alg);
  int nid = OBJ_obj2nid(obj);
  // PBES2 nests its parameters: the iteration count belongs to the key derivation function inside
  // them, so two structures are unpacked to reach it.
  if (nid == NID_pbes2) {
    if (ptype != V_ASN1_SEQUENCE || pval == nullptr) return false;
    PBE2PARAM* p2 = static_cast<PBE2PARAM*>(
        ASN1_item_unpack(static_cast<const ASN1_STRING*>(pval), ASN1_ITEM_rptr(PBE2PARAM)));
    if (p2 == nullptr) return false;
    bool ok = true;
    const ASN1_OBJECT* kobj = nullptr;
    int ktype = 0;
    const void* kval = nullptr;
    X509_ALGOR_get0(&kobj, &ktype, &kval, p2->keyfunc);
    if (OBJ_obj2nid(kobj) == NID_id_pbkdf2) {
      PBKDF2PARAM* kdf = nullptr;
      if (ktype == V_ASN1_SEQUENCE && kval != nullptr)
        kdf = static_cast<PBKDF2PARAM*>(
            ASN1_item_unpack(static_cast<const ASN1_STRING*>(kval), ASN1_ITEM_rptr(PBKDF2PARAM)));
      // The count is mandatory in PBKDF2 parameters, so a missing one is refused here, although
      // iterationCountOk accepts null for the MAC's optional field.
      ok = kdf != nullptr && kdf->iter != nullptr && iterationCountOk(kdf->iter);
      PBKDF2PARAM_free(kdf);
    }
    PBE2PARAM_free(p2);
    return ok;
  }
  // The older schemes keep salt and count directly in a PBEPARAM. Parameters of another shape hold
  // no count to check.
  if (ptype != V_ASN1_SEQUENCE || pval == nullptr) return true;
  PBEPARAM* p = static_cast<PBEPARAM*>(
      ASN1_item_unpack(static_cast<const ASN1_STRING*>(pval), ASN1_ITEM_rptr(PBEPARAM)));
  if (p == nullptr) return false;
  bool ok = p->iter != nullptr && iterationCountOk(p->iter);
  PBEPARAM_free(p);
  return ok;
}

// Returns a copy of the bag's local key id, the attribute that ties a key to its certificate. An
// empty result means no usable id, and certPrivateKey then compares the keys themselves.
std::vector<unsigned char> localKeyId(const PKCS12_SAFEBAG* bag) {
  const ASN1_TYPE* t = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
  if (t == nullptr || t->type != V_ASN1_OCTET_STRING || t->value.octet_string == nullptr) return {};
  const ASN1_OCTET_STRING* s = t->value.octet_string;
  const unsigned char* d = ASN1_STRING_get0_data(s);
  return std::vector<unsigned char>(d, d + ASN1_STRING_length(s));
}

// Adds the keys and certificates found in bags to store, following nested bags. One unreadable bag
// fails the whole walk; entries already added stay in store, and importPfx frees them with
// closeStore.
bool walkBags(const STACK_OF(PKCS12_SAFEBAG) * bags, const char* pass, CertStore* store, int depth) {
  // The outermost call passes 0, so levels 0 to 4 are walked and a sixth level is refused. This
  // bounds the recursion a file can cause.
  if (depth > 4) return false;
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_keyBag: {
        const PKCS8_PRIV_KEY_INFO* p8 = PKCS12_SAFEBAG_get0_p8inf(bag);
        EVP_PKEY* pkey = p8 != nullptr ? EVP_PKCS82PKEY(p8) : nullptr;
        if (pkey == nullptr) return false;
        store->keys.push_back({pkey, localKeyId(bag)});
        break;
      }
      case NID_pkcs8ShroudedKeyBag: {
        const X509_SIG* sig = PKCS12_SAFEBAG_get0_pkcs8(bag);
        if (sig == nullptr) return false;
        const X509_ALGOR* alg = nullptr;
        const ASN1_OCTET_STRING* digest = nullptr;
        X509_SIG_get0(sig, &alg, &digest);
        // Must precede the decryption, which derives a key with the count the file states.
        if (!pbeIterationsOk(alg)) return false;
        PKCS8_PRIV_KEY_INFO* p8 = PKCS12_decrypt_skey(bag, pass, -1);
        if (p8 == nullptr) return false;
        EVP_PKEY* pkey = EVP_PKCS82PKEY(p8);
        PKCS8_PRIV_KEY_INFO_free(p8);
        if (pkey == nullptr) return false;
        store->keys.push_back({pkey, localKeyId(bag)});
        break;
      }
      case NID_certBag: {
        // Certificates of another type are skipped, not treated as an error.
        if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate) break;
        X509* cert = PKCS12_SAFEBAG_get1_cert(bag);
        if (cert == nullptr) return false;
        store->certs.push_back(cert);
        store->certIds.push_back(localKeyId(bag));
        break;
      }
      case NID_safeContentsBag: {
        // Borrowed from bag, so it is not freed here.
        const STACK_OF(PKCS12_SAFEBAG)* inner = PKCS12_SAFEBAG_get0_safes(bag);
        if (inner != nullptr && !walkBags(inner, pass, store, depth + 1)) return false;
        break;
      }
      default:
        break;  // CRLs and secrets carry no key pair
    }
  }
  return true;
}

// Unpacks the outer containers of the file and walks the bags in each. Plain data needs no
// password; encrypted data has its iteration count checked before pass is used. The first failure
// ends the loop, and the stack is still freed below.
bool walkAuthSafes(PKCS12* p12, const char* pass, CertStore* store) {
  STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12);
  if (safes == nullptr) return false;
  bool ok = true;
  for (int i = 0; ok && i < sk_PKCS7_num(safes); ++i) {
    PKCS7* p7 = sk_PKCS7_value(safes, i);
    STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
    int nid = OBJ_obj2nid(p7->type);
    if (nid == NID_pkcs7_data) {
      bags = PKCS12_unpack_p7data(p7);
    } else if (nid == NID_pkcs7_encrypted) {
      if (p7->d.encrypted == nullptr || p7->d.encrypted->enc_data == nullptr ||
          !pbeIterationsOk(p7->d.encrypted->enc_data->algorithm)) {
        ok = false;
        break;
      }
      bags = PKCS12_unpack_p7encdata(p7, pass, -1);
    } else {
      continue;  // enveloped data: not for a password
    }
    ok = bags != nullptr && walkBags(bags, pass, store, 0);
    // The bags can go now because store holds keys and certificates of its own, not pointers into
    // them.
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
  }
  sk_PKCS7_pop_free(safes, PKCS7_free);
  return ok;
}

// Checks the count the integrity MAC uses, before PKCS12_verify_mac derives a key with it.
bool macIterationsOk(const PKCS12* p12) {
  const ASN1_INTEGER* iter = nullptr;
  PKCS12_get0_mac(nullptr, nullptr, nullptr, &iter, p12);
  return iterationCountOk(iter);
}

// Prepares a context for a new message from the cipher's key, mode and iv. The context in slot is
// created on first use and reused by later starts.
bool startCipher(Cipher* c, EVP_CIPHER_CTX** slot, bool encrypt) {
  if (*slot == nullptr) *slot = EVP_CIPHER_CTX_new();
  if (*slot == nullptr) return false;
  const char* name = "RC4";
  if (c->alg == kTripleDes) name = c->mode == kModeEcb ? "DES-EDE3-ECB" : "DES-EDE3-CBC";
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
  if (cipher == nullptr) return false;
  int enc = encrypt ? 1 : 0;
  // Initialised in two steps because the key length must be set after the algorithm is chosen and
  // before the key is loaded. A 40-bit RC4 key has 5 bytes where OpenSSL assumes 16 by default, so
  // a single call would read past it.
  bool ok = EVP_CipherInit_ex2(*slot, cipher, nullptr, nullptr, enc, nullptr) == 1;
  if (ok && c->alg == kRc4)
    ok = EVP_CIPHER_CTX_set_key_length(*slot, static_cast<int>(c->key.size())) == 1;
  const unsigned char* iv = (c->alg == kTripleDes && c->mode == kModeCbc) ? c->iv : nullptr;
  ok = ok && EVP_CipherInit_ex2(*slot, nullptr, c->key.data(), iv, enc, nullptr) == 1;
  // cipherEncrypt and cipherDecrypt handle the padding themselves. With OpenSSL's padding on,
  // decryption would hold back the last block and runCipher's length check would fail.
  ok = ok && EVP_CIPHER_CTX_set_padding(*slot, 0) == 1;
  EVP_CIPHER_free(cipher);
  return ok;
}

// Transforms buf in place and demands as many bytes out as went in. Triple DES therefore needs
// whole blocks: 12 bytes would yield 8 and count as a failure.
bool runCipher(EVP_CIPHER_CTX* ctx, unsigned char* buf, size_t length) {
  if (length == 0) return true;
  if (length > static_cast<size_t>(INT_MAX)) return false;
  int out = 0;
  return EVP_CipherUpdate(ctx, buf, &out, buf, static_cast<int>(length)) == 1 &&
         static_cast<size_t>(out) == length;
}

}  // namespace

void cleanse(void* data, size_t length) {
  // OPENSSL_cleanse is used because a plain memset on memory about to be freed may be optimised
  // away.
  if (data != nullptr && length > 0) OPENSSL_cleanse(data, length);
}

bool randomBytes(void* out, size_t length) {
  if (length == 0) return true;
  // RAND_bytes takes an int, so a larger length is refused instead of being cut off by the cast.
  if (out == nullptr || length > static_cast<size_t>(INT_MAX)) return false;
  ErrClear clear;
  return RAND_bytes(static_cast<unsigned char*>(out), static_cast<int>(length)) == 1;
}

// Makes the number of one bits in each byte odd by choosing bit 0, the bit DES ignores. 0x06 has
// two ones and becomes 0x07; 0x03 is first cut to 0x02, which has one and stays.
void setOddParity(unsigned char* key, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    unsigned char b = key[i] & 0xFE;
    int ones = __builtin_popcount(b);
    key[i] = static_cast<unsigned char>(b | ((ones % 2 == 0) ? 1 : 0));
  }
}

bool md4(const void* data, size_t length, unsigned char out[16]) {
  if (!loadProviders() || (data == nullptr && length > 0)) return false;
  ErrClear clear;
  EVP_MD* md = EVP_MD_fetch(nullptr, "MD4", nullptr);
  if (md == nullptr) return false;
  unsigned int outLen = 0;
  bool ok = EVP_Digest(data, length, out, &outLen, md, nullptr) == 1 && outLen == 16;
  EVP_MD_free(md);
  return ok;
}

bool desEncryptBlock(const unsigned char key[8], const unsigned char in[8], unsigned char out[8]) {
  if (!loadProviders()) return false;
  ErrClear clear;
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  unsigned char block[8];
  int written = 0;
  bool ok = cipher != nullptr && ctx != nullptr &&
            EVP_EncryptInit_ex2(ctx, cipher, key, nullptr, nullptr) == 1 && EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
            EVP_EncryptUpdate(ctx, block, &written, in, 8) == 1 && written == 8;
  // The result goes through a local block, so out is untouched on failure and may be the same
  // buffer as in.
  if (ok) std::memcpy(out, block, 8);
  OPENSSL_cleanse(block, sizeof block);
  EVP_CIPHER_CTX_free(ctx);  // clears the key schedule
  EVP_CIPHER_free(cipher);
  return ok;
}

// ---- Providers ----

namespace {
OSSL_PROVIDER* g_default = nullptr;
OSSL_PROVIDER* g_legacy = nullptr;

// Registered after libcrypto's own exit handler, so it runs before libcrypto cleans up.
void unloadProviders() {
  if (g_legacy != nullptr) OSSL_PROVIDER_unload(g_legacy);
  if (g_default != nullptr) OSSL_PROVIDER_unload(g_default);
  g_legacy = g_default = nullptr;
}
}  // namespace

// Runs the load once per process and remembers the outcome, so a failure is not retried.
// Concurrent first callers wait until it is finished.
bool loadProviders() {
  static std::once_flag once;
  static bool loaded = false;
  std::call_once(once, [] {
    // Exit handlers run in reverse order of registration, so libcrypto must be initialised before
    // the atexit call below.
    OPENSSL_init_crypto(0, nullptr);
    // Loading a provider by hand turns off OpenSSL's automatic loading of the default one, so both
    // are requested by name.
    g_default = OSSL_PROVIDER_load(nullptr, "default");
    g_legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    loaded = g_default != nullptr && g_legacy != nullptr;
    std::atexit(unloadProviders);
    ERR_clear_error();
  });
  return loaded;
}

const std::string& refusalReason() { return t_refusal; }

// A non-empty ZV_KEY_DIR wins over the user's configuration folder. With /k as the result, a
// container named node keeps its key in /k/node/exchange.key.
std::string keyContainerDir() {
  const char* chosen = std::getenv("ZV_KEY_DIR");
  if (chosen != nullptr && *chosen != '\0') return chosen;
  return userConfigDir() + "/zv/keys";
}

// Opens or creates a context and returns it with one reference for the caller. kVerifyContext
// gives one without a folder, whatever the name; kNewKeyset demands that the container does not
// exist yet; otherwise it must exist and pass the ownership checks. No key is read here.
Provider* acquireContext(const char* container, uint32_t flags, uint32_t* status) {
  uint32_t ignored = 0;
  if (status == nullptr) status = &ignored;
  if (!loadProviders()) {
    *status = kErrProviderFail;
    return nullptr;
  }
  if ((flags & kVerifyContext) == kVerifyContext) {
    *status = kOk;
    return new Provider;
  }
  if (!validContainerName(container)) {
    *status = kErrBadKeyset;
    return nullptr;
  }
  std::string base = keyContainerDir();
  std::string path = base + "/" + container;
  if (flags & kNewKeyset) {
    if (!makeDirs(base, 0700)) {
      *status = kErrFail;
      return nullptr;
    }
    // mkdir both tests and creates, so when two processes race for one name, a single one succeeds
    // and the other gets kErrExists.
    if (::mkdir(path.c_str(), 0700) != 0) {
      *status = (errno == EEXIST) ? kErrExists : kErrFail;
      return nullptr;
    }
  } else {
    struct stat st;
    // lstat does not follow a link, so a container that is a symbolic link is refused as not being
    // a folder.
    if (::lstat(path.c_str(), &st) != 0) {
      *status = (errno == ENOENT || errno == ENOTDIR) ? kErrBadKeyset : kErrFail;
      return nullptr;
    }
    // Comes before the clean-up below, so nothing is deleted in a folder that fails the checks.
    if (!ownedAndPrivate(st, true, path)) {
      *status = kErrRefused;
      return nullptr;
    }
    removeStaleKeyFiles(path);
  }
  Provider* p = new Provider;
  p->dir = path;
  *status = kOk;
  return p;
}

// Wraps an existing key in a context without a folder. The context takes its own reference, so the
// caller still has to release key.
Provider* providerForKey(Key* key) {
  if (key == nullptr) return nullptr;
  Provider* p = new Provider;
  p->exchange = keyAddRef(key);
  return p;
}

Provider* providerAddRef(Provider* provider) {
  if (provider != nullptr) provider->refs.fetch_add(1, std::memory_order_relaxed);
  return provider;
}

void providerRelease(Provider* provider) {
  if (provider == nullptr) return;
  // The ordering makes work done by other threads before their release visible to the one that
  // deletes. Adding a reference can be relaxed because the caller already holds one.
  if (provider->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  keyRelease(provider->exchange);
  delete provider;
}

// Returns the context's key with a new reference, reading it from the container on first use. A
// failed read is not remembered, so a later call finds a key that has been stored meanwhile.
Key* getExchangeKey(Provider* provider, uint32_t* status) {
  uint32_t ignored = 0;
  if (status == nullptr) status = &ignored;
  if (provider == nullptr) {
    *status = kErrFail;
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(provider->mutex);
  if (provider->exchange == nullptr && !provider->dir.empty()) {
    ErrClear clear;
    provider->exchange = readKeyFile(provider->dir + "/" + kExchangeFile, status);
  }
  if (provider->exchange == nullptr) {
    // With a container, readKeyFile has already set the status; without one, nobody has.
    if (provider->dir.empty()) *status = kErrNoKey;
    return nullptr;
  }
  *status = kOk;
  return keyAddRef(provider->exchange);
}

// Returns the key the context already has, if there is one, and ignores bits in that case.
// Otherwise a new key is stored in the container before the context adopts it, so a key that could
// not be saved is never handed out.
Key* generateExchangeKey(Provider* provider, int bits, uint32_t* status) {
  uint32_t ignored = 0;
  if (status == nullptr) status = &ignored;
  *status = kErrFail;
  if (provider == nullptr || bits < 512) return nullptr;
  ErrClear clear;
  std::lock_guard<std::mutex> lock(provider->mutex);
  if (provider->exchange != nullptr) {
    *status = kOk;
    return keyAddRef(provider->exchange);
  }
  EVP_PKEY* pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits));
  if (pkey == nullptr) return nullptr;
  if (!provider->dir.empty()) {
    int stored = storeKeyFile(provider->dir, pkey);
    if (stored < 0) {
      EVP_PKEY_free(pkey);
      return nullptr;
    }
    if (stored == 0) {  // another process was first: use its key
      EVP_PKEY_free(pkey);
      // The stored key wins over the one just generated, and its size may differ from bits.
      provider->exchange = readKeyFile(provider->dir + "/" + kExchangeFile, status);
      if (provider->exchange == nullptr) return nullptr;
      *status = kOk;
      return keyAddRef(provider->exchange);
    }
  }
  // wrapKey's own reference stays with the context and the caller gets a second, so the count is 2
  // on return.
  provider->exchange = wrapKey(pkey, true);
  *status = kOk;
  return keyAddRef(provider->exchange);
}

// ---- RSA keys ----

Key* keyFromPublicDer(const unsigned char* der, size_t length) {
  // Reads a bare RSA public key in DER form; the result has no private half, so rsaDecrypt and
  // rsaSign refuse it.
  if (der == nullptr || length == 0 || length > static_cast<size_t>(LONG_MAX)) return nullptr;
  ErrClear clear;
  const unsigned char* p = der;
  EVP_PKEY* pkey = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(length));
  if (pkey == nullptr) return nullptr;
  // The parser moves p past what it consumed, so this also refuses input with bytes left over
  // after the key.
  if (p != der + length || !isRsa(pkey) || EVP_PKEY_get_bits(pkey) <= 0) {
    EVP_PKEY_free(pkey);
    return nullptr;
  }
  return wrapKey(pkey, false);
}

bool keyPublicDer(const Key* key, std::vector<unsigned char>* out) {
  if (key == nullptr || out == nullptr) return false;
  ErrClear clear;
  unsigned char* der = nullptr;
  // With der null, OpenSSL allocates the buffer, which is why OPENSSL_free has to release it.
  int n = i2d_PublicKey(key->pkey, &der);
  if (n <= 0) return false;
  out->assign(der, der + n);
  OPENSSL_free(der);
  return true;
}

int keyBits(const Key* key) {
  if (key == nullptr) return 0;
  int bits = EVP_PKEY_get_bits(key->pkey);
  return bits > 0 ? bits : 0;
}

bool keyHasPrivate(const Key* key) { return key != nullptr && key->hasPrivate; }

Key* keyAddRef(Key* key) {
  if (key != nullptr) key->refs.fetch_add(1, std::memory_order_relaxed);
  return key;
}

void keyRelease(Key* key) {
  if (key == nullptr) return;
  if (key->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  EVP_PKEY_free(key->pkey);
  delete key;
}

bool rsaEncrypt(const Key* key, const unsigned char* in, size_t length, unsigned char* out, size_t cap,
                size_t* outLen) {
  if (key == nullptr || (in == nullptr && length > 0) || out == nullptr || outLen == nullptr) return false;
  int size = EVP_PKEY_get_size(key->pkey);
  // PKCS#1 v1.5 padding needs at least 11 bytes: a 1024-bit key has size 128 and takes up to 117
  // bytes. The output is as long as the key, so cap must be at least 128 there, however short the
  // input.
  if (size <= 11 || cap < static_cast<size_t>(size) || length > static_cast<size_t>(size - 11)) return false;
  ErrClear clear;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key->pkey, nullptr);
  std::vector<unsigned char> result(static_cast<size_t>(size));
  size_t n = result.size();
  bool ok = ctx != nullptr && EVP_PKEY_encrypt_init(ctx) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
            EVP_PKEY_encrypt(ctx, result.data(), &n, in, length) == 1 && n <= cap;
  EVP_PKEY_CTX_free(ctx);
  if (!ok) return false;
  std::memcpy(out, result.data(), n);
  *outLen = n;
  return true;
}

bool rsaDecrypt(const Key* key, const unsigned char* in, size_t length, unsigned char* out, size_t cap,
                size_t* outLen) {
  if (key == nullptr || !key->hasPrivate || in == nullptr || length == 0 || out == nullptr || outLen == nullptr)
    return false;
  int size = EVP_PKEY_get_size(key->pkey);
  if (size <= 0 || length > static_cast<size_t>(size)) return false;
  ErrClear clear;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key->pkey, nullptr);
  // Decrypts into a key-sized buffer, so the caller's cap has to fit the plaintext alone. The
  // buffer is wiped on success and on failure, since it may hold plaintext.
  std::vector<unsigned char> result(static_cast<size_t>(size));
  size_t n = result.size();
  bool ok = ctx != nullptr && EVP_PKEY_decrypt_init(ctx) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
            EVP_PKEY_decrypt(ctx, result.data(), &n, in, length) == 1 && n <= cap;
  EVP_PKEY_CTX_free(ctx);
  if (ok) {
    std::memcpy(out, result.data(), n);
    *outLen = n;
  }
  OPENSSL_cleanse(result.data(), result.size());
  return ok;
}

// Signs a digest the caller has already computed; alg names the hash that made it and is encoded
// into the signature. OpenSSL writes straight to out, so cap must cover the full key size.
bool rsaSign(const Key* key, HashAlg alg, const unsigned char* digest, size_t digestLen, unsigned char* out,
             size_t cap, size_t* outLen) {
  if (key == nullptr || !key->hasPrivate || digest == nullptr || out == nullptr || outLen == nullptr) return false;
  int size = EVP_PKEY_get_size(key->pkey);
  if (size <= 0 || cap < static_cast<size_t>(size)) return false;
  ErrClear clear;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key->pkey, nullptr);
  size_t n = cap;
  bool ok = ctx != nullptr && EVP_PKEY_sign_init(ctx) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
            EVP_PKEY_CTX_set_signature_md(ctx, mdOf(alg)) == 1 &&
            EVP_PKEY_sign(ctx, out, &n, digest, digestLen) == 1;
  EVP_PKEY_CTX_free(ctx);
  if (ok) *outLen = n;
  return ok;
}

bool rsaVerify(const Key* key, HashAlg alg, const unsigned char* digest, size_t digestLen,
               const unsigned char* sig, size_t sigLen) {
  if (key == nullptr || digest == nullptr || sig == nullptr || sigLen == 0) return false;
  ErrClear clear;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key->pkey, nullptr);
  // EVP_PKEY_verify answers 0 for a wrong signature and a negative number for an error, so the
  // comparison with 1 turns both into false.
  bool ok = ctx != nullptr && EVP_PKEY_verify_init(ctx) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
            EVP_PKEY_CTX_set_signature_md(ctx, mdOf(alg)) == 1 &&
            EVP_PKEY_verify(ctx, sig, sigLen, digest, digestLen) == 1;
  EVP_PKEY_CTX_free(ctx);
  return ok;
}

// ---- Digests ----

size_t hashLength(HashAlg alg) { return alg == kMd5 ? 16 : 20; }

Hash* hashCreate(HashAlg alg) {
  if (!loadProviders()) return nullptr;
  ErrClear clear;
  EVP_MD* md = EVP_MD_fetch(nullptr, alg == kMd5 ? "MD5" : "SHA1", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = md != nullptr && ctx != nullptr && EVP_DigestInit_ex(ctx, md, nullptr) == 1;
  // The context keeps its own reference to the algorithm, so this one is dropped whether or not
  // the start succeeded.
  EVP_MD_free(md);
  if (!ok) {
    EVP_MD_CTX_free(ctx);
    return nullptr;
  }
  Hash* h = new Hash;
  h->alg = alg;
  h->ctx = ctx;
  return h;
}

bool hashUpdate(Hash* hash, const void* data, size_t length) {
  if (hash == nullptr || (data == nullptr && length > 0)) return false;
  if (length == 0) return true;
  return EVP_DigestUpdate(hash->ctx, data, length) == 1;
}

// Finishes a copy of the running digest, so the original can take more data: reading the value
// after "ab" and then adding "c" still leads to the digest of "abc".
bool hashValue(const Hash* hash, unsigned char* out, size_t cap, size_t* outLen) {
  if (hash == nullptr || out == nullptr || outLen == nullptr || cap < hashLength(hash->alg)) return false;
  ErrClear clear;
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  bool ok = copy != nullptr && EVP_MD_CTX_copy_ex(copy, hash->ctx) == 1 && EVP_DigestFinal_ex(copy, md, &n) == 1 &&
            n <= cap;
  EVP_MD_CTX_free(copy);
  if (!ok) return false;
  std::memcpy(out, md, n);
  *outLen = n;
  return true;
}

HashAlg hashAlg(const Hash* hash) { return hash != nullptr ? hash->alg : kSha1; }

void hashDestroy(Hash* hash) {
  if (hash == nullptr) return;
  EVP_MD_CTX_free(hash->ctx);
  delete hash;
}

// ---- Session ciphers ----

Cipher* cipherGenerate(CipherAlg alg, int bits) {
  size_t length = 24;
  if (alg == kRc4) {
    if (bits < 40 || bits > 128 || bits % 8 != 0) return nullptr;
    length = static_cast<size_t>(bits / 8);
  }
  std::vector<unsigned char> key(length);
  if (RAND_bytes(key.data(), static_cast<int>(length)) != 1) return nullptr;
  if (alg == kTripleDes) setOddParity(key.data(), key.size());
  Cipher* c = cipherImport(alg, key.data(), key.size());
  // cipherImport has copied the key, so the local bytes are wiped even when the import failed.
  OPENSSL_cleanse(key.data(), key.size());
  return c;
}

// Copies the key into a new cipher without starting it; the OpenSSL contexts are made at the first
// encryption or decryption. RC4 takes 5 to 16 bytes, triple DES exactly 24.
Cipher* cipherImport(CipherAlg alg, const unsigned char* key, size_t length) {
  if (key == nullptr) return nullptr;
  if (alg == kTripleDes ? length != 24 : (length < 5 || length > 16)) return nullptr;
  if (!loadProviders()) return nullptr;
  Cipher* c = new Cipher;
  c->alg = alg;
  c->key.assign(key, key + length);
  return c;
}

void cipherDestroy(Cipher* cipher) {
  if (cipher == nullptr) return;
  // Must run before the delete, which would return the key bytes to the heap unwiped.
  OPENSSL_cleanse(cipher->key.data(), cipher->key.size());
  EVP_CIPHER_CTX_free(cipher->enc);
  EVP_CIPHER_CTX_free(cipher->dec);
  delete cipher;
}

CipherAlg cipherAlg(const Cipher* cipher) { return cipher != nullptr ? cipher->alg : kRc4; }

// Counts stored bytes, so triple DES gives 192, parity bits included.
int cipherKeyBits(const Cipher* cipher) { return cipher != nullptr ? static_cast<int>(cipher->key.size() * 8) : 0; }

int cipherBlockBits(const Cipher* cipher) { return (cipher != nullptr && cipher->alg == kTripleDes) ? 64 : 0; }

bool cipherSetMode(Cipher* cipher, CipherMode mode) {
  if (cipher == nullptr || cipher->alg != kTripleDes) return false;
  cipher->mode = mode;
  // Both directions start afresh, because a context already running would keep the old mode.
  // cipherSetIv does this for the same reason.
  cipher->encRunning = cipher->decRunning = false;
  return true;
}

bool cipherSetIv(Cipher* cipher, const unsigned char* iv, size_t length) {
  if (cipher == nullptr || cipher->alg != kTripleDes || iv == nullptr || length != sizeof cipher->iv) return false;
  std::memcpy(cipher->iv, iv, sizeof cipher->iv);
  cipher->encRunning = cipher->decRunning = false;
  return true;
}

// Returns the configured vector, not the chaining state reached by a message in progress.
std::vector<unsigned char> cipherIv(const Cipher* cipher) {
  if (cipher == nullptr || cipher->alg != kTripleDes) return {};
  return std::vector<unsigned char>(cipher->iv, cipher->iv + sizeof cipher->iv);
}

// Hands out a copy of the secret key. cipherDestroy does not wipe that copy, so its holder has to
// do so with cleanse.
std::vector<unsigned char> cipherKeyBytes(const Cipher* cipher) {
  if (cipher == nullptr) return {};
  return cipher->key;
}

// Encrypts buf in place as the next piece of a message; final ends the message. Triple DES needs
// multiples of 8 bytes before the final piece, and that piece grows by its padding, so cap must
// leave room. RC4 keeps the length.
bool cipherEncrypt(Cipher* cipher, bool final, unsigned char* buf, size_t length, size_t cap, size_t* outLen) {
  if (cipher == nullptr || outLen == nullptr || (buf == nullptr && (length > 0 || cap > 0)) || length > cap)
    return false;
  size_t total = length;
  if (cipher->alg == kTripleDes) {
    if (!final && length % 8 != 0) return false;
    if (final) {
      // Padding is always added, so that decryption can remove it without doubt: 13 bytes get
      // three bytes of value 3 and become 16, while 16 bytes get a full block of value 8 and
      // become 24.
      size_t pad = 8 - length % 8;
      total = length + pad;
      if (buf == nullptr || total > cap) return false;
      std::memset(buf + length, static_cast<int>(pad), pad);
    }
  }
  ErrClear clear;
  if (!cipher->encRunning) {
    if (!startCipher(cipher, &cipher->enc, true)) return false;
    cipher->encRunning = true;
  }
  bool ok = runCipher(cipher->enc, buf, total);
  // After the final piece or an error, the next call starts a new message from key and iv.
  if (final || !ok) cipher->encRunning = false;
  if (ok) *outLen = total;
  return ok;
}

bool cipherDecrypt(Cipher* cipher, bool final, unsigned char* buf, size_t length, size_t* outLen) {
  if (cipher == nullptr || outLen == nullptr || (buf == nullptr && length > 0)) return false;
  // The last triple-DES piece must contain at least the padding block, so an empty one is refused.
  if (cipher->alg == kTripleDes && (length % 8 != 0 || (final && length == 0))) return false;
  ErrClear clear;
  if (!cipher->decRunning) {
    if (!startCipher(cipher, &cipher->dec, false)) return false;
    cipher->decRunning = true;
  }
  bool ok = runCipher(cipher->dec, buf, length);
  // Cleared before the padding is checked, so a message with bad padding is over as well.
  if (final || !ok) cipher->decRunning = false;
  if (!ok) return false;
  size_t plain = length;
  if (final && cipher->alg == kTripleDes) {
    // The last byte tells how many padding bytes there are, and each of them must hold that value.
    // With 16 bytes ending in 3, 3, 3 the plaintext length is 13.
    unsigned char pad = buf[length - 1];
    if (pad < 1 || pad > 8) return false;
    for (size_t i = length - pad; i < length; ++i)
      if (buf[i] != pad) return false;
    plain = length - pad;
  }
  *outLen = plain;
  return true;
}

// ---- PKCS#12 ----

bool isPfx(const unsigned char* data, size_t length) {
  // Tests the outer structure alone, without a password: the data must parse as PKCS#12 and end
  // exactly where the structure ends.
  if (data == nullptr || length == 0 || length > static_cast<size_t>(LONG_MAX)) return false;
  ErrClear clear;
  const unsigned char* p = data;
  PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(length));
  bool ok = p12 != nullptr && p == data + length;
  PKCS12_free(p12);
  return ok;
}

// Verifies the MAC when the file has one, then collects keys and certificates into a new store
// that the caller frees with closeStore. Null means malformed data, a wrong password or a refused
// iteration count.
CertStore* importPfx(const unsigned char* data, size_t length, const char* password) {
  if (data == nullptr || length == 0 || length > static_cast<size_t>(LONG_MAX) || !loadProviders()) return nullptr;
  ErrClear clear;
  const unsigned char* p = data;
  PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(length));
  if (p12 == nullptr) return nullptr;
  const char* pass = password;
  bool ok = p == data + length;
  if (ok && PKCS12_mac_present(p12)) {
    ok = macIterationsOk(p12);
    // PKCS#12 derives different keys from a null and an empty password, so both are tried. The one
    // that matches the MAC is kept in pass for the decryption that follows.
    if (ok && (pass == nullptr || *pass == '\0')) {
      // No password: files are made with none or with the empty one.
      if (PKCS12_verify_mac(p12, nullptr, 0))
        pass = nullptr;
      else if (PKCS12_verify_mac(p12, "", 0))
        pass = "";
      else
        ok = false;
    } else if (ok) {
      ok = PKCS12_verify_mac(p12, pass, -1) == 1;
    }
  } else if (ok && pass != nullptr && *pass == '\0') {
    pass = nullptr;
  }
  CertStore* store = new CertStore;
  ok = ok && walkAuthSafes(p12, pass, store);
  PKCS12_free(p12);
  if (!ok) {
    // The walk may have filled part of the store before it failed; closeStore frees those entries
    // too.
    closeStore(store);
    return nullptr;
  }
  return store;
}

size_t certCount(const CertStore* store) { return store != nullptr ? store->certs.size() : 0; }

// Looks for the key with the certificate's local key id first and, if that finds none, for one
// that fits the certificate's public key. Returns null when there is no match or the match is not
// RSA.
Key* certPrivateKey(const CertStore* store, size_t index) {
  if (store == nullptr || index >= store->certs.size()) return nullptr;
  ErrClear clear;
  X509* cert = store->certs[index];
  const std::vector<unsigned char>& id = store->certIds[index];
  EVP_PKEY* found = nullptr;
  if (!id.empty()) {
    for (const auto& k : store->keys)
      if (k.id == id) {
        found = k.pkey;
        break;
      }
  }
  if (found == nullptr) {
    for (const auto& k : store->keys)
      if (X509_check_private_key(cert, k.pkey) == 1) {
        found = k.pkey;
        break;
      }
  }
  // The extra reference is what wrapKey takes over, so the returned key stays valid after
  // closeStore.
  if (!isRsa(found) || EVP_PKEY_up_ref(found) != 1) return nullptr;
  return wrapKey(found, true);
}

void closeStore(CertStore* store) {
  if (store == nullptr) return;
  for (X509* c : store->certs) X509_free(c);
  for (auto& k : store->keys) EVP_PKEY_free(k.pkey);
  delete store;
}

}  // namespace crypto
}  // namespace platform
}  // namespace zv
