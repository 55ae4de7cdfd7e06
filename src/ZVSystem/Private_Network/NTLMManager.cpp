#include "Private_Network/NTLMManager.h"

#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <cstdint>
#include <cstring>

#include "Private_Util/ByteOrder.h"
#include "platform/Crypto.h"
#include "platform/Utf.h"

namespace P2P {
namespace Network {

namespace crypto = zv::platform::crypto;

namespace {

const char kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', '\0'};
const uint32_t kType1Flags = 0x00088207;
const uint32_t kType3Flags = 0x00880000;
const int kType3Head = 72;
const int kResponseLen = 24;
// Most UTF-16 units of a text field: each byte of its UTF-8 gives at most one.
const int kMaxUnits = NTLMManager::FIELD_LEN - 1;
// Head, three text fields of full length, two responses.
const int kMaxType3 = kType3Head + 3 * 2 * kMaxUnits + 2 * kResponseLen;

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

using P2P::Util::putLE16;
using P2P::Util::putLE32;

// Length, maximum length (the same) and offset of one variable field.
void putBuffer(unsigned char* p, int length, int offset) {
  putLE16(p, static_cast<uint16_t>(length));
  putLE16(p + 2, static_cast<uint16_t>(length));
  putLE32(p + 4, static_cast<uint32_t>(offset));
}

// The UTF-16LE bytes of a field; false when it is not terminated inside the record.
bool widen(const char* field, std::u16string* units) {
  size_t n = strnlen(field, NTLMManager::FIELD_LEN);
  if (n == static_cast<size_t>(NTLMManager::FIELD_LEN)) return false;
  *units = zv::platform::toUtf16(zv::platform::fromUtf8(field, n));
  return true;
}

void putUnits(unsigned char* p, const std::u16string& units) {
  for (size_t i = 0; i < units.size(); ++i) putLE16(p + 2 * i, units[i]);
}

// Seven bytes of key material spread over eight DES key bytes, seven bits in
// the upper bits of each, the lowest bit giving odd parity.
void desKey(const unsigned char* piece, unsigned char* key) {
  for (int i = 0; i < 8; ++i) {
    int bit = 7 * i;
    int byte = bit / 8;
    int shift = bit % 8;
    unsigned int v = static_cast<unsigned int>(piece[byte]) << shift;
    if (shift > 1 && byte + 1 < 7) v |= piece[byte + 1] >> (8 - shift);
    key[i] = static_cast<unsigned char>(v & 0xFE);
  }
  crypto::setOddParity(key, 8);
}

// NTOWFv1: MD4 of the UTF-16LE password, then 5 zero bytes, as the DES steps take it.
bool computeNtHash(const std::u16string& passwordUnits, unsigned char* hash21) {
  unsigned char widePassword[2 * kMaxUnits];
  putUnits(widePassword, passwordUnits);
  std::memset(hash21, 0, 21);
  bool ok = crypto::md4(widePassword, 2 * passwordUnits.size(), hash21);
  crypto::cleanse(widePassword, sizeof widePassword);
  return ok;
}

// The first 8 bytes of MD5(server challenge, client challenge).
bool computeSessionNonce(const unsigned char* serverChallenge, const unsigned char* clientChallenge,
                         unsigned char* nonce) {
  unsigned char challenges[16];
  std::memcpy(challenges, serverChallenge, 8);
  std::memcpy(challenges + 8, clientChallenge, 8);
  unsigned char digest[16];
  size_t outLen = 0;
  crypto::Hash* hash = crypto::hashCreate(crypto::kMd5);
  bool ok = hash != nullptr && crypto::hashUpdate(hash, challenges, sizeof challenges) &&
            crypto::hashValue(hash, digest, sizeof digest, &outLen) && outLen == sizeof digest;
  crypto::hashDestroy(hash);
  if (ok) std::memcpy(nonce, digest, 8);
  return ok;
}

// DESL: the nonce under each 7-byte third of the padded hash, in key order.
bool computeNtResponse(const unsigned char* hash21, const unsigned char* nonce, unsigned char* response) {
  unsigned char key[8];
  bool ok = true;
  for (int i = 0; ok && i < 3; ++i) {
    desKey(hash21 + 7 * i, key);
    ok = crypto::desEncryptBlock(key, nonce, response + 8 * i);
  }
  crypto::cleanse(key, sizeof key);
  return ok;
}

int decodeChar(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

NTLMManager::NTLMManager() {
  std::memset(user, 0, sizeof user);
  std::memset(password, 0, sizeof password);
  std::memset(challenge, 0, sizeof challenge);
  std::memset(workstation, 0, sizeof workstation);
  std::memset(domain, 0, sizeof domain);
}

NTLMManager::~NTLMManager() {
  crypto::cleanse(password, sizeof password);
  crypto::cleanse(challenge, sizeof challenge);
}

int NTLMManager::setCredentials(const std::string& proxyUser, const std::string& proxyPassword) {
  std::memset(user, 0, sizeof user);
  crypto::cleanse(password, sizeof password);
  if (proxyUser.size() > static_cast<size_t>(kMaxUnits)) {
    ACE_ERROR((LM_ERROR, "[NTLMManager::setCredentials]user length more than 32,length:%d\n",
               static_cast<int>(proxyUser.size())));
    return -1;
  }
  if (proxyPassword.size() > static_cast<size_t>(kMaxUnits)) {
    ACE_ERROR((LM_ERROR, "[NTLMManager::setCredentials]password length more than 32,length:%d\n",
               static_cast<int>(proxyPassword.size())));
    return -1;
  }
  std::memcpy(user, proxyUser.data(), proxyUser.size());
  std::memcpy(password, proxyPassword.data(), proxyPassword.size());
  return 0;
}

int NTLMManager::buildType1Message(ACE_Message_Block* block) {
  if (block == nullptr || block->init(TYPE1_LEN) == -1 || block->space() < static_cast<size_t>(TYPE1_LEN)) {
    ACE_ERROR((LM_ERROR, "[NTLMManager::buildType1Message]no block for the message\n"));
    return -1;
  }
  unsigned char* p = reinterpret_cast<unsigned char*>(block->wr_ptr());
  std::memset(p, 0, TYPE1_LEN);
  std::memcpy(p, kSignature, sizeof kSignature);
  putLE32(p + 8, 1);
  putLE32(p + 12, kType1Flags);
  block->wr_ptr(TYPE1_LEN);
  return 0;
}

int NTLMManager::buildType3Message(char* out, int capacity) {
  unsigned char clientChallenge[8];
  // A fixed client challenge would let a proxy that picks its server challenge
  // precompute the responses of guessed passwords.
  if (!crypto::randomBytes(clientChallenge, sizeof clientChallenge)) {
    if (out != nullptr && capacity > 0) std::memset(out, 0, static_cast<size_t>(capacity));
    ACE_ERROR((LM_ERROR, "[NTLMManager::buildType3Message]no random client challenge\n"));
    return -1;
  }
  return buildType3Message(out, capacity, clientChallenge);
}

int NTLMManager::buildType3Message(char* out, int capacity, const unsigned char* clientChallenge) {
  if (out == nullptr || capacity <= 0 || clientChallenge == nullptr) {
    ACE_ERROR((LM_ERROR, "[NTLMManager::buildType3Message]no output buffer\n"));
    return -1;
  }
  std::memset(out, 0, static_cast<size_t>(capacity));

  std::u16string domainUnits, userUnits, workstationUnits, passwordUnits;
  if (!widen(domain, &domainUnits) || !widen(user, &userUnits) || !widen(workstation, &workstationUnits) ||
      !widen(password, &passwordUnits)) {
    ACE_ERROR((LM_ERROR, "[NTLMManager::buildType3Message]field length more than 32\n"));
    return -1;
  }
  const int d = 2 * static_cast<int>(domainUnits.size());
  const int u = 2 * static_cast<int>(userUnits.size());
  const int w = 2 * static_cast<int>(workstationUnits.size());
  const int lmOffset = kType3Head + d + u + w;
  const int total = lmOffset + 2 * kResponseLen;
  const int textLen = base64EncodedLength(total);
  if (textLen + 1 > capacity) {
    crypto::cleanse(&passwordUnits[0], passwordUnits.size() * sizeof(char16_t));
    ACE_ERROR((LM_ERROR, "[NTLMManager::buildType3Message]buffer too small,need:%d,capacity:%d\n", textLen + 1,
               capacity));
    return -1;
  }

  unsigned char message[kMaxType3] = {0};
  std::memcpy(message, kSignature, sizeof kSignature);
  putLE32(message + 8, 3);
  putBuffer(message + 12, kResponseLen, lmOffset);
  putBuffer(message + 20, kResponseLen, lmOffset + kResponseLen);
  putBuffer(message + 28, d, kType3Head);
  putBuffer(message + 36, u, kType3Head + d);
  putBuffer(message + 44, w, kType3Head + d + u);
  putBuffer(message + 52, 0, total);
  putLE32(message + 60, kType3Flags);
  message[64] = 5;  // version 5.1, build 2600
  message[65] = 1;
  putLE16(message + 66, 2600);
  message[71] = 15;  // NTLM revision
  putUnits(message + kType3Head, domainUnits);
  putUnits(message + kType3Head + d, userUnits);
  putUnits(message + kType3Head + d + u, workstationUnits);
  std::memcpy(message + lmOffset, clientChallenge, 8);  // then 16 zero bytes

  unsigned char hash[21];
  unsigned char nonce[8];
  bool ok = computeNtHash(passwordUnits, hash) && computeSessionNonce(challenge, clientChallenge, nonce) &&
            computeNtResponse(hash, nonce, message + lmOffset + kResponseLen);
  crypto::cleanse(hash, sizeof hash);
  crypto::cleanse(&passwordUnits[0], passwordUnits.size() * sizeof(char16_t));
  if (!ok) {
    ACE_ERROR((LM_ERROR, "[NTLMManager::buildType3Message]cannot compute the NT response\n"));
    return -1;
  }
  int n = base64Encode(out, message, total);
  crypto::cleanse(message, sizeof message);
  return n;
}

int NTLMManager::base64EncodedLength(int length) { return length <= 0 ? 0 : 4 * ((length + 2) / 3); }

int NTLMManager::base64Encode(char* out, const unsigned char* in, int length) {
  if (length == 0) {
    ACE_ERROR((LM_ERROR, "[NTLMManager::base64Encode]len is zero"));
    return 0;
  }
  if (length < 0 || out == nullptr || in == nullptr) {
    ACE_ERROR((LM_ERROR, "[NTLMManager::base64Encode]bad arguments,len:%d\n", length));
    return -1;
  }
  char* p = out;
  int i = 0;
  for (; i + 3 <= length; i += 3) {
    uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    *p++ = kAlphabet[(v >> 18) & 0x3F];
    *p++ = kAlphabet[(v >> 12) & 0x3F];
    *p++ = kAlphabet[(v >> 6) & 0x3F];
    *p++ = kAlphabet[v & 0x3F];
  }
  int rest = length - i;
  if (rest > 0) {
    uint32_t v = in[i] << 16;
    if (rest == 2) v |= in[i + 1] << 8;
    *p++ = kAlphabet[(v >> 18) & 0x3F];
    *p++ = kAlphabet[(v >> 12) & 0x3F];
    *p++ = rest == 2 ? kAlphabet[(v >> 6) & 0x3F] : '=';
    *p++ = '=';
  }
  return static_cast<int>(p - out);
}

int NTLMManager::base64Decode(unsigned char* out, int capacity, const char* in, int length) {
  if (length < 0 || capacity < 0 || (length > 0 && (in == nullptr || (out == nullptr && capacity > 0)))) {
    ACE_ERROR((LM_ERROR, "[NTLMManager::base64Decode]bad arguments,len:%d\n", length));
    return -1;
  }
  int written = 0;
  uint32_t group = 0;
  int chars = 0;  // characters of the current group
  int i = 0;
  for (; i < length && in[i] != '='; ++i) {
    int v = decodeChar(in[i]);
    if (v < 0) {
      ACE_ERROR((LM_ERROR, "[NTLMManager::base64Decode]bad character at %d\n", i));
      return -1;
    }
    group = (group << 6) | static_cast<uint32_t>(v);
    if (++chars == 4) {
      if (written + 3 > capacity) {
        ACE_ERROR((LM_ERROR, "[NTLMManager::base64Decode]more than %d bytes\n", capacity));
        return -1;
      }
      out[written++] = static_cast<unsigned char>(group >> 16);
      out[written++] = static_cast<unsigned char>(group >> 8);
      out[written++] = static_cast<unsigned char>(group);
      group = 0;
      chars = 0;
    }
  }
  // Padding completes the last group and nothing follows it.
  int padding = 0;
  for (; i < length && in[i] == '='; ++i) ++padding;
  if (i < length || chars == 1 || (padding > 0 && (chars == 0 || chars + padding != 4))) {
    ACE_ERROR((LM_ERROR, "[NTLMManager::base64Decode]bad text end at %d\n", i));
    return -1;
  }
  if (chars > 0) {
    int bytes = chars - 1;
    if (written + bytes > capacity) {
      ACE_ERROR((LM_ERROR, "[NTLMManager::base64Decode]more than %d bytes\n", capacity));
      return -1;
    }
    group <<= 6 * (4 - chars);
    out[written++] = static_cast<unsigned char>(group >> 16);
    if (bytes == 2) out[written++] = static_cast<unsigned char>(group >> 8);
  }
  return written;
}

}  // namespace Network
}  // namespace P2P
