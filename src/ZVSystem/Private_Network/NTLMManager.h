#ifndef ZV_NETWORK_NTLMMANAGER_H
#define ZV_NETWORK_NTLMMANAGER_H

// The two client messages of NTLM proxy authentication: the constant 32-byte
// NEGOTIATE message and the AUTHENTICATE message answering the proxy's
// challenge, with NTLMv1 responses under extended session security (the NT
// response is DES of MD5(server challenge, client challenge) under the MD4 of
// the password). Also the standard Base64 (RFC 4648) both messages travel in.
//
// The proxy tunnel makes one record on its own stack for each AUTHENTICATE
// message, fills it and builds the message. Text fields hold UTF-8 and go on
// the wire, or into the hash, as UTF-16LE.
//
// Threads: a record belongs to the thread that made it; the static helpers run
// on any thread. No lock is taken. Failures are logged and answer -1; no
// password, hash or response is ever logged.

#include <string>

class ACE_Message_Block;

namespace P2P {
namespace Network {

class NTLMManager {
 public:
  // Bytes of a text field: 32 bytes of UTF-8 and a terminating zero.
  static constexpr int FIELD_LEN = 33;
  static constexpr int TYPE1_LEN = 32;

  // Every field cleared: empty texts and a zero challenge.
  NTLMManager();
  // Wipes the password and the challenge.
  ~NTLMManager();
  NTLMManager(const NTLMManager&) = delete;
  NTLMManager& operator=(const NTLMManager&) = delete;

  // Copies the proxy user name and password (UTF-8) into the record. 0; -1 when
  // either is longer than 32 bytes: logged with its length, and the record's
  // user and password are left empty, so no AUTHENTICATE message rests on a cut name.
  int setCredentials(const std::string& proxyUser, const std::string& proxyPassword);

  // Sets block up afresh with a 32-byte data area (its old data is released; a
  // continuation must not be attached) and writes the NEGOTIATE message at its
  // write position, which advances by 32. block stays the caller's. 0; -1 for
  // a null block or when the data area cannot be had.
  int buildType1Message(ACE_Message_Block* block);

  // Clears out[0..capacity-1], then writes the Base64 text of the AUTHENTICATE
  // message built from the record and a terminating zero. A new random client
  // challenge is drawn for each message. Returns the text length (4 characters
  // per started 3 bytes: 160 for an empty user name, 248 for one of 32
  // characters, 416 with every field full), or -1 with out left
  // cleared: a text field not terminated within FIELD_LEN bytes, no random
  // bytes or digest available, or capacity too small for the text and its zero.
  int buildType3Message(char* out, int capacity);
  // The same with the given 8-byte client challenge: for checks against
  // published vectors. Never use a fixed value toward a proxy.
  int buildType3Message(char* out, int capacity, const unsigned char* clientChallenge);

  // Standard Base64 of [in, in+length) into out, without a terminating zero;
  // no line breaks. REQUIRES: out has room for base64EncodedLength(length)
  // characters. Returns their number; 0 (logged "len is zero") for length 0;
  // -1 for a negative length or a null pointer with bytes to encode.
  static int base64Encode(char* out, const unsigned char* in, int length);
  // Characters base64Encode writes for length bytes (4 per started group of 3).
  static int base64EncodedLength(int length);

  // Decodes standard Base64 text, looking only at [in, in+length): "=" ends
  // the data and only "=" may follow it; a last group without its padding is
  // taken as it stands. Writes at most capacity bytes to out. Returns the byte
  // count; -1 (logged) for a character outside the alphabet, a lone last
  // character, text after the padding, or more bytes than capacity, in which
  // case out holds an unspecified prefix.
  static int base64Decode(unsigned char* out, int capacity, const char* in, int length);

  char user[FIELD_LEN];
  char password[FIELD_LEN];
  // Server challenge: bytes 24 to 31 of the proxy's CHALLENGE message.
  unsigned char challenge[8];
  // Always empty in this system.
  char workstation[FIELD_LEN];
  char domain[FIELD_LEN];
};

}  // namespace Network
}  // namespace P2P

#endif
