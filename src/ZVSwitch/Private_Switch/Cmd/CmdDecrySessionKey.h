#ifndef ZV_SWITCH_CMDDECRYSESSIONKEY_H
#define ZV_SWITCH_CMDDECRYSESSIONKEY_H

// Asks a root server to re-encipher a source's session key for a temporary key
// pair of the requester (id 143). The request carries the requester's public
// key, the session key enciphered for the root server, key type and mode; the
// answer the key enciphered with the requester's public key, type and mode.
//
// Ownership: the command owns its blocks (copies of what the setters are
// given) and releases them with itself.
//
// Handlers: do_request runs at a root server (reactor thread) and answers
// the re-wrapped key or an error of type 20; do_response and do_error run at
// the requester on the thread that delivers the answer and set the response
// state last, so a sender polling it from its own thread then finds the
// answered key block (getresultSessKey) and the answer in place.
//
// Threads and references as for every command: built and filled by one
// thread, then owned by the command manager until its answer or time-out.

#include <cstdint>
#include <string>

#include "Private_Network/Cmd/CmdCodedBase.h"

class ACE_Message_Block;

namespace P2P {
namespace Switch {

class CmdDecrySessionKey : public P2P::Network::CmdCodedBase {
 public:
  // Prefix 3, id 143, a request, the version of its rows.
  CmdDecrySessionKey();
  ~CmdDecrySessionKey() override;
  CmdDecrySessionKey(const CmdDecrySessionKey&) = delete;
  CmdDecrySessionKey& operator=(const CmdDecrySessionKey&) = delete;

  // A new request as the senders build it: the requester's public key, the
  // wrapped session key, key mode 2 (the mode is not passed on), type and
  // the uuid it is kept for. One reference, the caller's.
  static CmdDecrySessionKey* newRequest(const char* publicKey, int publicKeyLength, const char* wrapped,
                                        int wrappedLength, uint8_t type, const std::string& uuid);

  // "CmdDecrySessionKey".
  std::string comments() override;
  // The object and the blocks it holds.
  int size() override;

  // At the root server: checks the request, opens the session key with the
  // server's key pair and answers it wrapped for the requester's public key.
  // 1 once answered (also with an error), -1 when no answer could be sent.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
  // At the requester: an answer of this class is imported and stored for the
  // kept uuid (unless the sender imports it itself), response state 2, 1;
  // anything else is kept as the answer too, response state 3, -1.
  int do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* addr) override;
  // Response state = error; 1.
  int do_error(unsigned int error, P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;

  // The setters copy len bytes at bytes (none for null or len <= 0) into the
  // command's own block and file the field from it. The getters give out a
  // copy of the field's bytes; -1 when the field is missing.
  // Field 10010: the requester's temporary public key.
  void setRsaPublicKey(const char* bytes, int len);
  int getRsaPublicKey(ACE_Message_Block& out);
  // Field 10013: the session key enciphered for the root server.
  void setSessionKeyByPKI(const char* bytes, int len);
  int getSessionKeyByPKI(ACE_Message_Block& out);
  // Field 10014: the session key enciphered with the requester's public key.
  void setSessionKeyByTmpPKI(const char* bytes, int len);
  int getSessionKeyByTmpPKI(ACE_Message_Block& out);
  // Fields 10015 and 10016.
  void setKeyType(uint8_t type);
  uint8_t getKeyType();
  void setKeyMode(uint8_t mode);
  uint8_t getKeyMode();
  // Field 10012, which no row carries.
  void setPKIBlockType(uint8_t type);
  uint8_t getPKIBlockType();

  // The source whose key is asked for (kept, not sent).
  void setUUID(const char* uuid);
  std::string getUUID() const { return m_uuid; }
  // The answered key block, once an answer was used; null before. The command keeps it.
  ACE_Message_Block* getresultSessKey() const { return m_resultSessKey; }
  // Type and mode of the answered key (0 before an answer).
  uint8_t getAnsweredKeyType() const { return m_answeredType; }
  uint8_t getAnsweredKeyMode() const { return m_answeredMode; }
  // Set by a sender that opens the answered key with a key pair of its own
  // (from getresultSessKey); the answer handler then stores nothing.
  // Default false. Set before sending.
  void setSenderImportsAnswer(bool own) { m_senderImports = own; }

 private:
  void setKeyBlock(uint16_t fieldId, ACE_Message_Block*& member, const char* bytes, int len);

  ACE_Message_Block* m_rsaPublicKey;
  ACE_Message_Block* m_sessionKeyByPKI;
  ACE_Message_Block* m_sessionKeyByTmpPKI;
  ACE_Message_Block* m_resultSessKey;
  std::string m_uuid;
  uint8_t m_answeredType;
  uint8_t m_answeredMode;
  bool m_senderImports;
};

}  // namespace Switch
}  // namespace P2P

#endif
