#include "Private_Switch/SessionKeyEDcry/SessionKeyEDcry.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <algorithm>
#include <cstring>

#include "Private_Network/Cmd/CmdSmartPt.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/RsRdcManager.h"
#include "Private_Security/SecurityManager.h"
#include "Private_SecurityController/SCClient.h"
#include "Private_Switch/Cmd/CmdDecrySessionKey.h"
#include "Private_Switch/Ground/SwitchServices.h"
#include "Private_Util/Crc32.h"

namespace P2P {
namespace Switch {

using P2P::SecurityAPI::PKIKey;
using P2P::SecurityAPI::SecurityManager;
using P2P::SecurityAPI::SessionKey;
using P2P::SecurityAPI::Signature;

typedef ACE_Guard<ACE_Thread_Mutex> Guard;

namespace {

// The wait the security client may take per server for the RS key.
const int kPKIWait = 10;

uint32_t readLE32(const char* p) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint32_t>(u[0]) | (static_cast<uint32_t>(u[1]) << 8) | (static_cast<uint32_t>(u[2]) << 16) |
         (static_cast<uint32_t>(u[3]) << 24);
}

// Appends n bytes to out, growing its buffer when the free space is short.
bool appendTo(ACE_Message_Block* out, const char* data, size_t n) {
  if (n == 0) return true;
  if (out->space() < n) {
    const size_t used = static_cast<size_t>(out->wr_ptr() - out->base());
    if (out->size(used + n) != 0) return false;
  }
  return out->copy(data, n) == 0;
}

}  // namespace

// ---- length arithmetic ----

uint64_t convertOriginalLenToEncryLen_(uint64_t len, SessionKey::SESSIONKEYTYPE type, unsigned int unit) {
  const uint64_t h = static_cast<uint64_t>(SessionKeyEDcry::unitOverhead(type));
  // A unit without room for data carries nothing (and would divide by zero).
  if (unit <= h) return 0;
  const uint64_t p = unit - h;
  const uint64_t q = len / p;
  const int32_t r = static_cast<int32_t>(len % p);
  uint64_t extra = 0;
  if (r > 0) {
    extra = static_cast<uint64_t>(r) + 4;
    if (type == SessionKey::KEY_3DES) extra += 8 - (extra % 8);
  }
  return static_cast<uint64_t>(unit) * q + extra;
}

uint64_t convertEncryLenToOriginalLen_(uint64_t len, SessionKey::SESSIONKEYTYPE type, unsigned int unit) {
  const uint64_t h = static_cast<uint64_t>(SessionKeyEDcry::unitOverhead(type));
  if (unit <= h) return 0;
  const uint64_t q = len / unit;
  const uint64_t r = len % unit;
  // Four bytes or fewer hold no CRC and data: no valid last unit.
  if (r > 0 && r <= 4) return 0;
  const uint64_t extra = r > 4 ? r - h : 0;
  return (unit - h) * q + extra;
}

uint64_t convertOriginalLenToEncryLen(uint64_t len, SessionKey::SESSIONKEYTYPE type, unsigned int unit) {
  return convertOriginalLenToEncryLen_(len, type, unit);
}

uint64_t convertEncryLenToOriginalLen(uint64_t len, SessionKey::SESSIONKEYTYPE type, unsigned int unit) {
  return convertEncryLenToOriginalLen_(len, type, unit);
}

// ---- lifetime ----

SessionKeyEDcry::SessionKeyEDcry() {}

SessionKeyEDcry::~SessionKeyEDcry() {}

SessionKeyEDcry* SessionKeyEDcry::instance() { return SessionKeyEDcrySingleton::getInstance(); }

SessionKeyPtr SessionKeyEDcry::share(SessionKey* key) {
  if (key == nullptr) return SessionKeyPtr();
  return SessionKeyPtr(key, [](SessionKey* k) { SecurityManager::instance()->destroySessionKey(k); });
}

int SessionKeyEDcry::init() {
  getPKI(nullptr);
  PKIKey* key = SecurityManager::instance()->createPKIKey(TMP_KEY_BITS);
  if (key == nullptr) ACE_ERROR((LM_ERROR, "[SessionKeyEDcry::init]cant create the temporary pki key\n"));
  PKIKeyPtr held;
  if (key != nullptr) held.reset(key, [](PKIKey* k) { SecurityManager::instance()->destroyPKIKey(k); });
  PKIKeyPtr old;
  {
    Guard guard(m_mutex);
    old = m_tmpKey;
    m_tmpKey = held;
  }
  return 0;
}

void SessionKeyEDcry::fini() {
  // The holds go outside the mutex: the last one destroys a key.
  std::map<std::string, SessionKeyPtr> keys;
  std::map<PasswordId, SessionKeyPtr> passwordKeys;
  PKIKeyPtr tmp;
  Guard guard(m_mutex);
  keys.swap(m_keys);
  passwordKeys.swap(m_passwordKeys);
  tmp.swap(m_tmpKey);
  guard.release();
}

SessionKeyEDcry::PKIKeyPtr SessionKeyEDcry::tmpKey() {
  Guard guard(m_mutex);
  return m_tmpKey;
}

size_t SessionKeyEDcry::keyCount() {
  Guard guard(m_mutex);
  return m_keys.size() + m_passwordKeys.size();
}

// ---- making and importing keys ----

SessionKeyPtr SessionKeyEDcry::createSessionKey(bool rc4) {
  SessionKey* key =
      SecurityManager::instance()->createSessionKey(rc4 ? SessionKey::KEY_RC4 : SessionKey::KEY_3DES, SessionKey::MODE_CBC);
  if (key == nullptr) ACE_ERROR((LM_ERROR, "create session key failed \n"));
  return share(key);
}

SessionKeyPtr SessionKeyEDcry::createSessionKey(const char* blob, int length, SESSIONKEYTYPE type,
                                                SESSIONKEYMODE mode) {
  PKIKeyPtr tmp = tmpKey();
  if (tmp == nullptr || blob == nullptr || length <= 0) return SessionKeyPtr();
  return share(SecurityManager::instance()->createSessionKey(blob, static_cast<unsigned>(length), type, mode,
                                                             tmp.get(), nullptr, 0));
}

SessionKeyPtr SessionKeyEDcry::getSessionKeyIfNotCreate(const std::string& uuid) {
  {
    Guard guard(m_mutex);
    auto found = m_keys.find(uuid);
    if (found != m_keys.end()) return found->second;
  }
  return createSessionKey(true);
}

// ---- the uuid table ----

SessionKeyPtr SessionKeyEDcry::getDecrySessionFromLocal(const std::string& uuid) {
  Guard guard(m_mutex);
  auto found = m_keys.find(uuid);
  return found != m_keys.end() ? found->second : SessionKeyPtr();
}

int SessionKeyEDcry::setuuidmap(std::string uuid, SessionKeyPtr key) {
  Guard guard(m_mutex);
  m_keys.insert(std::make_pair(uuid, key));
  return 1;
}

SessionKeyPtr SessionKeyEDcry::DecrySessionUsingPKI(const std::string& uuid, const char* blob, int* length,
                                                    SESSIONKEYTYPE type, SESSIONKEYMODE mode) {
  Guard guard(m_mutex);
  auto found = m_keys.find(uuid);
  if (found != m_keys.end()) return found->second;
  SessionKey* key = nullptr;
  if (m_tmpKey != nullptr && blob != nullptr && length != nullptr && *length > 0)
    key = SecurityManager::instance()->createSessionKey(blob, static_cast<unsigned>(*length), type, mode,
                                                        m_tmpKey.get(), nullptr, 0);
  // A failed import is kept as it came out: the uuid is not asked for again.
  SessionKeyPtr shared = share(key);
  m_keys[uuid] = shared;
  return shared;
}

void SessionKeyEDcry::releaseSessionKey(const std::string& uuid) {
  std::vector<SessionKeyPtr> dropped;
  Guard guard(m_mutex);
  m_pendingRelease.insert(uuid);
  if (m_keys.size() + m_passwordKeys.size() < RELEASE_THRESHOLD) return;
  for (const std::string& id : m_pendingRelease) {
    auto found = m_keys.find(id);
    if (found != m_keys.end()) {
      dropped.push_back(found->second);
      m_keys.erase(found);
    }
    auto first = m_passwordKeys.lower_bound(PasswordId(id, std::string()));
    while (first != m_passwordKeys.end() && first->first.first == id) {
      dropped.push_back(first->second);
      first = m_passwordKeys.erase(first);
    }
  }
  m_pendingRelease.clear();
  guard.release();
  // dropped lets go of the store's holds here, outside the mutex.
}

// ---- RS key and temporary key ----

void SessionKeyEDcry::rsListOf(RSList* list, RSList& out) {
  if (list != nullptr) {
    out = *list;
    return;
  }
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  if (net != nullptr) net->getRsRdcManager()->getAllRS(true, out);
}

PKIKey* SessionKeyEDcry::getPKI(RSList* list) {
  RSList rs;
  rsListOf(list, rs);
  P2P::SecurityController::SCClient* client = P2P::SecurityController::SCClient::instance();
  if (client == nullptr) return nullptr;
  for (const P2P::Network::Proto_Addr& server : rs) {
    client->requestPKI(rs, server);
    PKIKey* key = nullptr;
    if (client->getPKI(server, key, 0) == 0 && key != nullptr) return key;
  }
  return nullptr;
}

PKIKey* SessionKeyEDcry::getpkifromhash(RSList* list) {
  RSList rs;
  rsListOf(list, rs);
  P2P::SecurityController::SCClient* client = P2P::SecurityController::SCClient::instance();
  if (client == nullptr) return nullptr;
  for (const P2P::Network::Proto_Addr& server : rs) {
    PKIKey* key = nullptr;
    if (client->getPKI(server, key, kPKIWait) == 0 && key != nullptr) return key;
    ACE_ERROR((LM_ERROR, "get pki key failed \n"));
  }
  return nullptr;
}

int SessionKeyEDcry::getRSPkiKeySize() {
  PKIKey* key = getpkifromhash(nullptr);
  return key != nullptr ? key->getKeySize() : -1;
}

int SessionKeyEDcry::createTmpPKIandGetContent(const std::string&, ACE_Message_Block& out) {
  Guard guard(m_mutex);
  int length = 0;
  if (m_tmpKey == nullptr || m_tmpKey->getRSAPublicKey(nullptr, &length) != 1 || length <= 0) {
    ACE_ERROR((LM_ERROR, "cant get pki length,pkilen:%d", length));
    return -1;
  }
  out.init(static_cast<size_t>(length));
  if (m_tmpKey->getRSAPublicKey(out.wr_ptr(), &length) != 1) return -1;
  out.wr_ptr(static_cast<size_t>(length));
  return 0;
}

int SessionKeyEDcry::encrySessionKeyUsingPKI(SessionKey* key, char* out, int* length, PKIKey* rsa, bool useRS) {
  PKIKeyPtr hold;
  PKIKey* wrapping = rsa != nullptr ? rsa : rsaKeyFor(useRS, hold);
  if (wrapping == nullptr) return -1;
  int needed = 0;
  if (key == nullptr || wrapping == nullptr || out == nullptr || length == nullptr ||
      key->getSessionKey(nullptr, &needed, wrapping) != 1 || needed <= 0 || *length < needed ||
      key->getSessionKey(out, length, wrapping) != 1) {
    ACE_ERROR((LM_ERROR, "encry session error"));
    return -1;
  }
  return 0;
}

PKIKey* SessionKeyEDcry::rsaKeyFor(bool useRS, PKIKeyPtr& hold) {
  PKIKey* key = nullptr;
  if (useRS) {
    key = getpkifromhash(nullptr);
  } else {
    hold = tmpKey();
    key = hold.get();
  }
  if (key == nullptr) ACE_ERROR((LM_ERROR, "dont have pki key"));
  return key;
}

int SessionKeyEDcry::encryDataUsingPKI(const char* in, int inLength, char* out, int* outLength, bool useRS) {
  PKIKeyPtr hold;
  PKIKey* key = rsaKeyFor(useRS, hold);
  if (key == nullptr || outLength == nullptr) return -1;
  return key->encrypt(in, inLength, out, *outLength);
}

int SessionKeyEDcry::decryptDataUsingPKI(const char* in, int inLength, char* out, int* outLength, bool useRS) {
  PKIKeyPtr hold;
  PKIKey* key = rsaKeyFor(useRS, hold);
  if (key == nullptr || outLength == nullptr) return -1;
  *outLength = (key->getKeySize() + 7) / 8;
  return key->decrypt(in, inLength, out, *outLength);
}

Signature* SessionKeyEDcry::CreateSignature() {
  PKIKeyPtr hold;
  PKIKey* key = rsaKeyFor(true, hold);
  if (key == nullptr) return nullptr;
  return SecurityManager::instance()->createSignature(P2P::SecurityAPI::HASH_SHA1, key, false);
}

// ---- keys from the root servers ----

SessionKeyPtr SessionKeyEDcry::RequestRSDecrySessionKey(const std::string& uuid, const char* key, int length,
                                                        SESSIONKEYTYPE type, SESSIONKEYMODE, RSList* list,
                                                        bool queued) {
  if (key == nullptr || length <= 0) {
    ACE_ERROR((LM_ERROR, "parameter is not enough"));
    return SessionKeyPtr();
  }
  RSList rs;
  rsListOf(list, rs);
  if (rs.empty()) {
    ACE_ERROR((LM_ERROR, "no RS addr"));
    return SessionKeyPtr();
  }
  ACE_Message_Block publicKey;
  if (createTmpPKIandGetContent(uuid, publicKey) != 0) {
    ACE_ERROR((LM_ERROR, "createTmpPKIandGetContent return error"));
    return SessionKeyPtr();
  }
  const bool viaQueue = queued && P2P::Network::NodeInformation::instance()->hasUDPFirewall(rs);
  for (const P2P::Network::Proto_Addr& server : rs) {
    CmdDecrySessionKey* cmd = CmdDecrySessionKey::newRequest(
        publicKey.rd_ptr(), static_cast<int>(publicKey.length()), key, length, static_cast<uint8_t>(type), uuid);
    if (viaQueue) {
      // Behind a UDP firewall the request waits for a TCP connection to the
      // server; the queue takes our reference.
      SwitchServices* controller = switchServices();
      if (controller != nullptr)
        controller->addAsyncCmdInMap(rs, server.getTCPAddr(), false, cmd);
      else
        cmd->release();
      continue;
    }
    P2P::Network::CmdSmartPt held(cmd);
    P2P::Network::NetworkUtil::sendRequestCmd(rs, held, server, 0, 0, 0, nullptr);
  }
  return getDecrySessionFromLocal(uuid);
}

SessionKeyPtr SessionKeyEDcry::getDecrySession(const std::string& uuid, const char* key, int length,
                                               SESSIONKEYTYPE type, SESSIONKEYMODE mode, RSList* list) {
  {
    Guard guard(m_mutex);
    auto found = m_keys.find(uuid);
    if (found != m_keys.end()) return found->second;
  }
  return RequestRSDecrySessionKey(uuid, key, length, type, mode, list, true);
}

bool SessionKeyEDcry::contentDigest(const char* content, int length, std::string& out) {
  P2P::SecurityAPI::DigitalDigest* digest = SecurityManager::instance()->createDigitalDigest(P2P::SecurityAPI::HASH_SHA1);
  if (digest == nullptr) return false;
  char value[64];
  unsigned valueLength = sizeof value;
  const bool ok = digest->init() == 1 && digest->update(content, static_cast<unsigned>(length)) == 1 &&
                  digest->final(value, &valueLength) == 1;
  SecurityManager::instance()->destroyDigitalDigest(digest);
  if (ok) out.assign(value, valueLength);
  return ok;
}

SessionKeyPtr SessionKeyEDcry::setSessionKeyWithPasswordContent(const std::string& uuid, const char* content,
                                                                int length, SESSIONKEYTYPE type) {
  if (content == nullptr || length <= 0) return SessionKeyPtr();
  std::string digest;
  if (!contentDigest(content, length, digest)) return SessionKeyPtr();
  const PasswordId id(uuid, digest);
  PKIKeyPtr tmp;
  {
    Guard guard(m_mutex);
    auto found = m_passwordKeys.find(id);
    if (found != m_passwordKeys.end()) return found->second;
    tmp = m_tmpKey;
  }
  if (tmp == nullptr) return SessionKeyPtr();
  const int keyBytes = (tmp->getKeySize() + 7) / 8;
  std::vector<char> wrapped(static_cast<size_t>(std::max(length + 8, keyBytes)));
  int wrappedLength = static_cast<int>(wrapped.size());
  SessionKey* key = nullptr;
  // Wrapping the content for our own key and importing it makes a key whose raw bytes are the content.
  if (tmp->encrypt(content, length, wrapped.data(), wrappedLength) == 1)
    key = SecurityManager::instance()->createSessionKey(wrapped.data(), static_cast<unsigned>(wrappedLength), type,
                                                        SessionKey::MODE_CBC, tmp.get(), nullptr, 0);
  std::fill(wrapped.begin(), wrapped.end(), 0);
  SessionKeyPtr shared = share(key);
  Guard guard(m_mutex);
  // Another thread may have stored this pair meanwhile: the first key stays.
  return m_passwordKeys.insert(std::make_pair(id, shared)).first->second;
}

// ---- data ----

int SessionKeyEDcry::encryptdata(const char* in, int inLength, char* out, int* outLength, SessionKey* key) {
  if (key == nullptr || outLength == nullptr) return -1;
  return key->encrypt(true, out, outLength, in, inLength);
}

int SessionKeyEDcry::decryptdata(const char* in, int inLength, char* out, int* outLength, SessionKey* key) {
  // The cipher decrypts in place and needs the whole input's room.
  if (key == nullptr || outLength == nullptr || inLength < 0 || *outLength < inLength) return -1;
  return key->decrypt(true, out, outLength, in, inLength);
}

int SessionKeyEDcry::onBlocks(ACE_Message_Block* in, ACE_Message_Block* out, SessionKey* key, bool encrypting) {
  if (in == nullptr || out == nullptr) return -1;
  int produced = static_cast<int>(std::min<size_t>(out->space(), 0x7fffffff));
  const int inLength = static_cast<int>(std::min<size_t>(in->length(), 0x7fffffff));
  const int rc = encrypting ? encryptdata(in->rd_ptr(), inLength, out->wr_ptr(), &produced, key)
                            : decryptdata(in->rd_ptr(), inLength, out->wr_ptr(), &produced, key);
  if (rc >= 0) out->wr_ptr(static_cast<size_t>(produced));
  return rc;
}

int SessionKeyEDcry::encryptdata(ACE_Message_Block* in, ACE_Message_Block* out, SessionKey* key) {
  return onBlocks(in, out, key, true);
}

int SessionKeyEDcry::decryptdata(ACE_Message_Block* in, ACE_Message_Block* out, SessionKey* key) {
  return onBlocks(in, out, key, false);
}

int SessionKeyEDcry::getDecryDataIntoBuffer(const char* in, int inLength, ACE_Message_Block* out, SessionKey* key,
                                            int unit, bool crc) {
  if (key == nullptr || out == nullptr) return -1;
  const int h = unitOverhead(key->getKeyType());
  if (unit - h < 0) return -1;
  if (in == nullptr || inLength <= 0) return -1;
  // No unit is longer than the input: a huge step from a descriptor costs no more than the data.
  const int room = std::min(unit, inLength);
  std::vector<char> scratch(static_cast<size_t>(room));
  int remaining = inLength;
  const char* at = in;
  while (remaining > 0) {
    const int chunk = std::min(remaining, unit);
    int produced = room;
    const int rc = decryptdata(at, chunk, scratch.data(), &produced, key);
    if (rc < 0) {
      ACE_ERROR((LM_ERROR, "decry data return error"));
      return rc;
    }
    // A unit holds its CRC and at least one byte of data.
    if (produced <= 4 || produced > room) return -1;
    const uint32_t stored = readLE32(scratch.data());
    const unsigned int plain = static_cast<unsigned int>(produced - 4);
    if (crc) {
      const uint32_t computed = crc32_(0, reinterpret_cast<const unsigned char*>(scratch.data() + 4), plain);
      if (computed != stored) {
        ACE_ERROR((LM_ERROR, "crc not same,crccheck:%u,crcres:%u,outmblen:%d,inlen:%d,encrylen:%d", computed, stored,
                   produced, remaining, chunk));
        return -1;
      }
    }
    if (!appendTo(out, scratch.data() + 4, plain)) return -1;
    remaining -= chunk;
    at += chunk;
  }
  return 0;
}

}  // namespace Switch
}  // namespace P2P
